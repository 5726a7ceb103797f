// The settings round trip of a run that ends with OK (Open, the three reads, the three writes,
// Save) on files with 1 KB, 1 MB and 20 MB of other content, beside libxml2 alone parsing the
// same file and saving it the same way: indented, flushed, renamed over the old one.
//   vanto_settings_bench [--benchmark_filter=...]   (files go to the temporary folder)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "adapters/AdapterList.h"
#include "platform/gpu/AdapterQuery.h"
#include "settings/SettingsFile.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kDescription = "llvmpipe (LLVM 15.0.6, 256 bits)";

// Reports one adapter whose description is the same text FolderFor writes as DeviceName, so the
// run needs no real graphics device.
class OneAdapter final : public vanto::gpu::AdapterQuery {
 public:
  std::uint32_t GetAdapterCount() override { return 1; }
  std::int32_t GetAdapterIdentifier(std::uint32_t, std::uint32_t,
                                    vanto::gpu::AdapterIdentifier* record) override {
    // The size argument cuts a long description to the record's field and keeps it terminated.
    std::snprintf(record->Description, sizeof record->Description, "%s", kDescription);
    return 0;
  }
};

std::unique_ptr<vanto::gpu::AdapterQuery> OpenOneAdapter(std::uint32_t) {
  return std::make_unique<OneAdapter>();
}

// A folder holding a settings file with about otherBytes of other settings beside the three.
fs::path FolderFor(std::int64_t otherBytes) {
  // The benchmark library may call a benchmark function several times while it settles the
  // iteration count, so the file is written once per size and process. Both benchmarks share it:
  // the later one starts from what the earlier one saved.
  static std::map<std::int64_t, fs::path> folders;
  if (auto it = folders.find(otherBytes); it != folders.end()) return it->second;

  // The process id keeps runs at the same time apart; main builds the same path again to remove
  // it.
  const fs::path folder = fs::temp_directory_path() /
                          ("vanto-bench-" + std::to_string(::getpid())) /
                          std::to_string(otherBytes);
  fs::create_directories(folder);
  std::string file =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Property>\n"
      "  <DX9GraphicBase>\n    <DeviceMode>\n      <Format>22</Format>\n    </DeviceMode>\n"
      "    <DeviceName>" +
      std::string(kDescription) + "</DeviceName>\n  </DX9GraphicBase>\n";
  // Whole entries are appended until the target is reached, so the filler overshoots by less than
  // one entry. With 1024 bytes asked and 104 bytes per one-digit entry, nine give 936, so a tenth
  // is added and the filler is 1040.
  const std::size_t end = file.size() + static_cast<std::size_t>(otherBytes);
  for (int i = 0; file.size() < end; ++i) {
    const std::string n = std::to_string(i);
    file += "  <!-- entry " + n + " -->\n  <Entry id=\"" + n + "\">\n    <Name>entry " + n +
            " &amp; more</Name>\n    <Value>" + n + "</Value>\n  </Entry>\n";
  }
  file +=
      "  <DX9DirectShow>\n    <DX9DSMovieTexture>\n      <UseYUV>-1</UseYUV>\n"
      "    </DX9DSMovieTexture>\n  </DX9DirectShow>\n</Property>\n";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read.
  std::ofstream(folder / "VantoConfig.xml", std::ios::binary) << file;
  folders.emplace(otherBytes, folder);
  return folder;
}

void SettingsRoundTrip(benchmark::State& state) {
  const fs::path folder = FolderFor(state.range(0));
  const fs::path previous = fs::current_path();
  // The settings object is given no path, so the folder is made the current one before the loop,
  // and the old one is restored after it.
  fs::current_path(folder);
  // Built and enumerated outside the loop, so its cost is not timed; it must outlive the settings
  // objects, which are handed its address.
  vanto::CAdapterList adapters(&OpenOneAdapter);
  adapters.Enumerate();
  for (auto _ : state) {
    vanto::CSettingsFile settings(&adapters);
    settings.Open();
    const auto format = settings.GetFormatIndex();
    const auto adapter = settings.GetAdapterIndex();
    const auto yuv = settings.GetUseYUV();
    settings.SetFormatIndex(format);
    settings.SetAdapterIndex(adapter);
    settings.SetUseYUV(yuv);
    if (settings.Save() != 1) state.SkipWithError("not saved");
  }
  // The relative name resolves only while the folder is still current. The size counts once per
  // iteration, although each one both reads and writes.
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(fs::file_size("VantoConfig.xml")));
  fs::current_path(previous);
}

// libxml2 alone: parse, then write a temporary file indented, fsync, rename, fsync the folder.
void PlainLibXml2(benchmark::State& state) {
  const fs::path folder = FolderFor(state.range(0));
  const std::string file = (folder / "VantoConfig.xml").string();
  for (auto _ : state) {
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET), &xmlFreeDoc);
    if (!doc) {
      state.SkipWithError("not parsed");
      // SkipWithError does not leave a range-for loop by itself; without the break the code below
      // would save a null document.
      break;
    }
    // The temporary file sits beside the target because rename cannot cross file systems. mkstemp
    // overwrites the six X in place, so each iteration needs a fresh, writable string.
    std::string temp = file + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    xmlSaveCtxtPtr save = xmlSaveToFd(fd, "UTF-8", XML_SAVE_FORMAT);
    xmlSaveDoc(save, doc.get());
    // Closing the save context writes out what libxml2 still buffers, so it has to come before the
    // fsync; the descriptor itself stays open.
    xmlSaveClose(save);
    ::fsync(fd);
    ::close(fd);
    ::rename(temp.c_str(), file.c_str());
    // Syncing the folder makes the rename itself durable, not just the file's content.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ::fsync(dir);
    ::close(dir);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(file)));
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1 << 10)->Arg(1 << 20)->Arg(20 << 20)->Unit(benchmark::kMillisecond);
}

BENCHMARK(SettingsRoundTrip)->Apply(Sizes);
BENCHMARK(PlainLibXml2)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
  // Sets up the parser's global state before any timing, so the first iteration does not pay for
  // it.
  xmlInitParser();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // With an error code remove_all reports failure instead of throwing, so a failed cleanup does
  // not change the exit status.
  std::error_code ignored;
  fs::remove_all(fs::temp_directory_path() / ("vanto-bench-" + std::to_string(::getpid())),
                 ignored);
  return 0;
}
