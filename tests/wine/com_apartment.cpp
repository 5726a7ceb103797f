// The suites from tests/dom and tests/unit make DOM documents of their own (besides the settings
// file's, which opens COM itself); on Windows a document needs the thread's COM apartment, which
// the program keeps open around its run. This keeps one open around the whole test run, on the
// main thread that runs every test.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "platform/xml/Dom.h"

namespace {

class ComApartment : public ::testing::Environment {
 public:
  void SetUp() override { m_scope.emplace(); }
  void TearDown() override { m_scope.reset(); }

 private:
  std::optional<vanto::xml::RuntimeScope> m_scope;
};

// GoogleTest owns the environments that it is given.
[[maybe_unused]] ::testing::Environment* const kComApartment =
    ::testing::AddGlobalTestEnvironment(std::make_unique<ComApartment>().release());

}  // namespace
