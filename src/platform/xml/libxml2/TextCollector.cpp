// The text rule (TextCollector.h).
#include "TextCollector.h"

#include <libxml/entities.h>

#include <algorithm>

#include "LibXml2Support.h"
#include "platform/xml/WhiteSpace.h"

namespace vanto::xml::libxml2 {

// entityDepth is 0 for the document's own nodes and grows by one inside each entity reference.
void TextCollector::Children(xmlNodePtr first, int entityDepth) {
  for (xmlNodePtr n = first; n != nullptr; n = n->next) Node(n, entityDepth);
}

void TextCollector::Node(xmlNodePtr n, int entityDepth) {
  switch (n->type) {
    case XML_TEXT_NODE:
      // The tree holds only text that counts; entity replacement text is parsed as it stands.
      if (TextCounts(View(n->content), m_preserved)) Add(n->content, entityDepth);
      break;
    case XML_CDATA_SECTION_NODE:
      // The range runs from the start of the first CDATA section to the end of the last. Two
      // blanks, CDATA " a " and one more blank give 2 and 5, so Take returns " a " with its own
      // blanks.
      m_cdataBegin = std::min(m_cdataBegin, m_text.size());
      Add(n->content, entityDepth);
      m_cdataEnd = m_text.size();
      break;
    case XML_ELEMENT_NODE: {
      const bool around = m_preserved;
      // The element's xml:space governs its content only; the outer rule is put back for the
      // siblings that follow.
      m_preserved = PreservesSpace(SpaceRuleOfElement(n), around);
      Children(n->children, entityDepth);
      m_preserved = around;
      break;
    }
    case XML_ENTITY_REF_NODE:
      Reference(n, entityDepth);
      break;
    default:  // comments and processing instructions hold no text of their element
      break;
  }
}

void TextCollector::AddCdata(std::string_view text) {
  m_cdataBegin = std::min(m_cdataBegin, m_text.size());
  m_text.append(text);
  m_cdataEnd = m_text.size();
}

// The caller's rule stands in for m_preserved during this reference, because a collector fed by
// events does not see the elements in between.
void TextCollector::AddReference(xmlNodePtr ref, bool preserved) {
  const bool around = m_preserved;
  m_preserved = preserved;
  Reference(ref, 0);
  m_preserved = around;
}

std::string TextCollector::Take() {
  // m_trim was fixed at construction, so an xml:space further down does not change it. The text is
  // moved out here: take it once.
  if (!m_trim) return std::move(m_text);
  // With no CDATA the bounds are npos and 0 and stop neither loop; text that is all blank then
  // comes out empty.
  std::size_t begin = 0;
  std::size_t end = m_text.size();
  while (begin < end && begin < m_cdataBegin && IsXmlBlank(m_text[begin])) ++begin;
  while (end > begin && end > m_cdataEnd && IsXmlBlank(m_text[end - 1])) --end;
  return m_text.substr(begin, end - begin);
}

void TextCollector::Reference(xmlNodePtr ref, int entityDepth) {
  xmlEntityPtr entity = xmlGetDocEntity(ref->doc, ref->name);
  if (entity == nullptr) return;
  if (entity->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
    Add(entity->content, entityDepth + 1);
    return;
  }
  // External entities are never read, so they add nothing.
  if (entity->etype != XML_INTERNAL_GENERAL_ENTITY) return;
  // Forty nested levels expand and a reference inside the fortieth throws, which also ends a chain
  // that leads back to itself.
  if (entityDepth >= kMaxEntityDepth) {
    throw CStatusError(kFail, u"The entity references are nested too deeply.");
  }
  Children(entity->children, entityDepth + 1);
}

void TextCollector::Add(const xmlChar* content, int entityDepth) {
  if (content == nullptr) return;
  const std::size_t length = static_cast<std::size_t>(xmlStrlen(content));
  if (entityDepth > 0) {
    m_fromEntities += length;
    // The sum runs over all references of this collector and is checked before the append; exactly
    // 8 MiB, in UTF-8 bytes, still passes.
    if (m_fromEntities > kMaxEntityText) {
      throw CStatusError(kFail, u"The entity references here expand to more than 8 MiB of text.");
    }
  }
  m_text.append(C(content), length);
}

}  // namespace vanto::xml::libxml2
