// platform/file/WineNames.h: Wine's lookup of a file name in a case-sensitive folder, as its
// ntdll does it for every path component (find_file_in_dir in dlls/ntdll/unix/file.c, Wine 8).
#include "platform/file/WineNames.h"

#include <dirent.h>
#include <sys/stat.h>

#include <clocale>
#include <cwctype>

#include "platform/text/Utf.h"

namespace vanto::file {

namespace {

// The C library's Unicode case tables (C.UTF-8), which follow the same Unicode data as Wine's;
// ASCII alone where that locale is missing.
locale_t CaseLocale() {
  static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return locale;
}

char16_t Upper(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
  // Surrogates stay as they are: Wine upper-cases code units, and none of them has a mapping.
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  const locale_t locale = CaseLocale();
  if (locale == locale_t{}) return c;
  const wint_t upper = ::towupper_l(static_cast<wint_t>(c), locale);
  return upper <= 0xFFFF ? static_cast<char16_t>(upper) : c;
}

// The name as UTF-16, or none when it is not valid UTF-8 (Wine cannot give it back either).
std::optional<std::u16string> Wide(std::string_view name) {
  std::u16string wide = text::Utf8ToUtf16(name);
  if (text::Utf16ToUtf8(wide) != name) return std::nullopt;
  return wide;
}

}  // namespace

bool SameNameAsWine(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const auto wa = Wide(a);
  const auto wb = Wide(b);
  if (!wa || !wb || wa->size() != wb->size()) return false;
  for (std::size_t i = 0; i < wa->size(); ++i) {
    if (Upper((*wa)[i]) != Upper((*wb)[i])) return false;
  }
  return true;
}

std::optional<std::string> FindEntryAsWine(const std::filesystem::path& folder,
                                           std::string_view name) {
  const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : folder;
  struct stat st {};
  if (::stat((dir / std::string(name)).c_str(), &st) == 0) return std::string(name);

  DIR* entries = ::opendir(dir.c_str());
  if (entries == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view entryName = entry->d_name;
    if (entryName == "." || entryName == "..") continue;
    if (SameNameAsWine(entryName, name)) {
      found = std::string(entryName);
      break;
    }
  }
  ::closedir(entries);
  return found;
}

std::filesystem::path PathAsWine(const std::filesystem::path& folder, std::string_view name) {
  const auto found = FindEntryAsWine(folder, name);
  return folder / (found ? *found : std::string(name));
}

std::optional<std::filesystem::path> ResolveAsWine(const std::filesystem::path& path) {
  std::filesystem::path resolved = path.root_path();
  for (const auto& component : path.relative_path()) {
    const std::string part = component.string();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      resolved = resolved.parent_path();
      continue;
    }
    const auto found = FindEntryAsWine(resolved.empty() ? "." : resolved, part);
    if (!found) return std::nullopt;
    resolved /= *found;
  }
  return resolved;
}

}  // namespace vanto::file
