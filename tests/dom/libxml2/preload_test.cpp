// The libxml2 backend's read ahead: an unchanged file's tree is the one read ahead, handed over
// once. What Load gives in every case is the conformance suite's
// (APreloadedFileLoadsAsItIsAtTheLoadWhateverHappenedToItMeanwhile).
#include "platform/xml/libxml2/Preload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../TempFolder.h"

namespace vanto::xml::libxml2 {
namespace {

TEST(PreloadTest, TheDigestOfBytesDoesNotDependOnHowTheyWereSplit) {
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>((i * 7919) % 251);
  BytesDigest whole;
  whole.Add(bytes.data(), bytes.size());
  for (const std::size_t piece : {1u, 7u, 31u, 32u, 33u, 4000u}) {
    SCOPED_TRACE(piece);
    BytesDigest split;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      split.Add(bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    EXPECT_EQ(split.Value(), whole.Value());
  }
  BytesDigest other;
  std::string changed = bytes;
  changed[4321] ^= 1;
  other.Add(changed.data(), changed.size());
  EXPECT_NE(other.Value(), whole.Value());
  BytesDigest shorter;
  shorter.Add(bytes.data(), bytes.size() - 1);
  EXPECT_NE(shorter.Value(), whole.Value());
}

TEST(PreloadTest, AnUnchangedFilesTreeIsHandedOverOnce) {
  test::TempFolder folder;
  const auto path = folder / "VantoConfig.xml";
  // Larger than one read of the parser, and of no round length.
  std::string text = "<Property><A>1</A>";
  for (int i = 0; i < 3001; ++i) text += "<E n=\"" + std::to_string(i) + "\"/>";
  test::WriteBytes(path, text + "</Property>");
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
