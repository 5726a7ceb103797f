// The load's hooks on libxml2's own tree builder: the work that loading does beside building the
// tree, done while each element is still in the cache instead of by walks over the whole tree
// afterwards. They drop the text nodes that are white space as a whole (WhiteSpace.h's rule:
// kept under xml:space="preserve"), note what the writer must know (WriteAdjustments.h), and
// tell memory running out from a file that is not well formed, and give the blocks of dropped
// text back to the document's arena (DocumentArena.h), where it has one. Pairs with Document.cpp,
// whose Load installs them for one parse.
#pragma once

#include <libxml/parser.h>

#include <atomic>
#include <vector>

#include "DocumentArena.h"
#include "platform/xml/WhiteSpace.h"

namespace vanto::xml::libxml2 {

// Elements of entity replacement text are parsed by a context of their own and left as they are.
class LoadPass {
 public:
  // arena: where the tree's blocks come from (none: malloc). stop: where given and set, the
  // parse stops at the next element.
  LoadPass(xmlParserCtxtPtr parser, DocumentArena* arena, const std::atomic<bool>* stop);
  ~LoadPass();
  LoadPass(const LoadPass&) = delete;
  LoadPass& operator=(const LoadPass&) = delete;

  // Also when the parser went on and its last error is another: running out of memory stops it
  // where it is, and then the rest of the input is "extra content".
  bool RanOutOfMemory() const { return m_outOfMemory; }
  // Whether any element carries xml:space.
  bool SawSpaceAttributes() const { return m_sawSpace; }
  bool SawOddNamespaceNames() const { return m_oddNamespaceNames; }
  bool SawConversionFail() const { return m_conversionFailed; }

 private:
  static LoadPass* Of(void* context);
  static void Started(void* context, const xmlChar* localname, const xmlChar* prefix,
                      const xmlChar* uri, int namespaceCount, const xmlChar** namespaces,
                      int attributeCount, int defaultedCount, const xmlChar** attributes);
  static void Ended(void* context, const xmlChar* localname, const xmlChar* prefix,
                    const xmlChar* uri);
  static void Characters(void* context, const xmlChar* text, int length);
  static void Reported(void* context, xmlErrorPtr error);
  static void ReportedElsewhere(void* pass, xmlErrorPtr error);

  void Note(const xmlError* error);
  void Start(xmlNodePtr element);
  void Text(xmlNodePtr parent, const xmlChar* text, int length);
  void End(xmlNodePtr element);
  void Settle(xmlNodePtr element, bool preserved);

  xmlParserCtxtPtr m_parser;
  DocumentArena* m_arena;
  const std::atomic<bool>* m_stop;
  SpaceScopes m_space;
  std::vector<xmlNodePtr> m_blankCandidates;
  bool m_outOfMemory = false;
  bool m_sawSpace = false;
  bool m_oddNamespaceNames = false;
  bool m_conversionFailed = false;
};

}  // namespace vanto::xml::libxml2
