// The encodings that Wine's MSXML cannot read, measured: a file in each candidate encoding (its
// text made with the encoding's Windows code page) is loaded by a plain DOMDocument30, with no
// help from the backend. Under Wine, the table of ForeignEncodings.h must name exactly those of
// the candidates that do not load, and the backend must load each of them converted, reporting
// LoadedForeignEncoding; every other candidate loads as it is.
#include <gtest/gtest.h>
#include <msxml2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "TempFolder.h"
#include "WineSupport.h"
#include "platform/xml/Dom.h"
#include "platform/xml/ForeignEncodings.h"
#include "platform/xml/msxml/ComPtr.h"

namespace vanto::xml::test {
namespace {

constexpr CLSID kDomDocument30 = {
    0xF5078F32, 0xC551, 0x11D3, {0x89, 0xB9, 0x00, 0x00, 0xF8, 0x1F, 0xE2, 0x21}};
constexpr IID kXmlDomDocument2 = {
    0x2933BF95, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

struct Candidate {
  const char* name;
  UINT codePage;
};

// Encodings that a game's settings file may plausibly declare, each with a Windows code page.
constexpr Candidate kCandidates[] = {
    {"Shift_JIS", 932},     {"Shift-JIS", 932},     {"SJIS", 932},           {"x-sjis", 932},
    {"MS_Kanji", 932},      {"csShiftJIS", 932},    {"Windows-31J", 932},    {"cp932", 932},
    {"EUC-JP", 20932},      {"x-euc-jp", 20932},    {"windows-1250", 1250},  {"windows-1251", 1251},
    {"windows-1252", 1252}, {"windows-1253", 1253}, {"windows-1254", 1254},  {"windows-1255", 1255},
    {"windows-1256", 1256}, {"windows-1257", 1257}, {"windows-1258", 1258},  {"ISO-8859-1", 28591},
    {"ISO-8859-2", 28592},  {"ISO-8859-3", 28593},  {"ISO-8859-4", 28594},   {"ISO-8859-5", 28595},
    {"ISO-8859-6", 28596},  {"ISO-8859-7", 28597},  {"ISO-8859-8", 28598},   {"ISO-8859-9", 28599},
    {"ISO-8859-13", 28603}, {"ISO-8859-15", 28605}, {"KOI8-R", 20866},       {"KOI8-U", 21866},
    {"GB2312", 936},        {"GBK", 936},           {"cp936", 936},          {"Big5", 950},
    {"cp950", 950},         {"EUC-KR", 949},        {"ks_c_5601-1987", 949}, {"windows-949", 949},
    {"windows-874", 874},   {"TIS-620", 874},       {"US-ASCII", 20127},     {"IBM866", 866},
    {"cp866", 866},
};

// Texts beyond ASCII, one of which each code page holds.
constexpr const wchar_t* kSamples[] = {
    L"日本語", L"中文字", L"한국어",  L"Привет", L"Ωμέγα", L"żółć", L"ğüşı",
    L"שלום",   L"مرحبا",  L"ไทยภาษา", L"Việt",   L"āčē",   L"café", L"plain",
};

// The first sample that the code page holds, and its bytes in it.
bool SampleFor(UINT codePage, std::wstring& text, std::string& bytes) {
  for (const wchar_t* sample : kSamples) {
    const std::wstring wide(sample);
    BOOL lossy = FALSE;
    // The ISO-2022 and similar code pages take no flags and cannot tell a loss.
    const bool takesFlags = codePage < 50000;
    const int size = WideCharToMultiByte(codePage, takesFlags ? WC_NO_BEST_FIT_CHARS : 0,
                                         wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                         nullptr, takesFlags ? &lossy : nullptr);
    if (size <= 0 || lossy) continue;
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(codePage, takesFlags ? WC_NO_BEST_FIT_CHARS : 0, wide.data(),
                        static_cast<int>(wide.size()), out.data(), size, nullptr, nullptr);
    // Back again, to be sure that the code page gives the same text.
    std::wstring back(wide.size() * 2 + 8, L'\0');
    const int length = MultiByteToWideChar(codePage, 0, out.data(), size, back.data(),
                                           static_cast<int>(back.size()));
    back.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    if (back != wide) continue;
    text = wide;
    bytes = out;
    return true;
  }
  return false;
}

std::string FileIn(const Candidate& c, const std::string& bytes) {
  return std::string("<?xml version=\"1.0\" encoding=\"") + c.name + "\"?>\r\n<Property><A>" +
         bytes + "</A></Property>\r\n";
}

// Whether a plain DOMDocument30 loads the file and gives text for /Property/A.
bool PlainMsxmlReads(const std::filesystem::path& file, const std::wstring& text) {
  ComPtr<IXMLDOMDocument2> doc;
  EXPECT_EQ(CoCreateInstance(kDomDocument30, nullptr, CLSCTX_INPROC_SERVER, kXmlDomDocument2,
                             doc.PutVoid()),
            S_OK);
  if (!doc) return false;
  doc->put_async(VARIANT_FALSE);
  doc->put_resolveExternals(VARIANT_FALSE);
  CStringVariant source(std::u16string(file.u16string()));
  VARIANT_BOOL loaded = VARIANT_FALSE;
  if (FAILED(doc->load(source.Get(), &loaded)) || loaded != VARIANT_TRUE) return false;
  ComPtr<IXMLDOMNode> node;
  CBstr query(u"/Property/A");
  if (FAILED(doc->selectSingleNode(query.Get(), node.Put())) || !node) return false;
  CBstr got;
  if (FAILED(node->get_text(got.Put()))) return false;
  return got.ToU16() == std::u16string(text.begin(), text.end());
}

TEST(ForeignEncodingTest, TableNamesTheEncodingsThatWinesMsxmlCannotReadAndEachLoadsConverted) {
  if (!vanto::test::UnderWine()) GTEST_SKIP() << "Windows' MSXML reads every one of them";
  TempFolder folder;
  std::string refused;
  for (const Candidate& c : kCandidates) {
    SCOPED_TRACE(c.name);
    std::wstring text;
    std::string bytes;
    if (!SampleFor(c.codePage, text, bytes)) {
      ADD_FAILURE() << "no sample text for code page " << c.codePage;
      continue;
    }
    const auto file = folder / "doc.xml";
    WriteBytes(file, FileIn(c, bytes));
    const bool plain = PlainMsxmlReads(file, text);
    if (!plain) refused += std::string(refused.empty() ? "" : ", ") + c.name;
    const std::optional<std::uint32_t> table = ForeignCodePage(c.name);
    EXPECT_EQ(table.has_value(), !plain) << "the table and Wine's MSXML disagree";
    if (table) {
      EXPECT_EQ(*table, c.codePage);
    }

    Status status = kFail;
    auto doc = CreateDocument(status);
    ASSERT_TRUE(doc);
    doc->PutAsync(false);
    doc->PutResolveExternals(false);
    doc->SetProperty(u"SelectionLanguage", u"XPath");
    EXPECT_EQ(doc->Load(file), plain ? LoadResult::Loaded : LoadResult::LoadedForeignEncoding);
    const NodePtr a = doc->GetDocumentNode()->SelectNodes(u"/Property/A")->GetItem(0);
    if (!a) {
      ADD_FAILURE() << "the backend gives no /Property/A";
      continue;
    }
    EXPECT_EQ(a->GetText(), std::u16string(text.begin(), text.end()));
  }
  std::printf("Wine's MSXML does not read: %s\n", refused.c_str());
}

// A file that names a foreign encoding and holds bytes that it does not have stays a file that
// does not load (932 would turn them into U+30FB without a word).
TEST(ForeignEncodingTest, BytesThatTheEncodingLacksLeaveTheFileMalformed) {
  if (!vanto::test::UnderWine()) GTEST_SKIP() << "Windows' MSXML reads Shift_JIS itself";
  TempFolder folder;
  const std::string cases[] = {
      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><Property><A>\x93\xFA\x81</A></Property>",
      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><Property><A>\x85\x40</A></Property>",
      "<?xml version=\"1.0\" encoding=\"EUC-JP\"?><Property><A>\xC6</A></Property>",
      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><Property><A>\x93\xFA</Property>",
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes);
    WriteBytes(folder / "doc.xml", bytes);
    Status status = kFail;
    auto doc = CreateDocument(status);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->Load(folder / "doc.xml"), LoadResult::Malformed);
    EXPECT_EQ(doc->GetDocumentNode()->SelectNodes(u"node()")->GetLength(), 0);
    EXPECT_EQ(ReadBytes(folder / "doc.xml"), bytes) << "untouched";
  }
}

}  // namespace
}  // namespace vanto::xml::test
