// The settings run of an allocation-failure loop, and the loop itself: for k = 1, 2, ... the
// run goes again with the k-th failure point failing, until a run passes no failure point.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vanto::test {

// How one run ended.
enum class RunEnd { Success, OutOfMemory, Other };

struct RunResult {
  RunEnd end = RunEnd::Other;
  std::string what;  // for Other: what was raised instead
};

// Counts the failure points of one kind (allocations, libxml2 calls) that a run passes, failing
// the k-th one while armed. The save reads the file back on a thread of its own, so the count is
// kept with atomics; which point is the k-th may then differ from run to run, and any may fail.
class FailureCountdown {
 public:
  // Arms the countdown: the k-th failure point from now fails (k >= 1).
  void Arm(long k) {
    m_failed = false;
    m_passed = 0;
    m_remaining = k;
  }
  void Disarm() { m_remaining = 0; }
  // Called at each failure point (named, where it has a name): true when this one is to fail.
  bool ShouldFail(const char* point = "an allocation") {
    if (m_remaining.load() <= 0) return false;
    ++m_passed;
    if (m_remaining.fetch_sub(1) != 1) return false;
    m_failedAt = point;
    m_failed = true;
    return true;
  }
  bool Failed() const { return m_failed; }
  const char* FailedAt() const { return m_failed ? m_failedAt.load() : "nothing"; }
  long Passed() const { return m_passed; }

 private:
  std::atomic<long> m_remaining{0};
  std::atomic<long> m_passed{0};
  std::atomic<bool> m_failed{false};
  std::atomic<const char*> m_failedAt{""};
};

// Tallies of one loop, for the test's report.
struct LoopTally {
  long runs = 0;
  long successes = 0;
  long outOfMemory = 0;
  long other = 0;
  long torn = 0;        // the file was neither the old bytes nor the clean run's document
  long leftBehind = 0;  // something was left beside the settings file
};

// The settings files of the loops: everything a player's file may hold (ISO-8859-1, a DTD,
// entities, namespaces, ...), and plain UTF-8 without a DTD.
std::string_view RichFixture();
std::string_view PlainFixture();

// Runs the settings run (open, three reads, three writes, save) on a fixture in a fresh
// current folder once without failures, then for k = 1, 2, ... with countdown armed at k, until
// a run injects nothing; checks every run's ending and the file it leaves. arm and disarm wrap
// only the run itself, so that the checks' own allocations never fail.
LoopTally RunAllocationLoop(FailureCountdown& countdown, long maxRuns, std::string_view fixture);

// The loop on each fixture, with its tallies printed under the loop's name; each must have
// ended in running out of memory at least once.
void RunAllocationLoops(FailureCountdown& countdown, long maxRuns, const char* loop);

}  // namespace vanto::test
