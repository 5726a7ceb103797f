// The libxml2 backend's document arena: a loaded tree is released by unmapping its arena, never
// walked, so every block the tree points at must be the arena's, whatever the file held and
// however the tree was changed afterwards. A block from malloc in such a tree would leak without
// a word. This walks the tree as xmlFreeDoc would and names every block that the arena does not
// hold.
#include <gtest/gtest.h>
#include <libxml/tree.h>
#include <libxml/xmlmemory.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../TempFolder.h"
#include "platform/xml/libxml2/Document.h"
#include "platform/xml/libxml2/LibXml2Support.h"
#include "platform/xml/libxml2/Tree.h"

namespace vanto::xml::libxml2 {
namespace {

class BlockWalk {
 public:
  BlockWalk(const DocumentArena& arena, xmlDocPtr doc) : m_arena(arena), m_doc(doc) {}

  // What the document and the trees below it hold that is not the arena's.
  std::vector<std::string> Foreign(const std::vector<xmlNodePtr>& detached) {
    Block(m_doc, "the document");
    Text(m_doc->URL, "the document's URL");
    Text(m_doc->version, "the document's version");
    Text(m_doc->encoding, "the document's encoding");
    Nodes(m_doc->children);
    for (xmlNodePtr n : detached) Node(n);
    return m_foreign;
  }

 private:
  void Nodes(xmlNodePtr first) {
    for (xmlNodePtr n = first; n != nullptr; n = n->next) Node(n);
  }

  void Block(const void* p, const std::string& what) {
    if (p != nullptr && !m_arena.Holds(p)) m_foreign.push_back(what);
  }
  void Text(const xmlChar* s, const std::string& what) {
    if (s != nullptr && xmlDictOwns(m_doc->dict, s) == 0) Block(s, what);
  }

  void Node(xmlNodePtr n) {
    const std::string what = "node of type " + std::to_string(n->type) + " (" +
                             (n->name != nullptr ? reinterpret_cast<const char*>(n->name) : "") +
                             ")";
    Block(n, what);
    switch (n->type) {
      case XML_ELEMENT_NODE:
        Text(n->name, what + ": name");
        for (xmlNsPtr ns = n->nsDef; ns != nullptr; ns = ns->next) {
          Block(ns, what + ": namespace");
          Text(ns->href, what + ": namespace URI");
          Text(ns->prefix, what + ": namespace prefix");
        }
        for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next) {
          Block(a, what + ": attribute");
          Text(a->name, what + ": attribute name");
          Nodes(a->children);
        }
        Nodes(n->children);
        break;
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
      case XML_COMMENT_NODE:
      case XML_PI_NODE:
        // Text, comments and CDATA are named by libxml2's own static strings.
        if (n->type == XML_PI_NODE) Text(n->name, what + ": target");
        // Short text is held inside its node.
        if (n->content != reinterpret_cast<xmlChar*>(&n->properties)) {
          Text(n->content, what + ": content");
        }
        break;
      case XML_ENTITY_REF_NODE:
        Text(n->name, what + ": name");  // its children are the declaration's
        break;
      case XML_DTD_NODE:
        Nodes(n->children);  // the declarations
        break;
      case XML_ENTITY_DECL:
        Text(reinterpret_cast<xmlEntityPtr>(n)->content, what + ": replacement text");
        break;
      default:
        break;
    }
  }

  const DocumentArena& m_arena;
  xmlDocPtr m_doc;
  std::vector<std::string> m_foreign;
};

std::u16string Repeat(std::u16string_view piece, int times) {
  std::u16string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(DocumentArenaTest, EveryBlockOfALoadedAndChangedTreeIsTheArenasOwn) {
  const std::string longText(40000, 'x');  // larger than an arena's blocks
  const std::string file =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
      "<!DOCTYPE Property [<!ENTITY who \"the player\"><!ATTLIST S kind CDATA \"plain\">]>\n"
      "<!-- a comment before the root -->\n<?game-tool keep this?>\n"
      "<Property xmlns=\"urn:vanto\" xmlns:g=\"urn:game:a-namespace-longer-than-sixteen\">\n"
      "  <DX9GraphicBase><DeviceMode><Format>23</Format></DeviceMode>"
      "<DeviceName>Caf\xE9 Adapter</DeviceName></DX9GraphicBase>\n"
      "  <g:Log when=\"2026-12-19T10:00:00 and a long attribute value\" n=\"1\">&who; &#x263A;"
      "<![CDATA[<raw> & text]]></g:Log>\n"
      "  <Kept xml:space=\"preserve\">   </Kept>\n  <S/>\n"
      "  <Long>" +
      longText +
      "</Long>\n"
      "  <Blank>\n    \n  </Blank>\n"
      "</Property>\n";
  test::TempFolder folder;
  test::WriteBytes(folder.Path() / "VantoConfig.xml", file);

  LibXml2Document doc;
  ASSERT_EQ(doc.Load(folder.Path() / "VantoConfig.xml"), LoadResult::Loaded);
  const auto root = std::static_pointer_cast<LibXml2Node>(doc.GetDocumentNode());
  const DocumentArena* arena = root->GetOwner()->Arena();
  if (arena == nullptr) GTEST_SKIP() << "no arenas in this build: the tree is freed node by node";

  doc.SetProperty(u"SelectionNamespaces",
                  u"xmlns:v='urn:vanto' xmlns:g='urn:game:a-namespace-longer-than-sixteen'");
  const auto first = [&](const std::u16string& path) {
    auto list = root->SelectNodes(path);
    return list->GetLength() > 0 ? list->GetItem(0) : nullptr;
  };
  ASSERT_NE(first(u"/v:Property/v:Long"), nullptr);
  // The changes a save makes, and the ones a DOM allows beside them.
  first(u"/v:Property/v:DX9GraphicBase/v:DeviceMode/v:Format")->PutText(u"21");
  first(u"/v:Property/v:DX9GraphicBase/v:DeviceName")->PutText(u"A name longer than sixteen");
  first(u"/v:Property/v:Long")->PutText(Repeat(u"y", 30000));
  first(u"/v:Property/g:Log/comment() | /comment()")->PutText(u"a comment changed to longer");
  const NodePtr property = first(u"/v:Property");
  property->AppendChild(doc.CreateElement(u"DX9DirectShow"))
      ->AppendChild(doc.CreateElement(u"DX9DSMovieTexture"))
      ->AppendChild(doc.CreateElement(u"UseYUV"))
      ->PutText(u"1");
  const NodePtr detached = doc.CreateElement(u"NeverAppended");
  detached->PutText(u"text of an element that stays detached");

  EXPECT_TRUE(arena->HoldsEverything());
  BlockWalk walk(*arena, root->GetOwner()->Doc());
  const std::vector<std::string> foreign =
      walk.Foreign({std::static_pointer_cast<LibXml2Node>(detached)->Raw()});
  EXPECT_TRUE(foreign.empty()) << foreign.size()
                               << " blocks from elsewhere, the first: " << foreign.front();
}

// libxml2 grows its buffers and concatenated texts with realloc: a block of the arena keeps its
// bytes, grown within the arena, past its largest blocks (from malloc) and back. Under the
// sanitizer a copy of more than the old block's bytes would meet its red zone.
TEST(DocumentArenaTest, ReallocKeepsTheBytesOfABlockWhateverItGrowsTo) {
  InitLibXml2();
  const auto arena = DocumentArena::Make();
  ASSERT_NE(arena, nullptr);
  const DocumentArena::Scope inArena(arena.get());
  const std::string text = "thirteen byte";
  for (const std::size_t grown : {std::size_t{16}, std::size_t{4000}, std::size_t{40000}}) {
    SCOPED_TRACE(grown);
    auto* block = static_cast<char*>(xmlMalloc(text.size()));
    ASSERT_NE(block, nullptr);
    text.copy(block, text.size());  // no terminating zero: a block of bytes
    xmlMalloc(24);                  // a neighbour after it
    block = static_cast<char*>(xmlRealloc(block, grown));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(arena->Holds(block));
    EXPECT_EQ(std::string(block, text.size()), text);
    std::memset(block + text.size(), 'y', grown - text.size());  // all of it is the block's
    block = static_cast<char*>(xmlRealloc(block, 5));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(block, 5), "thirt");
    xmlFree(block);
  }
}

}  // namespace
}  // namespace vanto::xml::libxml2
