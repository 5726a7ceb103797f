// The arena under AddressSanitizer (built in the sanitizer preset only): what is not a live block
// is poisoned, so that a write into a neighbour's red zone, a use of a freed block, and a stale
// pointer to a recycled node (still in the quarantine when it is used) are reported. With the
// poisoning or the quarantine gone, the writes below would land without a word and these fail.
#include <gtest/gtest.h>
#include <libxml/tree.h>
#include <libxml/xmlmemory.h>

#include <memory>

#include "platform/xml/libxml2/DocumentArena.h"
#include "platform/xml/libxml2/LibXml2Support.h"

namespace vanto::xml::libxml2 {
namespace {

class DocumentArenaDeathTest : public testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    InitLibXml2();
    ASSERT_NE(m_arena, nullptr);
  }

  std::unique_ptr<DocumentArena> m_arena = DocumentArena::Make();
};

// The compiler knows the size that xmlMalloc was given (and UBSan with it): the pointer is
// hidden from it, so that the sanitizer's poison alone stops the write.
void Write(void* p) {
  asm volatile("" : "+r"(p));
  *static_cast<volatile char*>(p) = 'x';
}

TEST_F(DocumentArenaDeathTest, WriteOneBytePastABlockIsReported) {
  const DocumentArena::Scope inArena(m_arena.get());
  auto* block = static_cast<char*>(xmlMalloc(13));
  xmlMalloc(13);      // the neighbour
  Write(block + 12);  // its last byte is its own
  EXPECT_DEATH(Write(block + 13), "use-after-poison");
}

TEST_F(DocumentArenaDeathTest, UseAfterFreeIsReported) {
  const DocumentArena::Scope inArena(m_arena.get());
  auto* block = static_cast<char*>(xmlMalloc(40));
  xmlFree(block);
  EXPECT_DEATH(Write(block + 8), "use-after-poison");
}

// As the load drops a blank text node: freed, then recycled for the next node.
TEST_F(DocumentArenaDeathTest, UseAfterRecycleIsReportedWhileTheNextNodesAreGiven) {
  const DocumentArena::Scope inArena(m_arena.get());
  auto* stale = static_cast<xmlNode*>(xmlMalloc(sizeof(xmlNode)));
  xmlFree(stale);
  m_arena->Recycle(stale);
  for (int i = 0; i < 16; ++i) {
    ASSERT_NE(xmlMalloc(sizeof(xmlNode)), stale) << "given again while in the quarantine";
  }
  EXPECT_DEATH(Write(&stale->content), "use-after-poison");
}

}  // namespace
}  // namespace vanto::xml::libxml2
