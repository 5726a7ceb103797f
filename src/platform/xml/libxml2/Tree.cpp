// The tree wrapper (Tree.h): selection, appending, GetText and PutText on libxml2's nodes, the
// Owner's teardown, and SelectionNamespaces read as MSXML reads it.
#include "Tree.h"

#include <libxml/hash.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include "TextCollector.h"
#include "platform/text/Utf.h"

namespace vanto::xml::libxml2 {

namespace {

struct XPathContextFree {
  void operator()(xmlXPathContext* p) const { xmlXPathFreeContext(p); }
};
struct XPathObjectFree {
  void operator()(xmlXPathObject* p) const { xmlXPathFreeObject(p); }
};

// Characters that an XML 1.0 file cannot hold, not even as a character reference.
bool HoldsOnlyXmlChars(std::u16string_view text) {
  for (char16_t c : text) {
    if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') return false;
    if (c == 0xFFFE || c == 0xFFFF) return false;
  }
  return true;
}

[[noreturn]] void BadNamespaces() {
  throw CStatusError(kFail, u"SelectionNamespaces holds no valid namespace declaration.");
}

}  // namespace

// "xmlns:p='uri' xmlns:q=\"uri\"", as MSXML's SelectionNamespaces takes it.
std::vector<Namespace> ParseSelectionNamespaces(std::string_view value) {
  std::vector<Namespace> result;
  std::size_t i = 0;
  const auto skipBlanks = [&] {
    while (i < value.size() && IsXmlBlank(value[i])) ++i;
  };
  for (skipBlanks(); i < value.size(); skipBlanks()) {
    if (value.substr(i, 5) != "xmlns") BadNamespaces();
    i += 5;
    std::string prefix;
    if (i < value.size() && value[i] == ':') {
      const std::size_t start = ++i;
      while (i < value.size() && value[i] != '=' && !IsXmlBlank(value[i])) {
        ++i;
      }
      prefix = value.substr(start, i - start);
      if (xmlValidateNCName(X(prefix), 0) != 0) BadNamespaces();
    }
    if (i >= value.size() || value[i] != '=') BadNamespaces();
    ++i;
    if (i >= value.size() || (value[i] != '\'' && value[i] != '"')) BadNamespaces();
    const char quote = value[i++];
    const std::size_t close = value.find(quote, i);
    if (close == std::string_view::npos) BadNamespaces();
    // XPath 1.0 has no default namespace: a default declaration binds nothing.
    if (!prefix.empty()) result.push_back({prefix, std::string(value.substr(i, close - i))});
    i = close + 1;
  }
  return result;
}

Owner::~Owner() {
  if (m_arena != nullptr && m_arena->HoldsEverything()) {
    // Every block of the tree, detached nodes' too, is the arena's, which goes after this; only
    // the dictionary was made before the parse. Each hash table made with it (a DTD's
    // declarations, the IDs and references) holds a reference to it, given back as the table
    // goes: without these the dictionary of a file with a DTD would outlive it.
    xmlDocPtr doc = m_doc.release();
    for (xmlDtdPtr dtd : {doc->intSubset, doc->extSubset}) {
      if (dtd == nullptr) continue;
      for (void* table :
           {dtd->entities, dtd->pentities, dtd->elements, dtd->attributes, dtd->notations}) {
        if (table != nullptr) xmlHashFree(static_cast<xmlHashTablePtr>(table), nullptr);
      }
    }
    for (void* table : {doc->ids, doc->refs}) {
      if (table != nullptr) xmlHashFree(static_cast<xmlHashTablePtr>(table), nullptr);
    }
    if (doc->dict != nullptr) xmlDictFree(doc->dict);
    return;
  }
  // Detached nodes use the document's dictionary, so they go first. Roots only: a detached
  // node that was appended below another one goes with it. A destructor may not allocate, so
  // the roots are chained through their own sibling links, which a detached node leaves free.
  xmlNodePtr roots = nullptr;
  for (xmlNodePtr n : m_detached) {
    if (n->parent == nullptr) {
      n->next = roots;
      roots = n;
    }
  }
  while (roots != nullptr) {
    xmlNodePtr next = roots->next;
    roots->next = nullptr;
    xmlFreeNode(roots);
    roots = next;
  }
}

NodeListPtr LibXml2Node::SelectNodes(const std::u16string& expression) {
  const std::string utf8 = text::Utf16ToUtf8(expression);
  std::vector<xmlNodePtr> found;
  if (xmlValidateNCName(X(utf8), 0) == 0) {
    // A bare name: one pass over the children, elements of that name in no namespace.
    if (m_node->type == XML_ELEMENT_NODE || m_node->type == XML_DOCUMENT_NODE) {
      for (xmlNodePtr c = m_node->children; c != nullptr; c = c->next) {
        // The namespace lies in the node's second cache line: look at it only for a name match.
        if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, X(utf8)) && c->ns == nullptr) {
          found.push_back(c);
        }
      }
    }
  } else {
    found = EvaluateXPath(utf8);
  }
  return std::make_shared<LibXml2NodeList>(m_owner, std::move(found));
}

std::vector<xmlNodePtr> LibXml2Node::EvaluateXPath(const std::string& expression) {
  std::unique_ptr<xmlXPathContext, XPathContextFree> context(xmlXPathNewContext(m_owner->Doc()));
  if (!context) ThrowOutOfMemory();
  context->error = SilentError;
  for (const auto& ns : m_owner->Namespaces()) {
    if (xmlXPathRegisterNs(context.get(), X(ns.prefix), X(ns.uri)) != 0) ThrowOutOfMemory();
  }
  context->node = m_node;
  std::unique_ptr<xmlXPathObject, XPathObjectFree> result(
      xmlXPathEvalExpression(X(expression), context.get()));
  if (!result) {
    throw CStatusError(kFail, MessageOf(&context->lastError, u"The XPath expression is invalid."));
  }
  if (result->type != XPATH_NODESET) {
    throw CStatusError(kFail, u"The XPath expression does not give a node set.");
  }
  std::vector<xmlNodePtr> found;
  if (result->nodesetval != nullptr) {
    for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
      xmlNodePtr n = result->nodesetval->nodeTab[i];
      // Namespace nodes are copies that die with the result.
      if (n->type != XML_NAMESPACE_DECL) found.push_back(n);
    }
  }
  return found;
}

NodePtr LibXml2Node::AppendChild(const NodePtr& child) {
  const auto* other = dynamic_cast<const LibXml2Node*>(child.get());
  if (other == nullptr) throw CStatusError(kInvalidArg, u"No node to append.");
  if (other->GetOwner() != m_owner) {
    throw CStatusError(kFail, u"The node belongs to another document.");
  }
  xmlNodePtr c = other->Raw();
  const bool toDocument = m_node->type == XML_DOCUMENT_NODE;
  if (!toDocument && m_node->type != XML_ELEMENT_NODE) {
    throw CStatusError(kFail, u"This node cannot have children.");
  }
  switch (c->type) {
    case XML_ELEMENT_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      break;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
      if (!toDocument) break;
      [[fallthrough]];
    default:
      throw CStatusError(kFail, u"This node cannot be inserted here.");
  }
  if (toDocument && c->type == XML_ELEMENT_NODE) {
    xmlNodePtr root = xmlDocGetRootElement(m_owner->Doc());
    if (root != nullptr && root != c) {
      throw CStatusError(kFail, u"Only one top level element is allowed in an XML document.");
    }
  }
  for (xmlNodePtr p = m_node; p != nullptr; p = p->parent) {
    if (p == c) throw CStatusError(kFail, u"A node cannot become its own descendant.");
  }
  // An element in no namespace stays in none below a parent with a default namespace.
  if (c->type == XML_ELEMENT_NODE && c->ns == nullptr && !toDocument) {
    xmlNsPtr inherited = xmlSearchNs(m_owner->Doc(), m_node, nullptr);
    if (inherited != nullptr && inherited->href != nullptr && inherited->href[0] != 0 &&
        xmlSearchNs(m_owner->Doc(), c, nullptr) == nullptr) {
      const DocumentArena::Scope inArena(m_owner->Arena());
      if (xmlNewNs(c, BAD_CAST "", nullptr) == nullptr) ThrowOutOfMemory();
    }
  }
  xmlUnlinkNode(c);
  LinkLastChild(m_node, c);
  return child;
}

std::u16string LibXml2Node::GetText() {
  TextCollector text(InPreservedScope(m_node));
  switch (m_node->type) {
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_NODE:
    case XML_ATTRIBUTE_NODE:
      text.Children(m_node->children, 0);
      break;
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      return Wide(m_node->content != nullptr ? C(m_node->content) : "");
    default:
      text.Node(m_node, 0);
      break;
  }
  return Wide(text.Take());
}

void LibXml2Node::PutText(const std::u16string& text) {
  if (!HoldsOnlyXmlChars(text)) {
    throw CStatusError(kInvalidArg, u"The text holds a character that XML cannot hold.");
  }
  const std::string utf8 = text::Utf16ToUtf8(text);
  const DocumentArena::Scope inArena(m_owner->Arena());
  switch (m_node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE: {
      std::unique_ptr<xmlNode, NodeFree> textNode(xmlNewDocText(m_owner->Doc(), X(utf8)));
      if (!textNode) ThrowOutOfMemory();
      while (xmlNodePtr old = m_node->children) {
        m_owner->KeepDetached(old);
        xmlUnlinkNode(old);
      }
      LinkLastChild(m_node, textNode.release());
      break;
    }
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      xmlNodeSetContent(m_node, X(utf8));  // taken literally for these node types
      break;
    default:
      throw CStatusError(kFail, u"This node holds no text.");
  }
}

}  // namespace vanto::xml::libxml2
