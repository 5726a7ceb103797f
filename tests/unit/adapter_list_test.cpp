// CAdapterList on a fake adapter query: counts, descriptions, failures and the release order.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FakeAdapters.h"
#include "adapters/AdapterList.h"

namespace vanto::test {
namespace {

// Runs CAdapterList against a scripted query. A test fills the shared state behind Gpu(), builds
// the list on the CreateFakeQuery factory, calls Enumerate, then compares the list's answers and
// the counters the fake kept. SetUp puts that state back to a default FakeGpu before each test,
// and a script must be in place before the Enumerate that is to see it. Enumerate's result is
// compared as a number: 1 for a filled list, 0 for an empty or failed one.
class AdapterListTest : public ::testing::Test {
 protected:
  void SetUp() override { Gpu() = FakeGpu{}; }
};

TEST_F(AdapterListTest, EnumeratesEveryAdapterInOrdinalOrderKeepingDuplicates) {
  struct Case {
    std::vector<std::string> descriptions;
    int result;
  };
  const std::vector<Case> cases = {
      {{}, 0},
      {{"Only"}, 1},
      {{"Same", "Other", "Same"}, 1},
  };
  for (const auto& c : cases) {
    // SetUp runs once per test, not per loop pass, so the previous case's state is cleared here.
    Gpu() = FakeGpu{};
    Gpu().descriptions = c.descriptions;
    CAdapterList list(&CreateFakeQuery);
    EXPECT_EQ(list.Enumerate(), c.result);
    // A wrong count has to end the test here, since the loop indexes c.descriptions up to the
    // list's count.
    ASSERT_EQ(list.GetCount(), c.descriptions.size());
    for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
      ASSERT_NE(list.GetDescription(i), nullptr);
      EXPECT_EQ(std::string(list.GetDescription(i)), c.descriptions[i]);
    }
    EXPECT_EQ(list.GetDescription(list.GetCount()), nullptr);
  }
}

TEST_F(AdapterListTest, AsksForSdkVersion31) {
  Gpu().descriptions = {"A"};
  CAdapterList list(&CreateFakeQuery);
  list.Enumerate();
  EXPECT_EQ(Gpu().sdkVersion, 31u);
}

TEST_F(AdapterListTest, QueryThatCannotBeOpenedGivesZero) {
  Gpu().opens = false;
  // An adapter is scripted all the same, so the zeros below come from the failed opening and not
  // from an empty script.
  Gpu().descriptions = {"A"};
  CAdapterList list(&CreateFakeQuery);
  EXPECT_EQ(list.Enumerate(), 0);
  EXPECT_EQ(list.GetCount(), 0u);
  EXPECT_EQ(list.GetDescription(0), nullptr);
  // Releasing with no query held still reports 1.
  EXPECT_EQ(list.ReleaseDirect3D(), 1);
}

TEST_F(AdapterListTest, FailingIdentifierRequestGivesZero) {
  Gpu().descriptions = {"A", "B", "C"};
  // Ordinal 1 is the middle of three: one good record comes before the failure, and the result
  // must still be 0.
  Gpu().failingOrdinal = 1;
  CAdapterList list(&CreateFakeQuery);
  EXPECT_EQ(list.Enumerate(), 0);
}

TEST_F(AdapterListTest, IndexNotBelowTheCountGivesNull) {
  Gpu().descriptions = {"First", "Second", "Last"};
  CAdapterList list(&CreateFakeQuery);
  ASSERT_EQ(list.Enumerate(), 1);
  EXPECT_STREQ(list.GetDescription(2), "Last");
  EXPECT_EQ(list.GetDescription(3), nullptr);
  // The cast gives 4294967295, which catches a bounds check that adds to the index and wraps, or
  // that compares it as signed.
  EXPECT_EQ(list.GetDescription(static_cast<std::uint32_t>(-1)), nullptr);
}

TEST_F(AdapterListTest, DescriptionOf511BytesIsWholeAndALongerOneEndsWithTheField) {
  // 511 characters and their NUL take 512 bytes; the second text is one character too long for
  // that, the third far too long, and both come back as their first 511.
  Gpu().descriptions = {std::string(511, 'x'), std::string(512, 'y'), std::string(900, 'z')};
  CAdapterList list(&CreateFakeQuery);
  ASSERT_EQ(list.Enumerate(), 1);
  EXPECT_EQ(std::string(list.GetDescription(0)), std::string(511, 'x'));
  EXPECT_EQ(std::string(list.GetDescription(1)), std::string(511, 'y'));
  EXPECT_EQ(std::string(list.GetDescription(2)), std::string(511, 'z'));
}

TEST_F(AdapterListTest, TextsStayAfterReleaseDirect3DAndTheQueryIsReleasedOnce) {
  Gpu().descriptions = {"Alpha", "Beta"};
  {
    // The inner scope ends the list's life, so the count after it includes what the destructor
    // did.
    CAdapterList list(&CreateFakeQuery);
    ASSERT_EQ(list.Enumerate(), 1);
    EXPECT_EQ(Gpu().released, 0);
    EXPECT_EQ(list.ReleaseDirect3D(), 1);
    EXPECT_EQ(Gpu().released, 1);
    EXPECT_STREQ(list.GetDescription(0), "Alpha");
    EXPECT_STREQ(list.GetDescription(1), "Beta");
    EXPECT_EQ(list.ReleaseDirect3D(), 1);
    EXPECT_EQ(Gpu().released, 1);
  }
  EXPECT_EQ(Gpu().released, 1) << "destruction releases nothing more";

  {
    CAdapterList list(&CreateFakeQuery);
    ASSERT_EQ(list.Enumerate(), 1);
  }
  // The fake is not reset between the two scopes, so the count goes on from 1.
  EXPECT_EQ(Gpu().released, 2) << "destruction releases a query still held";
}

TEST_F(AdapterListTest, SecondEnumerationReplacesTheQueryAndTheRecords) {
  Gpu().descriptions = {"Old"};
  CAdapterList list(&CreateFakeQuery);
  ASSERT_EQ(list.Enumerate(), 1);
  Gpu().descriptions = {"New", "Newer"};
  ASSERT_EQ(list.Enumerate(), 1);
  EXPECT_EQ(Gpu().opened, 2);
  // The first query has been given back and the second is still held.
  EXPECT_EQ(Gpu().released, 1);
  // Records added to the old one would give 3 here, with "Old" at index 0.
  EXPECT_EQ(list.GetCount(), 2u);
  EXPECT_STREQ(list.GetDescription(0), "New");
}

}  // namespace
}  // namespace vanto::test

namespace vanto::test {
namespace {

// The test compares this function's address, not the 3 it returns.
std::uint32_t ThreeDisplays() { return 3; }

TEST_F(AdapterListTest, DevicesBehindTheAdaptersAndTheDisplayCounterReachTheQuery) {
  Gpu().descriptions = {"AMD Radeon RX 6700 XT", "AMD Radeon RX 7600"};
  // The first device's name differs from the first description: the two are paired by position,
  // not by name.
  Gpu().devices = {{"llvmpipe", gpu::DeviceKind::Cpu, {}},
                   {"AMD Radeon RX 7600", gpu::DeviceKind::Discrete, {}}};
  CAdapterList list(&CreateFakeQuery, &ThreeDisplays);
  ASSERT_TRUE(list.Enumerate());
  EXPECT_EQ(Gpu().displayCounter, &ThreeDisplays);
  ASSERT_NE(list.GetDevice(0), nullptr);
  EXPECT_EQ(list.GetDevice(0)->name, "llvmpipe");
  EXPECT_EQ(list.GetDevice(0)->kind, gpu::DeviceKind::Cpu);
  EXPECT_EQ(list.GetDevice(1)->name, "AMD Radeon RX 7600");
  EXPECT_EQ(list.GetDevice(2), nullptr);
  list.ReleaseDirect3D();
  EXPECT_EQ(list.GetDevice(1)->name, "AMD Radeon RX 7600");  // like the descriptions

  // A query that names some devices and not others names none; one that names none (Direct3D)
  // likewise.
  for (std::size_t named : {std::size_t{1}, std::size_t{0}}) {
    // 1 comes before 0 because resize then only shrinks the list; growing it would add default
    // devices. Two adapters stay scripted throughout.
    Gpu().devices.resize(named);
    CAdapterList partial(&CreateFakeQuery);
    ASSERT_TRUE(partial.Enumerate());
    EXPECT_EQ(Gpu().displayCounter, nullptr);
    EXPECT_EQ(partial.GetDevice(0), nullptr) << named;
    EXPECT_EQ(partial.GetDevice(1), nullptr) << named;
  }
}

}  // namespace
}  // namespace vanto::test
