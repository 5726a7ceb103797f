// COM's apartment around the DOM: a document can be made only inside a RuntimeScope, scopes
// nest, and the settings file opens and closes one of its own. This program keeps no apartment
// of its own open (unlike the other suites here). NoXmlComponent is the run without an XML
// component: ctest runs it with msxml3 disabled (wine.apartment.NoXmlComponent), and where the
// component is there it skips, saying so.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "UnitSupport.h"
#include "adapters/AdapterList.h"
#include "platform/xml/Dom.h"
#include "settings/SettingsFile.h"

namespace vanto::test {
namespace {

constexpr Status kNotInitialized = static_cast<Status>(0x800401F0u);  // CO_E_NOTINITIALIZED

Status CreationStatus() {
  Status status = kOk;
  const auto doc = xml::CreateDocument(status);
  EXPECT_EQ(doc == nullptr, status < 0);
  return status;
}

TEST(ComApartment, DocumentsAreMadeOnlyInsideAScopeAndScopesNest) {
  EXPECT_EQ(CreationStatus(), kNotInitialized);
  {
    xml::RuntimeScope outer;
    EXPECT_EQ(CreationStatus(), kOk);
    { xml::RuntimeScope inner; }
    EXPECT_EQ(CreationStatus(), kOk) << "the inner scope's end leaves the outer one open";
  }
  EXPECT_EQ(CreationStatus(), kNotInitialized) << "every scope closed what it opened";
}

TEST(ComApartment, SettingsFileOpensItsOwnAndClosesIt) {
  CurrentFolder folder;
  CAdapterList adapters;
  {
    CSettingsFile settings(&adapters);
    EXPECT_EQ(settings.Open(), 0);  // no file yet
    EXPECT_EQ(settings.SetFormatIndex(1), 1);
    EXPECT_EQ(settings.Save(), 1);
  }
  EXPECT_EQ(CreationStatus(), kNotInitialized);
  xml::RuntimeScope scope;
  EXPECT_EQ(LoadedFile(kSettings).Text(u"/Property/DX9GraphicBase/DeviceMode/Format"), u"23");
}

// With WINEDLLOVERRIDES=msxml3=d: the document class cannot be made.
TEST(NoXmlComponent, OpenGivesZeroAndSaveWritesNothing) {
  CurrentFolder folder;
  WriteBytes(kSettings, "<Property/>");
  Status creation = kOk;
  {
    xml::RuntimeScope scope;
    creation = CreationStatus();
    if (creation >= 0) GTEST_SKIP() << "MSXML 3.0 is there: this case needs msxml3 disabled";
  }
  CAdapterList adapters;
  CSettingsFile settings(&adapters);
  EXPECT_EQ(settings.Open(), 0);
  EXPECT_EQ(settings.Save(), 0);
  try {
    settings.GetFormatIndex();
    ADD_FAILURE() << "a read without a document returned";
  } catch (const CStatusError& e) {
    // The user is told why the document could not be made, in the system's words.
    EXPECT_EQ(e.GetStatus(), creation);
    EXPECT_FALSE(e.GetDescription().empty());
  }
  EXPECT_EQ(ReadBytes(kSettings), "<Property/>");
  EXPECT_EQ(folder.Names(), std::set<std::string>{kSettings});
}

}  // namespace
}  // namespace vanto::test
