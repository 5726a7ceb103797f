#include "AllocRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <set>
#include <sstream>
#include <utility>

#include "FakeAdapters.h"
#include "UnitSupport.h"
#include "adapters/AdapterList.h"
#include "settings/SettingsFile.h"

namespace vanto::test {

namespace {

// Everything a settings file of a player may hold besides the three settings: a declaration
// with an encoding other than UTF-8 (which the save keeps), a DOCTYPE with an internal entity,
// comments and processing instructions inside and outside the root, attributes, a namespace,
// CDATA, entity and character references, xml:space="preserve", text beyond the encoding, and
// two of the settings elements missing.
constexpr char kRichFixture[] =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\n"
    "<!DOCTYPE Property [\n  <!ENTITY maker \"TALVERIN &#x30B2;&#x30FC;&#x30E0;\">\n]>\n"
    "<!-- settings of the game -->\n"
    "<?game-tool keep=\"this\"?>\n"
    "<Property version=\"3\" xmlns:x=\"urn:x\">\n"
    "  <DX9GraphicBase>\n"
    "    <DeviceName>Beta</DeviceName>\n"
    "    <Window width=\"1280\" height=\"720\">windowed</Window>\n"
    "  </DX9GraphicBase>\n"
    "  <Sound x:volume=\"80\"><![CDATA[<loud> & clear]]></Sound>\n"
    "  <Credits>&maker; &amp; \xE9quipe, M\xFCnchen</Credits>\n"
    "  <Note xml:space=\"preserve\">  two  spaces  <b> bold </b> </Note>\n"
    "  <x:Extra>&#x65E5;&#x672C;&#x8A9E;</x:Extra>\n"
    "  <!-- the end -->\n"
    "</Property>\n";

// The common case: UTF-8 with no DTD, which the save reads back without building nodes.
constexpr char kPlainFixture[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Property version=\"3\">\n"
    "  <DX9GraphicBase>\n"
    "    <DeviceName>Beta</DeviceName>\n"
    "    <DeviceMode><Format>22</Format></DeviceMode>\n"
    "  </DX9GraphicBase>\n"
    "  <Note xml:space=\"preserve\"> 日本語 <![CDATA[<b>]]> </Note>\n"
    "  <!-- the end -->\n"
    "</Property>\n";

RunResult RunOnce(CAdapterList& adapters, FailureCountdown& countdown, long k) {
  RunResult result;
  if (k > 0) countdown.Arm(k);
  try {
    CSettingsFile settings(&adapters);
    settings.Open();
    const std::int32_t format = settings.GetFormatIndex();
    const std::int32_t adapter = settings.GetAdapterIndex();
    const std::int32_t yuv = settings.GetUseYUV();
    settings.SetFormatIndex(format == 0 ? 1 : 0);
    settings.SetAdapterIndex(adapter == 1 ? 2 : 1);
    settings.SetUseYUV(yuv != 0 ? 0 : 1);
    settings.Save();
    result.end = RunEnd::Success;
  } catch (const CStatusError& e) {
    // Whatever layer raised it, the start-up routine shows one message for it.
    if (e.GetStatus() == kOutOfMemory) {
      result.end = RunEnd::OutOfMemory;
    } else {
      countdown.Disarm();
      std::ostringstream what;
      what << "CStatusError 0x" << std::hex << static_cast<std::uint32_t>(e.GetStatus()) << " kind "
           << static_cast<int>(e.GetKind());
      result.what = what.str();
    }
  } catch (const std::bad_alloc&) {
    // What the start-up routine's one catch raises as E_OUTOFMEMORY.
    result.end = RunEnd::OutOfMemory;
  } catch (const std::exception& e) {
    countdown.Disarm();
    result.what = std::string("exception: ") + e.what();
  }
  countdown.Disarm();
  return result;
}

}  // namespace

std::string_view RichFixture() { return kRichFixture; }
std::string_view PlainFixture() { return kPlainFixture; }

LoopTally RunAllocationLoop(FailureCountdown& countdown, long maxRuns, std::string_view fixture) {
  Gpu() = FakeGpu{};
  Gpu().descriptions = {"Alpha", "Beta", "Gamma Card"};
  CAdapterList adapters(&CreateFakeQuery);
  EXPECT_EQ(adapters.Enumerate(), 1);

  // The run without failures: what every successful run must write.
  std::string expected;
  {
    CurrentFolder folder;
    WriteBytes(kSettings, std::string(fixture));
    const RunResult clean = RunOnce(adapters, countdown, 0);
    EXPECT_EQ(clean.end, RunEnd::Success) << clean.what;
    expected = ReadBytes(kSettings);
    EXPECT_NE(expected, fixture);
  }

  LoopTally tally;
  // Each kind of finding is told once, with the first run that showed it, and counted.
  long firstLeftBehind = 0;
  long firstTorn = 0;
  for (long k = 1; k <= maxRuns; ++k) {
    CurrentFolder folder;
    WriteBytes(kSettings, std::string(fixture));
    const RunResult run = RunOnce(adapters, countdown, k);
    const bool injected = countdown.Failed();
    ++tally.runs;
    switch (run.end) {
      case RunEnd::Success:
        ++tally.successes;
        break;
      case RunEnd::OutOfMemory:
        ++tally.outOfMemory;
        break;
      case RunEnd::Other:
        if (tally.other++ == 0) {
          ADD_FAILURE() << "k = " << k << " (" << countdown.FailedAt() << "): the run ended "
                        << run.what;
        }
        break;
    }
    const std::string bytes = ReadBytes(kSettings);
    const bool whole =
        run.end == RunEnd::Success ? bytes == expected : (bytes == fixture || bytes == expected);
    if (!whole && tally.torn++ == 0) firstTorn = k;
    if (!whole) std::printf("k = %ld (%s): the file differs\n", k, countdown.FailedAt());
    if (folder.Names() != std::set<std::string>{kSettings} && tally.leftBehind++ == 0) {
      firstLeftBehind = k;
      std::printf("k = %ld (%s): a file was left beside it\n", k, countdown.FailedAt());
    }
    if (!injected) {
      EXPECT_EQ(run.end, RunEnd::Success) << "no failure injected, yet the run failed";
      break;
    }
    if (k == maxRuns) ADD_FAILURE() << "the run still failed after " << maxRuns << " runs";
  }
  EXPECT_EQ(tally.torn, 0) << "runs whose file was neither the old bytes nor the clean run's "
                              "document (a successful run must write just that), first k = "
                           << firstTorn;
  EXPECT_EQ(tally.leftBehind, 0) << "runs that left a file beside the settings file, first k = "
                                 << firstLeftBehind;
  return tally;
}

void RunAllocationLoops(FailureCountdown& countdown, long maxRuns, const char* loop) {
  for (const auto& [name, fixture] :
       {std::pair{"rich", RichFixture()}, std::pair{"plain", PlainFixture()}}) {
    SCOPED_TRACE(name);
    const LoopTally tally = RunAllocationLoop(countdown, maxRuns, fixture);
    std::printf(
        "%s, %s fixture: %ld runs, %ld success, %ld E_OUTOFMEMORY, %ld other; %ld torn, %ld left "
        "a file behind\n",
        loop, name, tally.runs, tally.successes, tally.outOfMemory, tally.other, tally.torn,
        tally.leftBehind);
    EXPECT_GT(tally.outOfMemory, 0);
  }
}

}  // namespace vanto::test
