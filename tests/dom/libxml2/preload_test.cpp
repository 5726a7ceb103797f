// The libxml2 backend's read ahead: an unchanged file's tree is the one read ahead, handed over
// once. What Load gives in every case is the conformance suite's
// (APreloadedFileLoadsAsItIsAtTheLoadWhateverHappenedToItMeanwhile).
#include "platform/xml/libxml2/Preload.h"

#include <gtest/gtest.h>

#include "../TempFolder.h"

namespace vanto::xml::libxml2 {
namespace {

TEST(PreloadTest, AnUnchangedFilesTreeIsHandedOverOnce) {
  test::TempFolder folder;
  const auto path = folder / "VantoConfig.xml";
  test::WriteBytes(path, "<Property><A>1</A></Property>");
  PreloadDocument(path);
  EXPECT_FALSE(TakePreloaded(folder / "other.xml")) << "another file's Load takes nothing";
  PreloadDocument(path);
  std::optional<ParsedFile> taken = TakePreloaded(path);
  ASSERT_TRUE(taken);
  ASSERT_TRUE(taken->doc);
  EXPECT_EQ(taken->result, LoadResult::Loaded);
  EXPECT_STREQ(reinterpret_cast<const char*>(xmlDocGetRootElement(taken->doc.get())->name),
               "Property");
  EXPECT_FALSE(TakePreloaded(path));
}

}  // namespace
}  // namespace vanto::xml::libxml2
