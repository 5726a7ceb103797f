// Fuzz target: the settings part of a configuration run on the libxml2 DOM, with the input's
// bytes as VantoConfig.xml in a folder of its own: Open, the three reads, the three writes, Save,
// then a reload of the saved file. The oracles are the promises of a save:
// - a saved file loads again, gives back the three written values, and holds the rest of the
//   loaded tree unchanged (the setting elements and the elements the lookups created aside);
// - a file that did not load, or that declares an encoding the game under Wine cannot read, is
//   kept byte for byte as VantoConfig.xml.bak, and the latter is saved as UTF-8;
// - a refused save, or an error raised before it, leaves the file byte for byte, and a refusal
//   never claims that memory ran out (libFuzzer's limits end the process before it could);
// - nothing else is left in the folder.
// Any broken promise aborts, so that libFuzzer keeps the input.
#include <fcntl.h>
#include <libxml/parser.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "FakeAdapters.h"
#include "TreeCanon.h"
#include "adapters/AdapterList.h"
#include "platform/StatusError.h"
#include "platform/xml/Dom.h"
#include "platform/xml/ForeignEncodings.h"
#include "settings/SettingsFile.h"

namespace {

namespace fs = std::filesystem;
using vanto::CStatusError;
using vanto::ErrorKind;
using vanto::fuzz::FirstChildElement;

// Descriptions as the Vulkan query gives them (UTF-8): Japanese, XML's own specials, a character
// beyond the BMP, and characters that Shift_JIS or Latin-1 files cannot hold.
const std::vector<std::string> kDescriptions = {
    "Virtual GPU 0",
    "仮想ディスプレイ アダプター (日本語)",
    "表示 & <アダプター> \"2\" 'x' ①～∥－",
    "GPU 𠮷野家 Ä ß é",
    "llvmpipe (LLVM 15.0.6, 256 bits)",
};

struct Counts {
  long runs = 0, loaded = 0, notLoaded = 0, wrongRoot = 0, readFailed = 0, saveRefused = 0,
       saved = 0;
  // To stderr, and appended to $VANTO_FUZZ_COUNTS, where the processes of a forking run that
  // libFuzzer starts and ends add up.
  ~Counts() {
    Print(stderr);
    if (const char* path = std::getenv("VANTO_FUZZ_COUNTS")) {
      if (std::FILE* out = std::fopen(path, "a")) {
        Print(out);
        std::fclose(out);
      }
    }
  }
  void Print(std::FILE* out) const {
    std::fprintf(out,
                 "settings run: %ld inputs: %ld loaded, %ld did not load; %ld wrong root, %ld "
                 "other errors on reading; %ld saves refused, %ld saved\n",
                 runs, loaded, notLoaded, wrongRoot, readFailed, saveRefused, saved);
    for (const auto& [reason, n] : refusals) {
      std::fprintf(out, "refused %ld times: %s\n", n, reason.c_str());
    }
  }
  std::map<std::string, long> refusals;  // by status and the reason's ASCII letters
} g_counts;

fs::path g_folder;

// The folder as the current folder for one input; back to the earlier one afterwards.
class InFolder {
 public:
  explicit InFolder(const fs::path& folder) : m_previous(::open(".", O_RDONLY | O_DIRECTORY)) {
    if (m_previous < 0 || ::chdir(folder.c_str()) != 0) {
      std::perror("fuzz folder");
      std::abort();
    }
  }
  ~InFolder() {
    if (::fchdir(m_previous) != 0) std::abort();
    ::close(m_previous);
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  int m_previous;
};

[[noreturn]] void Broken(const char* promise, const std::string& detail = {}) {
  std::fprintf(stderr, "BROKEN PROMISE: %s\n%s\n", promise, detail.substr(0, 4000).c_str());
  std::error_code ignored;
  fs::remove_all(g_folder, ignored);
  std::abort();
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) Broken("the input could not be written");
}

std::vector<std::string> FolderEntries() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(g_folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void ExpectFolder(const std::vector<std::string>& expected) {
  const auto names = FolderEntries();
  if (names != expected) {
    std::string detail;
    for (const auto& n : names) detail += n + "\n";
    Broken("the folder holds other files than expected", detail);
  }
}

void ExpectUnchanged(std::string_view input) {
  if (ReadFile(vanto::CSettingsFile::kFileName) != input) {
    Broken("the settings file changed although nothing was saved");
  }
}

// The written values come from the input too, so that each mutation may choose others.
struct Choice {
  std::int32_t format;   // -1 .. 2: only 1 writes 23
  std::int32_t adapter;  // -1 .. count: the ends are refused and write nothing
  std::int32_t useYUV;   // -1 .. 1
};

Choice ChooseFrom(std::string_view input) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (unsigned char c : input) h = (h ^ c) * 16777619u;
  const auto count = static_cast<std::uint32_t>(kDescriptions.size());
  return {static_cast<std::int32_t>(h % 4) - 1,
          static_cast<std::int32_t>((h >> 8) % (count + 2)) - 1,
          static_cast<std::int32_t>((h >> 16) % 3) - 1};
}

const std::array<std::array<const char*, 3>, 3> kPaths = {{
    {"DX9GraphicBase", "DeviceMode", "Format"},
    {"DX9GraphicBase", "DeviceName", nullptr},
    {"DX9DirectShow", "DX9DSMovieTexture", "UseYUV"},
}};

// The setting element of each path below root, or null where the path is incomplete.
std::array<xmlNodePtr, 3> SettingElements(xmlNodePtr root) {
  std::array<xmlNodePtr, 3> found{};
  for (std::size_t i = 0; i < kPaths.size(); ++i) {
    xmlNodePtr n = root;
    for (const char* name : kPaths[i]) {
      if (name != nullptr) n = FirstChildElement(n, name);
    }
    found[i] = n;
  }
  return found;
}

xmlNodePtr PropertyRoot(xmlDocPtr doc) {
  if (doc == nullptr) return nullptr;
  xmlNodePtr root = xmlDocGetRootElement(doc);
  if (root == nullptr || root->ns != nullptr || !xmlStrEqual(root->name, BAD_CAST "Property")) {
    return nullptr;
  }
  return root;
}

std::string ContentText(xmlNodePtr element) {
  std::string text;
  for (xmlNodePtr c = element->children; c != nullptr; c = c->next) {
    if (c->type != XML_TEXT_NODE) return "<not text alone>";
    text += reinterpret_cast<const char*>(c->content);
  }
  return text;
}

void CheckSavedTree(xmlDocPtr before, const std::string& saved, const Choice& choice,
                    bool adapterWritten) {
  const vanto::fuzz::DocPtr after = vanto::fuzz::ParseSettings(saved);
  xmlNodePtr afterRoot = PropertyRoot(after.get());
  if (afterRoot == nullptr) Broken("the saved file has no root element Property", saved);

  // Before: the setting elements that were written keep only their tag.
  vanto::fuzz::Mask beforeMask;
  vanto::fuzz::Mask afterMask;
  xmlNodePtr beforeRoot = PropertyRoot(before);
  if (beforeRoot == nullptr) afterMask.skipped.insert(afterRoot);  // created with the defaults
  const auto written = std::array<bool, 3>{true, adapterWritten, true};
  for (std::size_t i = 0; i < kPaths.size(); ++i) {
    // Walk both trees side by side: a step missing before was created by the lookup.
    xmlNodePtr b = beforeRoot;
    xmlNodePtr a = afterRoot;
    for (const char* name : kPaths[i]) {
      if (name == nullptr) break;
      b = FirstChildElement(b, name);
      a = FirstChildElement(a, name);
      if (a == nullptr) Broken("a setting element is missing from the saved file", saved);
      if (b == nullptr) {
        afterMask.skipped.insert(a);
        break;
      }
    }
    if (b != nullptr && written[i]) {
      beforeMask.contentSkipped.insert(b);
      afterMask.contentSkipped.insert(a);
    }
  }

  const std::string canonBefore =
      before != nullptr ? vanto::fuzz::Canonical(before, beforeMask) : "";
  const std::string canonAfter = vanto::fuzz::Canonical(after.get(), afterMask);
  if (canonBefore != canonAfter) {
    Broken("the saved tree differs from the loaded one",
           "before: " + canonBefore.substr(0, 1500) + "\nafter:  " + canonAfter.substr(0, 1500));
  }

  // The written elements hold exactly the written text.
  const auto elements = SettingElements(afterRoot);
  const std::string format = choice.format == 1 ? "23" : "22";
  if (ContentText(elements[0]) != format) Broken("Format holds other text", saved);
  if (adapterWritten &&
      ContentText(elements[1]) != kDescriptions[static_cast<std::size_t>(choice.adapter)]) {
    Broken("DeviceName holds other text", saved);
  }
  if (ContentText(elements[2]) != (choice.useYUV != 0 ? "-1" : "0")) {
    Broken("UseYUV holds other text", saved);
  }
}

}  // namespace

// libxml2 is not instrumented, so coverage cannot lead the search into well-formed files, and
// most byte mutations of a file break it. Mutants are therefore drawn again, a few times, until
// one loads; a malformed one still goes through now and then, for the path of the kept copy.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned int seed) {
  const std::vector<std::uint8_t> original(data, data + size);
  const int attempts = seed % 4 == 0 ? 1 : 16;
  std::size_t mutated = size;
  for (int i = 0; i < attempts; ++i) {
    std::copy(original.begin(), original.end(), data);
    mutated = LLVMFuzzerMutate(data, size, maxSize);
    const std::string_view bytes(reinterpret_cast<const char*>(data), mutated);
    if (vanto::fuzz::ParseSettings(bytes) != nullptr) break;
  }
  return mutated;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The program reads VantoConfig.xml from the current folder: each process has a folder of its
  // own, entered for each input.
  // The process stays in its own current folder between inputs, where libFuzzer resolves the
  // paths it was given.
  std::string pattern = (fs::temp_directory_path() / "vanto-fuzz-run.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("fuzz folder");
    std::exit(1);
  }
  g_folder = pattern;
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(g_folder, ignored);
  });
  // The backend sets libxml2 up once (the CP932 table for Shift_JIS); the independent parse of
  // each input must read with the same tables from the first input on.
  vanto::Status status = vanto::kOk;
  if (!vanto::xml::CreateDocument(status)) Broken("no libxml2 document");
  vanto::test::Gpu().descriptions = kDescriptions;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const InFolder inFolder(g_folder);
  for (const auto& name : FolderEntries()) fs::remove_all(g_folder / name);
  WriteFile(vanto::CSettingsFile::kFileName, input);
  ++g_counts.runs;

  const Choice choice = ChooseFrom(input);
  const vanto::fuzz::DocPtr before = vanto::fuzz::ParseSettings(input);
  // Declared in an encoding that the game's MSXML under Wine cannot read: saved as UTF-8, the
  // old bytes kept as the .bak.
  const bool foreign = before != nullptr && before->encoding != nullptr &&
                       vanto::xml::ForeignCodePage(reinterpret_cast<const char*>(before->encoding));
  // A NUL byte in a file of single or multi-byte text, which the game's DOM under Wine reads up
  // to: the whole original is kept as the .bak. In UTF-16 text NUL bytes belong to characters.
  const bool utf16 =
      (input.size() >= 2 &&
       ((input[0] == '\xFF' && input[1] == '\xFE') || (input[0] == '\xFE' && input[1] == '\xFF') ||
        (input[0] == '<' && input[1] == '\0') || (input[0] == '\0' && input[1] == '<'))) ||
      (before != nullptr && before->encoding != nullptr &&
       xmlStrncasecmp(before->encoding, BAD_CAST "UTF-16", 6) == 0);
  const bool cut = before != nullptr && !foreign && !utf16 && input.find('\0') != std::string::npos;

  vanto::CAdapterList adapters(&vanto::test::CreateFakeQuery);
  if (!adapters.Enumerate()) Broken("the fake adapters did not enumerate");
  const auto count = static_cast<std::int32_t>(adapters.GetCount());

  std::int32_t adapterRead = 0;
  bool kept = false;
  {
    vanto::CSettingsFile settings(&adapters);
    const bool loaded = settings.Open() != 0;
    if (loaded != (before != nullptr)) {
      Broken(loaded ? "a file loaded that libxml2 does not read"
                    : "a file that libxml2 reads did not load");
    }
    ++(loaded ? g_counts.loaded : g_counts.notLoaded);

    try {
      (void)settings.GetFormatIndex();
      adapterRead = settings.GetAdapterIndex();
      (void)settings.GetUseYUV();
    } catch (const CStatusError& e) {
      // The run ends with the message; nothing is written.
      if (e.GetKind() == ErrorKind::WrongRoot) {
        if (PropertyRoot(before.get()) != nullptr) Broken("a Property root was called wrong");
        ++g_counts.wrongRoot;
      } else {
        ++g_counts.readFailed;
      }
      ExpectUnchanged(input);
      ExpectFolder({vanto::CSettingsFile::kFileName});
      return 0;
    }
    if (adapterRead < 0 || adapterRead >= count) Broken("an adapter index out of range");

    settings.SetFormatIndex(choice.format);
    const bool adapterWritten = settings.SetAdapterIndex(choice.adapter) != 0;
    if (adapterWritten != (choice.adapter >= 0 && choice.adapter < count)) {
      Broken("SetAdapterIndex wrote for an index out of range, or refused one in range");
    }
    settings.SetUseYUV(choice.useYUV);

    try {
      if (!settings.Save()) Broken("Save had no document");
    } catch (const CStatusError& e) {
      if (e.GetKind() != ErrorKind::SaveRefused) Broken("a save failed with another kind of error");
      // libFuzzer's limits end the process before an allocation fails, so memory never runs out
      // here: a refusal that says so gives the player a wrong reason.
      if (e.GetStatus() == vanto::kOutOfMemory)
        Broken("a save refused for memory that did not run out");
      ++g_counts.saveRefused;
      std::string reason = std::to_string(static_cast<std::uint32_t>(e.GetStatus())) + " ";
      for (char16_t c : e.GetDescription().substr(0, 120)) {
        reason += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
      }
      ++g_counts.refusals[reason];
      ExpectUnchanged(input);
      if (loaded && !foreign && !cut) {
        ExpectFolder({vanto::CSettingsFile::kFileName});
      } else {
        ExpectFolder({vanto::CSettingsFile::kFileName, vanto::CSettingsFile::kBackupName});
      }
      return 0;
    }
    ++g_counts.saved;
    using Note = vanto::CSettingsFile::SaveNote;
    const Note note = settings.GetSaveNote();
    const Note expectedNote = !loaded   ? Note::KeptUnreadableCopy
                              : foreign ? Note::ConvertedToUtf8
                              : cut     ? Note::KeptCutFile
                                        : Note::None;
    if (note != expectedNote) {
      Broken(note == Note::None           ? "no .bak was kept"
             : expectedNote == Note::None ? "a loaded file was kept as .bak"
                                          : "the save tells of another .bak");
    }
    kept = note != Note::None;

    const std::string saved = ReadFile(vanto::CSettingsFile::kFileName);
    CheckSavedTree(before.get(), saved, choice, adapterWritten);
    if (foreign) {
      const vanto::fuzz::DocPtr after = vanto::fuzz::ParseSettings(saved);
      if (after == nullptr || after->encoding == nullptr ||
          !xmlStrEqual(after->encoding, BAD_CAST "UTF-8")) {
        Broken("a file in an encoding that Wine cannot read was not saved as UTF-8", saved);
      }
    }
  }

  if (kept) {
    if (ReadFile(vanto::CSettingsFile::kBackupName) != input) Broken(".bak differs from the input");
    ExpectFolder({vanto::CSettingsFile::kFileName, vanto::CSettingsFile::kBackupName});
  } else {
    ExpectFolder({vanto::CSettingsFile::kFileName});
  }

  // The reload: the saved file loads and gives back what was written.
  vanto::CSettingsFile reloaded(&adapters);
  if (reloaded.Open() == 0) Broken("the saved file does not load");
  const std::int32_t format = reloaded.GetFormatIndex();
  const std::int32_t adapter = reloaded.GetAdapterIndex();
  const std::int32_t useYUV = reloaded.GetUseYUV();
  if (format != (choice.format == 1 ? 1 : 0)) Broken("the format did not read back");
  const bool adapterInRange = choice.adapter >= 0 && choice.adapter < count;
  if (adapter != (adapterInRange ? choice.adapter : adapterRead)) {
    Broken("the adapter did not read back");
  }
  if (useYUV != (choice.useYUV != 0 ? -1 : 0)) Broken("the YUV flag did not read back");
  return 0;
}
