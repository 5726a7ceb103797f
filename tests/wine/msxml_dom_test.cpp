// The MSXML backend's own bound on entity text, beyond the shared DOM suite: MSXML expands
// entities in full when a text is asked for, so the backend works out from the markup how much
// text the references give, and must not be fooled by the markup around the declarations.
#include <gtest/gtest.h>

#include <string>

#include "TempFolder.h"
#include "platform/xml/Dom.h"

namespace vanto::xml::test {
namespace {

// w1: 100 references to 10,000 characters; 200 references to it in the element: 200 MB.
std::string WithWideEntities(const std::string& before, const std::string& element) {
  std::string dtd = "<!ENTITY w0 \"" + std::string(10000, 'w') + "\"><!ENTITY w1 \"";
  for (int i = 0; i < 100; ++i) dtd += "&w0;";
  dtd += "\">";
  std::string refs;
  for (int i = 0; i < 200; ++i) refs += "&" + element + ";";
  return "<!DOCTYPE Property [" + before + dtd + "]><Property><A>" + refs + "</A></Property>";
}

class EntityBoundTest : public ::testing::Test {
 protected:
  std::unique_ptr<Document> Load(const std::string& bytes) {
    WriteBytes(m_folder / "doc.xml", bytes);
    Status status = kFail;
    auto doc = CreateDocument(status);
    if (!doc) throw std::runtime_error("no DOM document");
    doc->PutResolveExternals(false);
    EXPECT_EQ(doc->Load(m_folder / "doc.xml"), LoadResult::Loaded);
    return doc;
  }
  static NodePtr A(Document& doc) {
    return doc.GetDocumentNode()->SelectNodes(u"/Property/A")->GetItem(0);
  }

  TempFolder m_folder;
};

TEST_F(EntityBoundTest, DeclarationsInACommentOrAValueDoNotHideTheRealOnes) {
  for (const std::string decoy :
       {"<!-- <!ENTITY w1 \"small\"> -->", "<?pi <!ENTITY w1 \"small\"> ?>",
        "<!ENTITY decoy \"<!ENTITY w1 'small'>\">"}) {
    auto doc = Load(WithWideEntities(decoy, "w1"));
    ASSERT_NE(A(*doc), nullptr) << decoy;
    EXPECT_THROW(A(*doc)->GetText(), CStatusError) << decoy;
  }
}

TEST_F(EntityBoundTest, FirstDeclarationOfANameCountsAndSmallTextsAreGiven) {
  // small is declared first, so the 200 references give 1,000 characters, not 200 MB.
  auto doc = Load(WithWideEntities("<!ENTITY small \"12345\"><!ENTITY small \"&w1;\">", "small"));
  std::u16string expected;
  for (int i = 0; i < 200; ++i) expected += u"12345";
  EXPECT_EQ(A(*doc)->GetText(), expected);
}

}  // namespace
}  // namespace vanto::xml::test
