// The encodings that Windows' MSXML reads and the game's MSXML under Wine (Wine's builtin msxml3,
// Proton's too) does not, each with its Windows code page. Both DOM backends use this one table:
// MSXML converts such a file itself when its own load fails, and libxml2 reports it as
// LoadedForeignEncoding, so that either build saves it as UTF-8, which the game can read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vanto::xml {

struct ForeignEncoding {
  std::string_view name;  // as a declaration names it; compared without case
  std::uint32_t codePage;
};

// Measured under Wine 8 with its builtin msxml3: a file declaring each of these does not load,
// while windows-1250 to 1258, ISO-8859-1 to 9, 13 and 15, GBK and US-ASCII load. Wine has no
// converter for code pages 50220 (ISO-2022-JP) and 51949, so neither is here; EUC-KR is read
// with 949, of which it is a part.
inline constexpr std::array kForeignEncodings{
    ForeignEncoding{"Shift_JIS", 932},   ForeignEncoding{"Shift-JIS", 932},
    ForeignEncoding{"SJIS", 932},        ForeignEncoding{"x-sjis", 932},
    ForeignEncoding{"MS_Kanji", 932},    ForeignEncoding{"csShiftJIS", 932},
    ForeignEncoding{"Windows-31J", 932}, ForeignEncoding{"cp932", 932},
    ForeignEncoding{"EUC-JP", 20932},    ForeignEncoding{"x-euc-jp", 20932},
    ForeignEncoding{"GB2312", 936},      ForeignEncoding{"cp936", 936},
    ForeignEncoding{"Big5", 950},        ForeignEncoding{"cp950", 950},
    ForeignEncoding{"EUC-KR", 949},      ForeignEncoding{"ks_c_5601-1987", 949},
    ForeignEncoding{"windows-949", 949}, ForeignEncoding{"windows-874", 874},
    ForeignEncoding{"TIS-620", 874},     ForeignEncoding{"KOI8-R", 20866},
    ForeignEncoding{"KOI8-U", 21866},    ForeignEncoding{"IBM866", 866},
    ForeignEncoding{"cp866", 866},
};

// The code page of a foreign encoding's name, or nullopt for any other name.
constexpr std::optional<std::uint32_t> ForeignCodePage(std::string_view name) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  for (const ForeignEncoding& e : kForeignEncodings) {
    if (e.name.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) same = lower(e.name[i]) == lower(name[i]);
    if (same) return e.codePage;
  }
  return std::nullopt;
}

}  // namespace vanto::xml
