// The resources of the real VantoConfig.exe (VANTO_PROGRAM), read from the file as any Windows
// program reads another's: the dialog templates parsed from RT_DIALOG and compared with the one
// declaration of them (DialogTemplates.cpp), the icon with VantoConfig.ico, the string table,
// the version record and the manifest.
#include "resources/DialogTemplates.h"
#include "resources/Version.h"
#include "resources/resource.h"
// (before the Win32 headers, which define the style names as macros)
#include <gtest/gtest.h>
#ifndef UNICODE
#define UNICODE  // the wide resource types (RT_DIALOG ...)
#endif
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

namespace vanto::res {
namespace {

// Serves both as the language Resource asks for and as the one expected of each entry in the full
// listing. MAKELANGID puts the sublanguage above the ten bits of the primary language: 1 << 10 |
// 0x11 gives 0x0411.
constexpr WORD kJapanese = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);  // 0x0411

// Without the variable the bare name is left to each caller's API: CreateFileW takes it from the
// current directory, LoadLibraryExW goes through its module search order.
std::wstring ProgramPath() {
  const wchar_t* path = _wgetenv(L"VANTO_PROGRAM");
  return path != nullptr ? path : L"VantoConfig.exe";
}

// The cast holds because wchar_t is 16 bits wide on Windows. The text must end in a zero, since
// the string's length is found from it.
std::u16string U16(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }

// The program file, loaded for its resources only.
class ProgramResources : public ::testing::Test {
 protected:
  void SetUp() override {
    // As a data file the image is mapped without running its entry point or loading its imports,
    // so the test process need not be of the program's bitness. A failed assertion here keeps the
    // test body from running.
    m_module = ::LoadLibraryExW(ProgramPath().c_str(), nullptr,
                                LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(m_module, nullptr) << "cannot load " << ::GetLastError();
  }
  void TearDown() override {
    // googletest calls TearDown even after a fatal failure in SetUp, so the handle may still be
    // null.
    if (m_module != nullptr) ::FreeLibrary(m_module);
  }

  // The span points into the mapped module and owns nothing: it is valid only until TearDown frees
  // the module. A resource that isn't found gives an empty span, so callers check the size before
  // they read.
  std::span<const std::uint8_t> Resource(LPCWSTR type, LPCWSTR name) const {
    HRSRC info = ::FindResourceExW(m_module, type, name, kJapanese);
    if (info == nullptr) return {};
    HGLOBAL data = ::LoadResource(m_module, info);
    return {static_cast<const std::uint8_t*>(::LockResource(data)),
            static_cast<std::size_t>(::SizeofResource(m_module, info))};
  }

  HMODULE m_module = nullptr;
};

// ---- DLGTEMPLATEEX --------------------------------------------------------------------------

using NameOrOrdinal = std::variant<std::monostate, WORD, std::u16string>;  // none, ordinal, text

// A cursor over bytes it does not own. Each read moves m_pos forward, so the order of the calls
// must follow the layout of the record.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data) : m_data(data) {}
  // Copies with memcpy because a field need not lie at an address aligned for T. Reading past the
  // end throws, so a truncated template ends the test as a failure instead of reading foreign
  // memory.
  template <class T>
  T Get() {
    T value{};
    if (m_pos + sizeof(T) > m_data.size()) throw std::out_of_range("past the resource's end");
    std::memcpy(&value, m_data.data() + m_pos, sizeof(T));
    m_pos += sizeof(T);
    return value;
  }
  // The closing zero is consumed but not returned, which leaves the cursor on the field after the
  // text. A text without one runs into the exception of Get.
  std::u16string Text() {
    std::u16string text;
    for (char16_t c = Get<char16_t>(); c != 0; c = Get<char16_t>()) text.push_back(c);
    return text;
  }
  // The first word decides the form: 0 means none, 0xFFFF announces an ordinal in the next word,
  // and anything else is already text. So FFFF 0080 yields the ordinal 0x0080.
  NameOrOrdinal Name() {
    const auto first = Get<WORD>();
    if (first == 0) return std::monostate{};
    if (first == 0xFFFF) return Get<WORD>();
    // The word just read was the first character of the text, so it is given back for Text to read
    // again.
    m_pos -= sizeof(WORD);
    return Text();
  }
  // Rounds up to a multiple of four, counted from the start of the resource: 30 becomes 32, and 32
  // stays.
  void AlignDword() { m_pos = (m_pos + 3) & ~std::size_t{3}; }
  // Moves without a check of its own; a position past the end is caught by the next Get.
  void Skip(std::size_t n) { m_pos += n; }
  std::size_t Position() const { return m_pos; }

 private:
  std::span<const std::uint8_t> m_data;
  std::size_t m_pos = 0;
};

// The title can be an ordinal as well as a text, because a static control that shows an icon
// stores the icon's resource id there.
struct ParsedControl {
  DWORD helpId, exStyle, style;
  short x, y, cx, cy;
  DWORD id;
  NameOrOrdinal windowClass, title;
  WORD extraBytes;
};

// The font fields stay zero and the face empty when the style asks for no font, as Parse starts
// from a value-initialised record.
struct ParsedDialog {
  WORD version, signature;
  DWORD helpId, exStyle, style;
  short x, y, cx, cy;
  NameOrOrdinal menu, windowClass;
  std::u16string title;
  WORD pointSize, weight;
  BYTE italic, charset;
  std::u16string face;
  std::vector<ParsedControl> controls;
};

// Reads strictly in file order: the record has fields of variable length, so a position is known
// only once all before it has been read. Reordering two reads would shift every later value.
ParsedDialog Parse(std::span<const std::uint8_t> data) {
  Reader r(data);
  ParsedDialog d{};
  d.version = r.Get<WORD>();
  d.signature = r.Get<WORD>();
  d.helpId = r.Get<DWORD>();
  d.exStyle = r.Get<DWORD>();
  d.style = r.Get<DWORD>();
  const auto count = r.Get<WORD>();
  d.x = r.Get<short>();
  d.y = r.Get<short>();
  d.cx = r.Get<short>();
  d.cy = r.Get<short>();
  d.menu = r.Name();
  d.windowClass = r.Name();
  d.title = r.Text();
  // The font block is there only when the style asks for it; reading it regardless would take the
  // bytes of the first control for a font.
  if (d.style & (DS_SETFONT | DS_SHELLFONT)) {
    d.pointSize = r.Get<WORD>();
    d.weight = r.Get<WORD>();
    // Italic and charset take one byte each. The same pair written as a single little-endian word
    // has the charset in its high byte: not italic with charset 128 is 0x8000, stored as 00 80.
    d.italic = r.Get<BYTE>();
    d.charset = r.Get<BYTE>();
    d.face = r.Text();
  }
  for (WORD i = 0; i < count; ++i) {
    // Each control starts on a DWORD boundary, but the texts and extra bytes before it can end on
    // any word. Without this step the padding would be read as part of helpId.
    r.AlignDword();
    ParsedControl c{};
    c.helpId = r.Get<DWORD>();
    c.exStyle = r.Get<DWORD>();
    c.style = r.Get<DWORD>();
    c.x = r.Get<short>();
    c.y = r.Get<short>();
    c.cx = r.Get<short>();
    c.cy = r.Get<short>();
    c.id = r.Get<DWORD>();
    c.windowClass = r.Name();
    c.title = r.Name();
    c.extraBytes = r.Get<WORD>();
    // The creation data itself is not kept, only its length; it must still be passed over to reach
    // the next control.
    r.Skip(c.extraBytes);
    d.controls.push_back(c);
  }
  return d;
}

// The kind of a control's window class: an ordinal of a predefined class, or its name.
std::optional<ControlKind> KindOf(const NameOrOrdinal& windowClass) {
  // An ordinal outside these three, an unlisted name or no class at all gives nullopt, which
  // equals no declared kind and so fails the comparison in the test.
  if (const WORD* ordinal = std::get_if<WORD>(&windowClass)) {
    if (*ordinal == 0x0080) return ControlKind::Button;
    if (*ordinal == 0x0082) return ControlKind::Static;
    if (*ordinal == 0x0085) return ControlKind::ComboBox;
    return std::nullopt;
  }
  if (const auto* name = std::get_if<std::u16string>(&windowClass)) {
    // Window class names are matched without regard to case, so the name is lowered before it is
    // compared.
    std::wstring lower(name->begin(), name->end());
    for (auto& ch : lower) ch = static_cast<wchar_t>(std::towlower(ch));
    if (lower == L"button") return ControlKind::Button;
    if (lower == L"static") return ControlKind::Static;
    if (lower == L"combobox") return ControlKind::ComboBox;
  }
  return std::nullopt;
}

class DialogResource : public ProgramResources, public ::testing::WithParamInterface<int> {};

TEST_P(DialogResource, EqualsTheDeclaredTemplate) {
  const DialogTemplate* declared = FindDialogTemplate(GetParam());
  ASSERT_NE(declared, nullptr);
  const auto data = Resource(RT_DIALOG, MAKEINTRESOURCEW(GetParam()));
  ASSERT_FALSE(data.empty()) << "no Japanese RT_DIALOG " << GetParam();
  const ParsedDialog d = Parse(data);

  EXPECT_EQ(d.version, 1);
  EXPECT_EQ(d.signature, 0xFFFF);  // an extended template
  EXPECT_EQ(d.helpId, 0u);
  EXPECT_EQ(d.style, declared->style);
  EXPECT_EQ(d.exStyle, declared->exStyle);
  // The declared values are cast to short, the type the resource stores, so that both tuples have
  // the same element types.
  EXPECT_EQ(std::tie(d.x, d.y, d.cx, d.cy),
            std::make_tuple(static_cast<short>(declared->x), static_cast<short>(declared->y),
                            static_cast<short>(declared->cx), static_cast<short>(declared->cy)));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(d.menu));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(d.windowClass));
  EXPECT_EQ(d.title, declared->title);
  EXPECT_EQ(d.face, declared->fontFace);
  EXPECT_EQ(d.pointSize, declared->pointSize);
  EXPECT_EQ(d.weight, declared->weight);
  EXPECT_EQ(d.italic, declared->italic ? 1 : 0);
  EXPECT_EQ(d.charset, declared->charset);

  // Fatal, because the loop uses one index for both lists.
  ASSERT_EQ(d.controls.size(), declared->controls.size());
  for (std::size_t i = 0; i < d.controls.size(); ++i) {
    const ParsedControl& c = d.controls[i];
    const ControlTemplate& want = declared->controls[i];
    SCOPED_TRACE(testing::Message() << "control " << i + 1 << " id " << want.id);
    EXPECT_EQ(static_cast<int>(c.id), want.id);
    EXPECT_EQ(KindOf(c.windowClass), want.kind);
    EXPECT_EQ(c.style, want.style);
    // Extended style and help id are held to zero for every control, not compared with a declared
    // value.
    EXPECT_EQ(c.exStyle, 0u);
    EXPECT_EQ(c.helpId, 0u);
    EXPECT_EQ(std::tie(c.x, c.y, c.cx, c.cy),
              std::make_tuple(static_cast<short>(want.x), static_cast<short>(want.y),
                              static_cast<short>(want.cx), static_cast<short>(want.cy)));
    // With an icon the title is the icon's ordinal, so the declared text plays no part in the
    // comparison.
    if (want.iconId != 0) {
      EXPECT_EQ(c.title, NameOrOrdinal(static_cast<WORD>(want.iconId)));  // the icon's id
    } else if (std::holds_alternative<std::monostate>(c.title)) {
      EXPECT_EQ(std::u16string(want.text), u"");  // an empty text is stored as a lone 0
    } else {
      EXPECT_EQ(c.title, NameOrOrdinal(std::u16string(want.text)));
    }
    EXPECT_EQ(c.extraBytes, 0);
  }
}

// The numeric template id becomes the suffix of each test's name, so a failure shows which dialog
// it concerns.
INSTANTIATE_TEST_SUITE_P(Templates, DialogResource,
                         ::testing::Values(IDD_VANTOCONFIG_DIALOG, IDD_ABOUTBOX),
                         [](const auto& info) { return std::to_string(info.param); });

// ---- the rest of the resources --------------------------------------------------------------

// Every resource as (type, name, language), with ordinals as numbers.
std::set<std::tuple<std::wstring, std::wstring, WORD>> AllResources(HMODULE module) {
  using Set = std::set<std::tuple<std::wstring, std::wstring, WORD>>;
  // The callbacks are lambdas without captures, as a plain function pointer requires, so the set
  // travels through the LONG_PTR argument of all three nested enumerations.
  struct Walk {
    Set found;
    static std::wstring Id(LPCWSTR id) {
      // An id that is a number comes as a pointer whose value is that number and must not be read
      // as a string: RT_DIALOG becomes "5".
      return IS_INTRESOURCE(id) ? std::to_wstring(reinterpret_cast<ULONG_PTR>(id)) : id;
    }
  } walk;
  ::EnumResourceTypesW(
      module,
      [](HMODULE m, LPWSTR type, LONG_PTR p) CALLBACK -> BOOL {
        ::EnumResourceNamesW(
            m, type,
            [](HMODULE m2, LPCWSTR t, LPWSTR name, LONG_PTR p2) CALLBACK -> BOOL {
              ::EnumResourceLanguagesW(
                  m2, t, name,
                  [](HMODULE, LPCWSTR t3, LPCWSTR n3, WORD lang, LONG_PTR p3) CALLBACK -> BOOL {
                    reinterpret_cast<Walk*>(p3)->found.emplace(Walk::Id(t3), Walk::Id(n3), lang);
                    // TRUE asks for the next item at each of the three levels; FALSE would end
                    // that enumeration after its first.
                    return TRUE;
                  },
                  p2);
              return TRUE;
            },
            p);
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&walk));
  return walk.found;
}

TEST_F(ProgramResources, HoldsExactlyItsResourcesAllInJapanese) {
  // The sets must be equal, so an extra resource or a second language fails just as a missing one
  // does. String block n holds the sixteen ids from (n - 1) * 16: block 7 starts at 96.
  const std::set<std::tuple<std::wstring, std::wstring, WORD>> expected = {
      {L"5", L"100", kJapanese},   // RT_DIALOG: the About box
      {L"5", L"102", kJapanese},   // RT_DIALOG: the settings dialog
      {L"6", L"7", kJapanese},     // RT_STRING: the block of strings 96 to 111
      {L"3", L"1", kJapanese},     // RT_ICON: the icon's one image
      {L"14", L"130", kJapanese},  // RT_GROUP_ICON: icon 130
      {L"16", L"1", kJapanese},    // RT_VERSION
      {L"24", L"1", kJapanese},    // RT_MANIFEST: the process's own
  };
  EXPECT_EQ(AllResources(m_module), expected);
}

TEST_F(ProgramResources, StringTableHoldsTheWindowMenuEntry) {
  const wchar_t* text = nullptr;
  // With a buffer size of 0, LoadStringW stores a pointer to the text inside the resource instead
  // of copying it. That text need not end in a zero, so the returned length is used to build the
  // string.
  const int length = ::LoadStringW(m_module, IDS_ABOUTBOX, reinterpret_cast<LPWSTR>(&text), 0);
  ASSERT_GT(length, 0);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text), length),
            FindString(IDS_ABOUTBOX));
  // The comparison above shows only that resource and declaration agree; this one pins the wording
  // itself.
  EXPECT_EQ(std::u16string(FindString(IDS_ABOUTBOX)), u"バージョン情報 VantoConfig(&A)...");
}

#pragma pack(push, 2)
// The stored entry is 14 bytes (4 + 4 + 4 + 2). Default packing would round the structure up to 16
// and spoil the size check in the test.
struct GroupIconEntry {
  BYTE width, height, colors, reserved;
  WORD planes, bitCount;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST_F(ProgramResources, IconIsTheOne32x32Image24BitOfTheIcoFile) {
  const auto group = Resource(RT_GROUP_ICON, MAKEINTRESOURCEW(IDR_MAINFRAME));
  ASSERT_GE(group.size(), 6u + sizeof(GroupIconEntry));
  WORD header[3];
  std::memcpy(header, group.data(), sizeof header);
  EXPECT_EQ(header[1], 1);  // icons
  ASSERT_EQ(header[2], 1);  // one image
  GroupIconEntry entry{};
  std::memcpy(&entry, group.data() + 6, sizeof entry);
  EXPECT_EQ(entry.width, 32);
  EXPECT_EQ(entry.height, 32);
  EXPECT_EQ(entry.bitCount, 24);

  // The group holds only the directory; its entry's id leads to the RT_ICON resource with the
  // pixels.
  const auto image = Resource(RT_ICON, MAKEINTRESOURCEW(entry.id));
  ASSERT_EQ(image.size(), entry.bytes);
  BITMAPINFOHEADER bitmap{};
  ASSERT_GE(image.size(), sizeof bitmap);
  std::memcpy(&bitmap, image.data(), sizeof bitmap);
  EXPECT_EQ(bitmap.biWidth, 32);
  EXPECT_EQ(bitmap.biHeight, 64);  // colour and mask
  EXPECT_EQ(bitmap.biBitCount, 24);

  // The bytes of VantoConfig.ico's one image, where its directory entry says they are.
  const auto ico = MainIconIco();
  // 22 is the 6-byte header plus one 16-byte directory entry. Within that entry the image's size
  // is at 8 and its offset at 12, hence 14 and 18 from the start of the file.
  ASSERT_GE(ico.size(), 22u);
  DWORD icoBytes = 0;
  DWORD icoOffset = 0;
  std::memcpy(&icoBytes, ico.data() + 14, 4);
  std::memcpy(&icoOffset, ico.data() + 18, 4);
  // The image must end exactly where the file does, and the iterator range below relies on that.
  ASSERT_EQ(icoOffset + icoBytes, ico.size());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), ico.begin() + icoOffset, ico.end()));
}

// The manifest without its comments, which may name what the manifest itself must not hold.
std::string WithoutComments(std::string text) {
  // Searches afresh after each removal. In "a<!--b-->c" start is 1 and end is 6, so 6 + 3 - 1 = 8
  // characters go and "ac" remains. A comment that never closes takes the rest of the text with
  // it.
  for (std::size_t start; (start = text.find("<!--")) != std::string::npos;) {
    const std::size_t end = text.find("-->", start);
    text.erase(start, end == std::string::npos ? std::string::npos : end + 3 - start);
  }
  return text;
}

// The game is a 32-bit program without an execution level; under "Program Files" Windows gives
// it a virtualised view of its folder. Only a program of the same bitness and no execution
// level sees the same VantoConfig.xml.
TEST_F(ProgramResources, ManifestAsksForCommonControls6AndDpiAwarenessAndNoExecutionLevel) {
  const auto data = Resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
  ASSERT_FALSE(data.empty());
  const std::string manifest = WithoutComments(std::string(data.begin(), data.end()));
  const std::size_t dependency = manifest.find("<dependentAssembly>");
  ASSERT_NE(dependency, std::string::npos);
  // The dependency has an identity and version of its own, so the program's are looked for only in
  // the text before it. This needs the manifest to state its own identity first.
  const std::string own = manifest.substr(0, dependency);
  EXPECT_NE(own.find("<assemblyIdentity"), std::string::npos);
  EXPECT_NE(own.find("processorArchitecture=\"x86\""), std::string::npos) << own;
  EXPECT_NE(own.find("version=\"" VANTO_VERSION "\""), std::string::npos) << own;
  const std::string controls =
      manifest.substr(dependency, manifest.find("</dependentAssembly>") - dependency);
  for (const char* part : {"name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"",
                           "publicKeyToken=\"6595b64144ccf1df\""}) {
    EXPECT_NE(controls.find(part), std::string::npos) << part;
  }
  // The opening tag is matched without its ">" because attributes such as a namespace may follow
  // the name.
  for (const char* part : {"<dpiAware", ">true</dpiAware>", "PerMonitorV2"}) {
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(manifest.find("requestedExecutionLevel"), std::string::npos);
  EXPECT_EQ(manifest.find("requestedPrivileges"), std::string::npos);
}

// The program file itself: a 32-bit x86 image (PE32), as the game is.
TEST(ProgramFile, IsA32BitX86Image) {
  HANDLE file = ::CreateFileW(ProgramPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << ::GetLastError();
  std::vector<std::uint8_t> head(4096);
  DWORD read = 0;
  // The result is checked only after the handle is closed, since a failing ASSERT_TRUE leaves the
  // test at once.
  const BOOL ok = ::ReadFile(file, head.data(), static_cast<DWORD>(head.size()), &read, nullptr);
  ::CloseHandle(file);
  ASSERT_TRUE(ok);
  // Cut to what was really read, so the size checks below also hold for a file shorter than the
  // buffer.
  head.resize(read);
  IMAGE_DOS_HEADER dos{};
  ASSERT_GE(head.size(), sizeof dos);
  std::memcpy(&dos, head.data(), sizeof dos);
  ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
  IMAGE_NT_HEADERS32 nt{};
  // e_lfanew is the file offset of the NT headers. They must lie wholly within the bytes read, or
  // the copy below would run past the buffer.
  ASSERT_GE(head.size(), static_cast<std::size_t>(dos.e_lfanew) + sizeof nt);
  std::memcpy(&nt, head.data() + dos.e_lfanew, sizeof nt);
  ASSERT_EQ(nt.Signature, static_cast<DWORD>(IMAGE_NT_SIGNATURE));
  // Machine and Magic lie at the same offsets in 32-bit and 64-bit images, so a 64-bit program
  // fails here on its real values.
  EXPECT_EQ(nt.FileHeader.Machine, IMAGE_FILE_MACHINE_I386);  // 0x14c
  EXPECT_EQ(nt.OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
  EXPECT_EQ(nt.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

// ---- the version record ---------------------------------------------------------------------

class VersionRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(ProgramPath().c_str(), &ignored);
    ASSERT_GT(size, 0u);
    m_data.resize(size);
    ASSERT_TRUE(::GetFileVersionInfoW(ProgramPath().c_str(), 0, size, m_data.data()));
  }
  // The path names language and code page in hex: 0411 is Japanese and 03a4 is 932, the pair the
  // Translation value must hold. A missing entry gives a text that matches no expected value.
  std::u16string Value(const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\041103a4\\") + name;
    if (!::VerQueryValueW(m_data.data(), path.c_str(), &value, &length)) return u"(missing)";
    return U16(static_cast<const wchar_t*>(value));
  }
  // Holds the whole version block; the pointers from VerQueryValueW point into it, so it must
  // outlive them.
  std::vector<BYTE> m_data;
};

TEST_F(VersionRecord, IsJapaneseWithTheProgramsNamesAndTheProjectsVersion) {
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(m_data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  constexpr DWORD kMs = (VANTO_VERSION_MAJOR << 16) | VANTO_VERSION_MINOR;
  constexpr DWORD kLs = (VANTO_VERSION_PATCH << 16) | VANTO_VERSION_TWEAK;
  EXPECT_EQ(fixed->dwFileVersionMS, kMs);
  EXPECT_EQ(fixed->dwFileVersionLS, kLs);
  EXPECT_EQ(fixed->dwProductVersionMS, kMs);
  EXPECT_EQ(fixed->dwProductVersionLS, kLs);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  WORD* translation = nullptr;
  ASSERT_TRUE(::VerQueryValueW(m_data.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
  // Four bytes are one pair of words, language then code page, so exactly one translation is
  // declared.
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(translation[0], 0x0411);
  EXPECT_EQ(translation[1], 932);

  EXPECT_EQ(Value(L"FileDescription"), u"TALVERIN 設定プログラム");
  // The empty u"" makes the adjacent narrow literal a UTF-16 one, which works only while
  // VANTO_VERSION is a string literal.
  EXPECT_EQ(Value(L"FileVersion"), u"" VANTO_VERSION);
  EXPECT_EQ(Value(L"InternalName"), u"VantoConfig.exe");
  EXPECT_EQ(Value(L"OriginalFilename"), u"VantoConfig.exe");
  EXPECT_EQ(Value(L"ProductName"), u"VantoConfig");
  EXPECT_EQ(Value(L"ProductVersion"), u"" VANTO_VERSION);
}

}  // namespace
}  // namespace vanto::res
