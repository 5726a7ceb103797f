// The load's hooks on libxml2's tree builder (LoadPass.h).
#include "LoadPass.h"

#include <libxml/SAX2.h>

#include <string_view>

#include "LibXml2Support.h"
#include "WriteAdjustments.h"

namespace vanto::xml::libxml2 {

LoadPass::LoadPass(xmlParserCtxtPtr parser, DocumentArena* arena, const std::atomic<bool>* stop)
    : m_parser(parser), m_arena(arena), m_stop(stop) {
  parser->_private = this;
  parser->sax->startElementNs = Started;
  parser->sax->endElementNs = Ended;
  // All text through the one hook, white space too: the parser's own guess at ignorable white
  // space (XML_PARSE_NOBLANKS) cut the blanks that begin a longer text where a CR split it, and
  // the white space rule is this pass's alone.
  parser->sax->characters = Characters;
  parser->sax->ignorableWhitespace = Characters;
  parser->sax->serror = Reported;
  // The converters and the input layer report to the thread's handler, not to the parser's.
  xmlSetStructuredErrorFunc(this, ReportedElsewhere);
}

LoadPass::~LoadPass() { xmlSetStructuredErrorFunc(nullptr, SilentError); }

LoadPass* LoadPass::Of(void* context) {
  auto* parser = static_cast<xmlParserCtxtPtr>(context);
  auto* pass = static_cast<LoadPass*>(parser->_private);
  return pass != nullptr && pass->m_parser == parser ? pass : nullptr;
}

void LoadPass::Started(void* context, const xmlChar* localname, const xmlChar* prefix,
                       const xmlChar* uri, int namespaceCount, const xmlChar** namespaces,
                       int attributeCount, int defaultedCount, const xmlChar** attributes) {
  const xmlNodePtr parent = static_cast<xmlParserCtxtPtr>(context)->node;
  LoadPass* pass = Of(context);
  if (pass != nullptr && pass->m_stop != nullptr && pass->m_stop->load(std::memory_order_relaxed)) {
    xmlStopParser(pass->m_parser);
    return;
  }
  // The text before this child is final: settled in the parent's white space scope.
  if (pass != nullptr && parent != nullptr && parent->type == XML_ELEMENT_NODE) {
    pass->Settle(parent, pass->m_space.Preserved());
  }
  xmlSAX2StartElementNs(context, localname, prefix, uri, namespaceCount, namespaces, attributeCount,
                        defaultedCount, attributes);
  const xmlNodePtr element = static_cast<xmlParserCtxtPtr>(context)->node;
  // No new element: memory ran out, and the parser has said so.
  if (pass != nullptr && element != parent && element != nullptr) pass->Start(element);
}

// Every error of the parse, also those of entity replacement text; nothing is printed.
void LoadPass::Reported(void* context, xmlErrorPtr error) {
  auto* pass = static_cast<LoadPass*>(static_cast<xmlParserCtxtPtr>(context)->_private);
  if (pass != nullptr) pass->Note(error);
}

void LoadPass::ReportedElsewhere(void* pass, xmlErrorPtr error) {
  static_cast<LoadPass*>(pass)->Note(error);
}

void LoadPass::Note(const xmlError* error) {
  if (error == nullptr) return;
  if (error->code == XML_ERR_NO_MEMORY) m_outOfMemory = true;
  if (error->code == XML_I18N_CONV_FAILED || error->code == XML_IO_ENCODER) {
    m_conversionFailed = true;
  }
}

void LoadPass::Characters(void* context, const xmlChar* text, int length) {
  LoadPass* pass = Of(context);
  xmlSAX2Characters(context, text, length);
  if (pass != nullptr) pass->Text(static_cast<xmlParserCtxtPtr>(context)->node, text, length);
}

void LoadPass::Ended(void* context, const xmlChar* localname, const xmlChar* prefix,
                     const xmlChar* uri) {
  if (LoadPass* pass = Of(context)) pass->End(static_cast<xmlParserCtxtPtr>(context)->node);
  xmlSAX2EndElementNs(context, localname, prefix, uri);
}

void LoadPass::Start(xmlNodePtr element) {
  try {
    const SpaceRule rule = SpaceRuleOfElement(element);
    m_sawSpace |= element->properties != nullptr &&
                  xmlHasNsProp(element, BAD_CAST "space", XML_XML_NAMESPACE) != nullptr;
    m_space.Enter(rule);
    for (xmlNsPtr ns = element->nsDef; ns != nullptr; ns = ns->next) {
      m_oddNamespaceNames |= ns->href != nullptr && NeedsEscapedNamespaceName(ns->href);
    }
  } catch (...) {  // memory: nothing may cross libxml2's frames
    m_outOfMemory = true;
    xmlStopParser(m_parser);
  }
}

// Text that may end up white space alone is noted as it comes (libxml2 appends later characters
// to the same node); only those nodes are looked at again when they are final, so that an
// element of many children is not walked.
void LoadPass::Text(xmlNodePtr parent, const xmlChar* text, int length) {
  if (parent == nullptr || m_space.Preserved() || parent->last == nullptr ||
      parent->last->type != XML_TEXT_NODE) {
    return;
  }
  const xmlNodePtr node = parent->last;
  if (!m_blankCandidates.empty() && m_blankCandidates.back() == node) return;
  if (!IsBlankText(std::string_view(C(text), static_cast<std::size_t>(length)))) return;
  try {
    m_blankCandidates.push_back(node);
  } catch (...) {
    m_outOfMemory = true;
    xmlStopParser(m_parser);
  }
}

void LoadPass::End(xmlNodePtr element) {
  if (element == nullptr || element->type != XML_ELEMENT_NODE) return;
  const bool preserved = m_space.Preserved();
  m_space.Leave();
  Settle(element, preserved);
}

// The element's own candidates are the last ones: its children's went when they ended. Each is
// final once another child begins or the element ends, and is settled then, while it is still
// in the cache, and its block is the next node's.
void LoadPass::Settle(xmlNodePtr element, bool preserved) {
  while (!m_blankCandidates.empty() && m_blankCandidates.back()->parent == element) {
    const xmlNodePtr node = m_blankCandidates.back();
    m_blankCandidates.pop_back();
    if (!TextCounts(View(node->content), preserved)) {
      xmlUnlinkNode(node);
      xmlFreeNode(node);
      // Where an arena would keep it until the document goes.
      if (m_arena != nullptr) m_arena->Recycle(node);
    }
  }
}

}  // namespace vanto::xml::libxml2
