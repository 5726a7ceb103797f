// The DOM of platform/xml/Dom.h on libxml2, for the Linux build (msxml/ is the Windows one).
//
// libxml2 owns every node through its document. Each wrapper holds the shared Owner of that
// document, so the tree lives as long as any node of it is held. Nodes that leave the tree
// (replaced content, elements never appended) are kept detached until the document goes, so no
// wrapper ever points at freed memory.
#include <fcntl.h>
#include <libxml/SAX2.h>
#include <libxml/encoding.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/ErrnoStatus.h"
#include "platform/PosixFd.h"
#include "platform/text/Utf.h"
#include "platform/xml/Dom.h"

namespace vanto::xml {

namespace {

// Entity references may expand to at most this much text in one GetText, so that a small file
// with nested entities cannot make a reader build gigabytes.
constexpr std::size_t kMaxEntityText = 8u << 20;
constexpr int kMaxEntityDepth = 40;

// No network, no DTD, no entity substitution, no validation, no recovery; errors are kept in the
// context instead of being printed. NOBLANKS spares the nodes of most blank text between
// elements (libxml2 keeps it under xml:space="preserve"); the load's hooks remove the rest.
// COMPACT keeps text shorter than two pointers (most attribute values) inside its node instead
// of in a block of its own, which makes a big tree quicker to build and to free. libxml2 warns
// against changing such a tree; the calls that this backend changes text with (xmlNodeSetContent,
// and unlinking, linking and xmlFreeNode of whole nodes) all handle text held in the node, and
// it never merges, appends to or reallocates a node's text itself.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                              XML_PARSE_NOBLANKS | XML_PARSE_COMPACT;

struct XmlCharFree {
  void operator()(xmlChar* p) const { xmlFree(p); }
};
struct DocFree {
  void operator()(xmlDoc* p) const { xmlFreeDoc(p); }
};
struct ParserCtxtFree {
  void operator()(xmlParserCtxt* p) const { xmlFreeParserCtxt(p); }
};
struct XPathContextFree {
  void operator()(xmlXPathContext* p) const { xmlXPathFreeContext(p); }
};
struct XPathObjectFree {
  void operator()(xmlXPathObject* p) const { xmlXPathFreeObject(p); }
};
struct SaveCtxtClose {
  void operator()(xmlSaveCtxt* p) const { xmlSaveClose(p); }
};
struct NodeFree {
  void operator()(xmlNode* p) const { xmlFreeNode(p); }
};

using XmlString = std::unique_ptr<xmlChar, XmlCharFree>;
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }
const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

std::u16string Wide(std::string_view utf8) { return text::Utf8ToUtf16(utf8); }

// libxml2's own message for an error, without its trailing line end.
std::u16string MessageOf(const xmlError* error, std::u16string_view fallback) {
  if (error == nullptr || error->message == nullptr) return std::u16string(fallback);
  std::string_view message = error->message;
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
    message.remove_suffix(1);
  }
  return Wide(message);
}

[[noreturn]] void ThrowErrno(int error) { throw ErrnoError(error); }

// libxml2 has no text of its own for this; the message gives the program's.
[[noreturn]] void ThrowOutOfMemory() { throw CStatusError(kOutOfMemory, {}); }

void SilentError(void*, xmlErrorPtr) {}

// External entities and DTDs never reach the disk or the network: the settings file is read
// through the descriptor that the load opened, and while it is parsed every other resource is
// refused.
xmlParserInputPtr RefuseExternal(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

class ExternalResourcesRefused {
 public:
  ExternalResourcesRefused() : m_previous(xmlGetExternalEntityLoader()) {
    xmlSetExternalEntityLoader(RefuseExternal);
  }
  ~ExternalResourcesRefused() { xmlSetExternalEntityLoader(m_previous); }
  ExternalResourcesRefused(const ExternalResourcesRefused&) = delete;
  ExternalResourcesRefused& operator=(const ExternalResourcesRefused&) = delete;

 private:
  xmlExternalEntityLoader m_previous;
};

void InitLibXml2() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    // Windows writes "Shift_JIS" on files that hold code page 932 (NEC and IBM rows, a plain
    // backslash and tilde); read and write them with that table so that every character stays.
    if (xmlCharEncodingHandlerPtr cp932 = xmlFindCharEncodingHandler("CP932")) {
      xmlCharEncCloseFunc(cp932);
      xmlAddEncodingAlias("CP932", "SHIFT_JIS");
    }
  });
  // Errors of this thread are reported through exceptions, never printed.
  xmlSetStructuredErrorFunc(nullptr, SilentError);
}

bool IsXmlBlank(xmlChar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsBlankText(const xmlChar* content) {
  if (content == nullptr) return true;
  for (; *content != 0; ++content) {
    if (!IsXmlBlank(*content)) return false;
  }
  return true;
}

// Whether white space counts inside element e, given whether it counts around it.
bool PreservesSpace(xmlNodePtr e, bool inherited) {
  if (e->properties == nullptr) return inherited;
  if (xmlHasNsProp(e, BAD_CAST "space", XML_XML_NAMESPACE) == nullptr) return inherited;
  // The attribute is there: no value for it means memory ran out.
  XmlString space(xmlGetNsProp(e, BAD_CAST "space", XML_XML_NAMESPACE));
  if (!space) ThrowOutOfMemory();
  if (xmlStrEqual(space.get(), BAD_CAST "preserve")) return true;
  if (xmlStrEqual(space.get(), BAD_CAST "default")) return false;
  return inherited;
}

bool InPreservedScope(xmlNodePtr node) {
  for (xmlNodePtr n = node; n != nullptr; n = n->parent) {
    if (n->type == XML_ELEMENT_NODE) return xmlNodeGetSpacePreserve(n) == 1;
    if (n->type == XML_DOCUMENT_NODE) break;
  }
  return false;
}

// A namespace name that libxml2's writer would not write back as it reads (see
// EscapedNamespaceNames).
bool NeedsEscapedNamespaceName(const xmlChar* name) {
  for (const xmlChar* p = name; *p != 0; ++p) {
    if (*p == '<' || *p == '\t' || *p == '\n' || *p == '\r') return true;
  }
  return false;
}

// The work that loading does beside building the tree, done by hooks on libxml2's own tree
// builder while each element is still in the cache, instead of by walks over the whole tree
// afterwards: the DOM's default white-space handling (text nodes of white space alone are not
// kept, except where xml:space="preserve" holds), and noting what the writer needs to know.
// Elements of entity replacement text are parsed by a context of their own and left as they are.
class LoadPass {
 public:
  explicit LoadPass(xmlParserCtxtPtr parser) : m_parser(parser) {
    parser->_private = this;
    parser->sax->startElementNs = Started;
    parser->sax->endElementNs = Ended;
    parser->sax->characters = Characters;
    parser->sax->serror = Reported;
    // The converters and the input layer report to the thread's handler, not to the parser's.
    xmlSetStructuredErrorFunc(this, ReportedElsewhere);
  }
  ~LoadPass() { xmlSetStructuredErrorFunc(nullptr, SilentError); }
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
  static LoadPass* Of(void* context) {
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    auto* pass = static_cast<LoadPass*>(parser->_private);
    return pass != nullptr && pass->m_parser == parser ? pass : nullptr;
  }

  static void Started(void* context, const xmlChar* localname, const xmlChar* prefix,
                      const xmlChar* uri, int namespaceCount, const xmlChar** namespaces,
                      int attributeCount, int defaultedCount, const xmlChar** attributes) {
    const xmlNodePtr parent = static_cast<xmlParserCtxtPtr>(context)->node;
    xmlSAX2StartElementNs(context, localname, prefix, uri, namespaceCount, namespaces,
                          attributeCount, defaultedCount, attributes);
    LoadPass* pass = Of(context);
    const xmlNodePtr element = static_cast<xmlParserCtxtPtr>(context)->node;
    // No new element: memory ran out, and the parser has said so.
    if (pass != nullptr && element != parent && element != nullptr) pass->Start(element);
  }

  // Every error of the parse, also those of entity replacement text; nothing is printed.
  static void Reported(void* context, xmlErrorPtr error) {
    auto* pass = static_cast<LoadPass*>(static_cast<xmlParserCtxtPtr>(context)->_private);
    if (pass != nullptr) pass->Note(error);
  }
  static void ReportedElsewhere(void* pass, xmlErrorPtr error) {
    static_cast<LoadPass*>(pass)->Note(error);
  }
  void Note(const xmlError* error) {
    if (error == nullptr) return;
    if (error->code == XML_ERR_NO_MEMORY) m_outOfMemory = true;
    if (error->code == XML_I18N_CONV_FAILED || error->code == XML_IO_ENCODER) {
      m_conversionFailed = true;
    }
  }

  static void Characters(void* context, const xmlChar* text, int length) {
    xmlSAX2Characters(context, text, length);
    if (LoadPass* pass = Of(context)) {
      pass->Text(static_cast<xmlParserCtxtPtr>(context)->node, text, length);
    }
  }

  static void Ended(void* context, const xmlChar* localname, const xmlChar* prefix,
                    const xmlChar* uri) {
    if (LoadPass* pass = Of(context)) pass->End(static_cast<xmlParserCtxtPtr>(context)->node);
    xmlSAX2EndElementNs(context, localname, prefix, uri);
  }

  void Start(xmlNodePtr element) {
    try {
      const bool hasSpace = element->properties != nullptr &&
                            xmlHasNsProp(element, BAD_CAST "space", XML_XML_NAMESPACE) != nullptr;
      m_sawSpace |= hasSpace;
      m_preserve.push_back(hasSpace ? PreservesSpace(element, m_preserve.back())
                                    : m_preserve.back());
      for (xmlNsPtr ns = element->nsDef; ns != nullptr; ns = ns->next) {
        m_oddNamespaceNames |= ns->href != nullptr && NeedsEscapedNamespaceName(ns->href);
      }
    } catch (...) {  // memory: nothing may cross libxml2's frames
      m_outOfMemory = true;
      xmlStopParser(m_parser);
    }
  }

  // Text that may end up white space alone is noted as it comes (libxml2 appends later
  // characters to the same node); only those nodes are looked at again when their element ends,
  // so that an element of many children is not walked.
  void Text(xmlNodePtr parent, const xmlChar* text, int length) {
    if (parent == nullptr || m_preserve.back() || parent->last == nullptr ||
        parent->last->type != XML_TEXT_NODE) {
      return;
    }
    const xmlNodePtr node = parent->last;
    if (!m_blankCandidates.empty() && m_blankCandidates.back() == node) return;
    for (int i = 0; i < length; ++i) {
      if (!IsXmlBlank(text[i])) return;
    }
    try {
      m_blankCandidates.push_back(node);
    } catch (...) {
      m_outOfMemory = true;
      xmlStopParser(m_parser);
    }
  }

  void End(xmlNodePtr element) {
    if (element == nullptr || element->type != XML_ELEMENT_NODE || m_preserve.size() < 2) return;
    m_preserve.pop_back();
    // The element's own candidates are the last ones: its children's went when they ended.
    while (!m_blankCandidates.empty() && m_blankCandidates.back()->parent == element) {
      const xmlNodePtr node = m_blankCandidates.back();
      m_blankCandidates.pop_back();
      if (IsBlankText(node->content)) {
        xmlUnlinkNode(node);
        xmlFreeNode(node);
      }
    }
  }

  xmlParserCtxtPtr m_parser;
  std::vector<bool> m_preserve{false};  // whether white space counts, the document's first
  std::vector<xmlNodePtr> m_blankCandidates;
  bool m_outOfMemory = false;
  bool m_sawSpace = false;
  bool m_oddNamespaceNames = false;
  bool m_conversionFailed = false;
};

// Links child as parent's last child. xmlAddChild would merge a text child into a text node
// before it and free it, which leaves the caller's reference dangling.
void LinkLastChild(xmlNodePtr parent, xmlNodePtr child) {
  child->parent = parent;
  child->next = nullptr;
  child->prev = parent->last;
  if (parent->last != nullptr) {
    parent->last->next = child;
  } else {
    parent->children = child;
  }
  parent->last = child;
}

// Characters that an XML 1.0 file cannot hold, not even as a character reference.
bool HoldsOnlyXmlChars(std::u16string_view text) {
  for (char16_t c : text) {
    if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') return false;
    if (c == 0xFFFE || c == 0xFFFF) return false;
  }
  return true;
}

// The text inside a node as MSXML's text gives it: text, CDATA and the replacement text of entity
// references joined in document order, white space trimmed at both ends but never cut from
// CDATA content.
class TextCollector {
 public:
  void Children(xmlNodePtr first, int entityDepth) {
    for (xmlNodePtr n = first; n != nullptr; n = n->next) Node(n, entityDepth);
  }

  void Node(xmlNodePtr n, int entityDepth) {
    switch (n->type) {
      case XML_TEXT_NODE:
        Add(n->content, entityDepth);
        break;
      case XML_CDATA_SECTION_NODE:
        m_cdataBegin = std::min(m_cdataBegin, m_text.size());
        Add(n->content, entityDepth);
        m_cdataEnd = m_text.size();
        break;
      case XML_ELEMENT_NODE:
        Children(n->children, entityDepth);
        break;
      case XML_ENTITY_REF_NODE:
        Reference(n, entityDepth);
        break;
      default:  // comments and processing instructions hold no text of their element
        break;
    }
  }

  // Text and CDATA content given as characters, by a reader that builds no nodes.
  void AddText(std::string_view text) { m_text.append(text); }
  void AddCdata(std::string_view text) {
    m_cdataBegin = std::min(m_cdataBegin, m_text.size());
    m_text.append(text);
    m_cdataEnd = m_text.size();
  }

  std::string Take(bool trim) {
    if (!trim) return std::move(m_text);
    std::size_t begin = 0;
    std::size_t end = m_text.size();
    while (begin < end && begin < m_cdataBegin && IsXmlBlank(m_text[begin])) ++begin;
    while (end > begin && end > m_cdataEnd && IsXmlBlank(m_text[end - 1])) --end;
    return m_text.substr(begin, end - begin);
  }

 private:
  void Reference(xmlNodePtr ref, int entityDepth) {
    xmlEntityPtr entity = xmlGetDocEntity(ref->doc, ref->name);
    if (entity == nullptr) return;
    if (entity->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
      Add(entity->content, entityDepth + 1);
      return;
    }
    // External entities are never read, so they add nothing.
    if (entity->etype != XML_INTERNAL_GENERAL_ENTITY) return;
    if (entityDepth >= kMaxEntityDepth) {
      throw CStatusError(kFail, u"The entity references are nested too deeply.");
    }
    Children(entity->children, entityDepth + 1);
  }

  void Add(const xmlChar* content, int entityDepth) {
    if (content == nullptr) return;
    const std::size_t length = static_cast<std::size_t>(xmlStrlen(content));
    if (entityDepth > 0) {
      m_fromEntities += length;
      if (m_fromEntities > kMaxEntityText) {
        throw CStatusError(kFail, u"The entity references here expand to more than 8 MiB of text.");
      }
    }
    m_text.append(C(content), length);
  }

  std::string m_text;
  std::size_t m_fromEntities = 0;
  std::size_t m_cdataBegin = std::string::npos;
  std::size_t m_cdataEnd = 0;
};

struct Namespace {
  std::string prefix;
  std::string uri;
};

// The selection properties, set on the document object and read by every node at selection time.
struct Selection {
  std::vector<Namespace> namespaces;
};

[[noreturn]] void BadNamespaces() {
  throw CStatusError(kFail, u"SelectionNamespaces holds no valid namespace declaration.");
}

// "xmlns:p='uri' xmlns:q=\"uri\"", as MSXML's SelectionNamespaces takes it.
std::vector<Namespace> ParseSelectionNamespaces(std::string_view value) {
  std::vector<Namespace> result;
  std::size_t i = 0;
  const auto skipBlanks = [&] {
    while (i < value.size() && IsXmlBlank(static_cast<xmlChar>(value[i]))) ++i;
  };
  for (skipBlanks(); i < value.size(); skipBlanks()) {
    if (value.substr(i, 5) != "xmlns") BadNamespaces();
    i += 5;
    std::string prefix;
    if (i < value.size() && value[i] == ':') {
      const std::size_t start = ++i;
      while (i < value.size() && value[i] != '=' && !IsXmlBlank(static_cast<xmlChar>(value[i]))) {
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

// What the load saw that the writer must know; a tree made here has neither.
struct LoadSeen {
  bool spaceAttributes = false;
  bool oddNamespaceNames = false;
  bool conversionFailed = false;  // an input converter failed, which ends the load
};

// The libxml2 document behind one tree, shared by the document object and every node of it.
class Owner {
 public:
  Owner(DocPtr doc, std::shared_ptr<const Selection> selection, LoadSeen seen = {})
      : m_doc(std::move(doc)), m_selection(std::move(selection)), m_seen(seen) {}

  ~Owner() {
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

  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;

  xmlDocPtr Doc() const { return m_doc.get(); }
  const std::vector<Namespace>& Namespaces() const { return m_selection->namespaces; }
  void KeepDetached(xmlNodePtr node) { m_detached.insert(node); }
  bool HasSpaceAttributes() const { return m_seen.spaceAttributes; }
  bool HasOddNamespaceNames() const { return m_seen.oddNamespaceNames; }

 private:
  DocPtr m_doc;
  std::shared_ptr<const Selection> m_selection;
  LoadSeen m_seen;
  std::unordered_set<xmlNodePtr> m_detached;
};

class LibXml2Node final : public Node {
 public:
  LibXml2Node(std::shared_ptr<Owner> owner, xmlNodePtr node)
      : m_owner(std::move(owner)), m_node(node) {}

  xmlNodePtr Raw() const { return m_node; }
  const std::shared_ptr<Owner>& GetOwner() const { return m_owner; }

  NodeListPtr SelectNodes(const std::u16string& expression) override;
  NodePtr AppendChild(const NodePtr& child) override;
  std::u16string GetText() override;
  void PutText(const std::u16string& text) override;

 private:
  std::vector<xmlNodePtr> EvaluateXPath(const std::string& expression);

  std::shared_ptr<Owner> m_owner;
  xmlNodePtr m_node;
};

class LibXml2NodeList final : public NodeList {
 public:
  LibXml2NodeList(std::shared_ptr<Owner> owner, std::vector<xmlNodePtr> nodes)
      : m_owner(std::move(owner)), m_nodes(std::move(nodes)) {}

  long GetLength() override { return static_cast<long>(m_nodes.size()); }

  NodePtr GetItem(long index) override {
    if (index < 0 || static_cast<std::size_t>(index) >= m_nodes.size()) return nullptr;
    return std::make_shared<LibXml2Node>(m_owner, m_nodes[static_cast<std::size_t>(index)]);
  }

 private:
  std::shared_ptr<Owner> m_owner;
  std::vector<xmlNodePtr> m_nodes;
};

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
      if (xmlNewNs(c, BAD_CAST "", nullptr) == nullptr) ThrowOutOfMemory();
    }
  }
  xmlUnlinkNode(c);
  LinkLastChild(m_node, c);
  return child;
}

std::u16string LibXml2Node::GetText() {
  TextCollector text;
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
  return Wide(text.Take(!InPreservedScope(m_node)));
}

void LibXml2Node::PutText(const std::u16string& text) {
  if (!HoldsOnlyXmlChars(text)) {
    throw CStatusError(kInvalidArg, u"The text holds a character that XML cannot hold.");
  }
  const std::string utf8 = text::Utf16ToUtf8(text);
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

// libxml2 escapes attribute values but writes the name of an xmlns declaration as it holds it:
// a "<" in it (read from "&lt;") made a file that does not parse, and a tab or line end read from
// a character reference would come back as a space. While the tree is written, each such name is
// held with references for them. ("&" is held as "&#38;" already, and quotes are the writer's.)
class EscapedNamespaceNames {
 public:
  explicit EscapedNamespaceNames(xmlDocPtr doc) {
    try {
      Escape(reinterpret_cast<xmlNodePtr>(doc));
    } catch (...) {
      Restore();
      throw;
    }
  }
  ~EscapedNamespaceNames() { Restore(); }
  EscapedNamespaceNames(const EscapedNamespaceNames&) = delete;
  EscapedNamespaceNames& operator=(const EscapedNamespaceNames&) = delete;

 private:
  struct Held {
    xmlNsPtr ns;
    const xmlChar* name;
  };

  static std::optional<std::string> Escaped(const xmlChar* name) {
    std::string text;
    bool changed = false;
    for (const xmlChar* p = name; *p != 0; ++p) {
      switch (*p) {
        case '<':
          text += "&lt;";
          break;
        case '\t':
          text += "&#9;";
          break;
        case '\n':
          text += "&#10;";
          break;
        case '\r':
          text += "&#13;";
          break;
        default:
          text += static_cast<char>(*p);
          continue;
      }
      changed = true;
    }
    if (!changed) return std::nullopt;
    return text;
  }

  void Escape(xmlNodePtr parent) {
    for (xmlNodePtr c = parent->children; c != nullptr; c = c->next) {
      if (c->type != XML_ELEMENT_NODE) continue;
      for (xmlNsPtr ns = c->nsDef; ns != nullptr; ns = ns->next) {
        if (ns->href == nullptr) continue;
        const auto escaped = Escaped(ns->href);
        if (!escaped) continue;
        XmlString copy(xmlStrdup(X(*escaped)));
        if (!copy) ThrowOutOfMemory();
        m_held.push_back({ns, ns->href});
        ns->href = copy.release();
      }
      Escape(c);
    }
  }

  void Restore() {
    for (const Held& held : m_held) {
      xmlFree(const_cast<xmlChar*>(held.ns->href));
      held.ns->href = held.name;
    }
    m_held.clear();
  }

  std::vector<Held> m_held;
};

// Each outermost xml:space="preserve" element gets an empty text node while the tree is written:
// libxml2 indents only inside elements that hold no text, and indentation there would count.
class PreserveMarkers {
 public:
  explicit PreserveMarkers(xmlDocPtr doc) : m_doc(doc) {
    try {
      Mark(reinterpret_cast<xmlNodePtr>(doc));
    } catch (...) {
      Remove();
      throw;
    }
  }
  ~PreserveMarkers() { Remove(); }
  PreserveMarkers(const PreserveMarkers&) = delete;
  PreserveMarkers& operator=(const PreserveMarkers&) = delete;

 private:
  void Mark(xmlNodePtr parent) {
    for (xmlNodePtr c = parent->children; c != nullptr; c = c->next) {
      if (c->type != XML_ELEMENT_NODE) continue;
      if (!PreservesSpace(c, false)) {
        Mark(c);
      } else if (c->children != nullptr) {
        std::unique_ptr<xmlNode, NodeFree> marker(xmlNewDocText(m_doc, BAD_CAST ""));
        if (!marker) ThrowOutOfMemory();
        m_markers.push_back(marker.get());
        LinkLastChild(c, marker.release());
      }
    }
  }

  void Remove() {
    for (xmlNodePtr marker : m_markers) {
      xmlUnlinkNode(marker);
      xmlFreeNode(marker);
    }
    m_markers.clear();
  }

  xmlDocPtr m_doc;
  std::vector<xmlNodePtr> m_markers;
};

// How far the writer has got, for a reader that follows it through the same file.
class WrittenSoFar {
 public:
  // The first end bytes of the file are written.
  void Publish(off_t end) {
    {
      const std::lock_guard lock(m_mutex);
      m_written = end;
    }
    m_changed.notify_one();
  }
  // Nothing more comes, whether the writer is done or failed.
  void Finish() {
    {
      const std::lock_guard lock(m_mutex);
      m_finished = true;
    }
    m_changed.notify_one();
  }
  // Waits until there is more than offset or the writer has finished; how many bytes from offset
  // are written (0: none will come).
  std::size_t WaitBeyond(off_t offset) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_written > offset || m_finished; });
    return m_written > offset ? static_cast<std::size_t>(m_written - offset) : 0;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  off_t m_written = 0;
  bool m_finished = false;
};

// Where the serialiser's bytes go: the open file, so that every write error is seen, in pieces
// of kSinkPiece bytes (the serialiser gives a few KiB at a time), told to a reader if one follows.
constexpr std::size_t kSinkPiece = 1u << 16;

struct FdSink {
  int fd = -1;
  int error = 0;
  WrittenSoFar* progress = nullptr;
  off_t written = 0;
  std::vector<char> pending;
};

bool WriteAll(FdSink& sink, const char* bytes, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(sink.fd, bytes + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      sink.error = errno;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  sink.written += static_cast<off_t>(size);
  if (sink.progress != nullptr) sink.progress->Publish(sink.written);
  return true;
}

bool FlushSink(FdSink& sink) {
  if (!WriteAll(sink, sink.pending.data(), sink.pending.size())) return false;
  sink.pending.clear();
  return true;
}

int WriteToSink(void* context, const char* buffer, int length) {
  auto* sink = static_cast<FdSink*>(context);
  const auto size = static_cast<std::size_t>(length);
  if (sink->error != 0) return -1;
  // What does not fit goes out at once, after what was held; the rest waits for a full piece.
  if (sink->pending.size() + size > sink->pending.capacity()) {
    if (!FlushSink(*sink) || !WriteAll(*sink, buffer, size)) return -1;
    return length;
  }
  sink->pending.insert(sink->pending.end(), buffer, buffer + length);  // within its capacity
  if (sink->pending.size() >= kSinkPiece && !FlushSink(*sink)) return -1;
  return length;
}

// The declaration of a UTF-8 file that names no encoding, as libxml2 writes one: libxml2 itself
// would name the encoding that it is given, and without one it writes every character beyond
// ASCII as a reference.
std::string DeclarationWithoutEncoding(xmlDocPtr doc) {
  std::string declaration = "<?xml version=\"";
  declaration += doc->version != nullptr ? C(doc->version) : "1.0";
  declaration += '"';
  if (doc->standalone == 0) declaration += " standalone=\"no\"";
  if (doc->standalone == 1) declaration += " standalone=\"yes\"";
  return declaration + "?>\n";
}

// A digest of what an encoding could lose from a tree: names, attributes, text, CDATA,
// comments, processing instructions and entity references in document order, white-space-only
// text aside (the DOM drops it on load, the writer adds it as indentation). The same for the
// DOM's tree and for the nodes that the read-back's stream gives one by one.
class ContentDigest {
 public:
  void Tree(xmlNodePtr parent) {
    for (xmlNodePtr c = parent->children; c != nullptr; c = c->next) {
      if (c->type == XML_ELEMENT_NODE) {
        Start(c);
        Tree(c);
        End();
      } else {
        Leaf(c);
      }
    }
  }
  void Start(xmlNodePtr element) {
    Mix('<');
    Name(element->ns, element->name);
    for (xmlAttrPtr a = element->properties; a != nullptr; a = a->next) {
      Mix('@');
      Name(a->ns, a->name);
      for (xmlNodePtr c = a->children; c != nullptr; c = c->next) Leaf(c);
    }
  }
  void End() { Mix('>'); }
  void Leaf(xmlNodePtr n) {
    switch (n->type) {
      case XML_TEXT_NODE:
        if (IsBlankText(n->content)) return;
        Mix('t');
        Mix(n->content);
        break;
      case XML_CDATA_SECTION_NODE:
        Mix('c');
        Mix(n->content);
        break;
      case XML_COMMENT_NODE:
        Mix('!');
        Mix(n->content);
        break;
      case XML_PI_NODE:
        Mix('?');
        Mix(n->name);
        Mix(n->content);
        break;
      case XML_ENTITY_REF_NODE:
        Mix('&');
        Mix(n->name);
        break;
      default:  // the DTD, and what libxml2 keeps beyond the document's content
        break;
    }
  }
  std::uint64_t Value() const { return m_hash; }

 private:
  void Name(xmlNsPtr ns, const xmlChar* name) {
    if (ns != nullptr && ns->prefix != nullptr) Mix(ns->prefix);
    Mix(':');
    Mix(name);
  }
  void Mix(const xmlChar* text) {
    if (text != nullptr) {
      for (; *text != 0; ++text) Mix(static_cast<char>(*text));
    }
    Mix('\0');
  }
  void Mix(char c) { m_hash = (m_hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull; }

  std::uint64_t m_hash = 0xCBF29CE484222325ull;  // FNV-1a
};

// Encodings whose converters hold every character: what is written in them needs no digest.
bool HoldsEveryCharacter(std::string_view encoding) {
  std::string upper(encoding);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper.empty() || upper == "UTF-8" || upper == "UTF8" || upper.starts_with("UTF-16") ||
         upper.starts_with("UTF16");
}

class LibXml2Document final : public Document {
 public:
  LibXml2Document() { Reset(); }

  void PutAsync(bool async) override {
    if (async) throw CStatusError(kInvalidArg, u"This DOM loads synchronously only.");
  }
  void PutValidateOnParse(bool validate) override {
    if (validate) throw CStatusError(kInvalidArg, u"This DOM does not validate.");
  }
  void PutResolveExternals(bool resolve) override {
    if (resolve) throw CStatusError(kInvalidArg, u"This DOM never reads external resources.");
  }

  void SetProperty(const std::u16string& name, const std::u16string& value) override {
    if (name == u"SelectionLanguage") {
      if (value != u"XPath") throw CStatusError(kInvalidArg, u"Only XPath selections are known.");
    } else if (name == u"SelectionNamespaces") {
      m_selection->namespaces = ParseSelectionNamespaces(text::Utf16ToUtf8(value));
    } else {
      throw CStatusError(kInvalidArg, u"Unknown property: " + name);
    }
  }

  LoadResult Load(const std::filesystem::path& file) override {
    InitLibXml2();
    Reset();
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (status.type() == std::filesystem::file_type::not_found) return LoadResult::Missing;

    // Parsed from the file itself, so that no copy of a big file is held beside its tree.
    const posix::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) return LoadResult::Malformed;
    unsigned char start[2] = {};
    const bool utf16Mark =
        ::pread(fd.Get(), start, sizeof start, 0) == 2 &&
        ((start[0] == 0xFF && start[1] == 0xFE) || (start[0] == 0xFE && start[1] == 0xFF));
    LoadSeen seen;
    DocPtr doc = Parse(
        [&](xmlParserCtxtPtr parser) {
          return xmlCtxtReadFd(parser, fd.Get(), file.c_str(), nullptr, kParseOptions);
        },
        seen);
    // Some converters fail where a read of the file ends inside a character; what they convert
    // whole is read from a copy of the file, as before there was a reading in pieces.
    if (!doc && seen.conversionFailed) {
      std::string bytes;
      if (!ReadAll(fd.Get(), bytes)) return LoadResult::Malformed;
      doc = Parse(
          [&](xmlParserCtxtPtr parser) {
            return xmlCtxtReadMemory(parser, bytes.data(), static_cast<int>(bytes.size()),
                                     file.c_str(), nullptr, kParseOptions);
          },
          seen);
    }
    if (!doc) return LoadResult::Malformed;

    // Saved back as it came: libxml2 leaves standalone at -1 when there was no declaration, and
    // names no encoding for a UTF-16 file that has only its byte order mark.
    m_declaration = doc->standalone != -1;
    if (doc->encoding != nullptr) {
      m_encoding = C(doc->encoding);
    } else if (utf16Mark) {
      m_encoding = "UTF-16";
    } else {
      m_encoding.clear();
    }
    m_owner = std::make_shared<Owner>(std::move(doc), m_selection, seen);
    return LoadResult::Loaded;
  }

  // The document that read gives with the load's hooks, or none for a file that does not load.
  template <typename Read>
  static DocPtr Parse(Read read, LoadSeen& seen) {
    std::unique_ptr<xmlParserCtxt, ParserCtxtFree> parser(xmlNewParserCtxt());
    if (!parser) ThrowOutOfMemory();
    const LoadPass pass(parser.get());
    const ExternalResourcesRefused refused;
    DocPtr doc(read(parser.get()));
    // libxml2 gives no document both for a file that is not well formed and when memory ran
    // out; only the latter is an error, since a file that "does not load" is replaced by the
    // defaults. No document with no error recorded: it failed before reading the input.
    if (pass.RanOutOfMemory() || parser->errNo == XML_ERR_NO_MEMORY ||
        (!doc && parser->errNo == XML_ERR_OK)) {
      ThrowOutOfMemory();
    }
    seen = {pass.SawSpaceAttributes(), pass.SawOddNamespaceNames(), pass.SawConversionFail()};
    if (!doc || !parser->wellFormed || xmlDocGetRootElement(doc.get()) == nullptr) return {};
    return doc;
  }

  static bool ReadAll(int fd, std::string& bytes) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size < 0 || info.st_size > INT_MAX) return false;
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n =
          ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  void SaveTo(const file::OpenFile& file, SaveEncoding encoding) override {
    Write(file, encoding, nullptr);
  }

  // The encoding that a save in that encoding writes.
  const char* EncodingWritten(SaveEncoding encoding) const {
    // A file that named no encoding is UTF-8, and is written as UTF-8 text under the declaration
    // it had (if any), which then is ours.
    return encoding == SaveEncoding::AsLoaded && !m_encoding.empty() ? m_encoding.c_str() : "UTF-8";
  }

  // SaveTo, telling progress (where given) how far it has got.
  void Write(const file::OpenFile& file, SaveEncoding encoding, WrittenSoFar* progress) {
    InitLibXml2();
    FdSink sink;
    sink.fd = static_cast<int>(file.handle);
    sink.progress = progress;
    sink.pending.reserve(kSinkPiece + (8u << 10));
    if (::lseek(sink.fd, 0, SEEK_SET) < 0) ThrowErrno(errno);
    const bool asLoaded = encoding == SaveEncoding::AsLoaded;
    const bool unnamedUtf8 = asLoaded && m_encoding.empty();
    const char* written = EncodingWritten(encoding);
    m_mayLoseCharacters = !HoldsEveryCharacter(written);
    int options = XML_SAVE_FORMAT;
    if (unnamedUtf8 || (asLoaded && !m_declaration)) options |= XML_SAVE_NO_DECL;
    if (unnamedUtf8 && m_declaration) {
      const std::string declaration = DeclarationWithoutEncoding(m_owner->Doc());
      if (WriteToSink(&sink, declaration.data(), static_cast<int>(declaration.size())) < 0) {
        ThrowErrno(sink.error);
      }
    }
    long bytes = -1;
    int closed = -1;
    {
      std::optional<PreserveMarkers> markers;
      if (m_owner->HasSpaceAttributes()) markers.emplace(m_owner->Doc());
      std::optional<EscapedNamespaceNames> escapedNames;
      if (m_owner->HasOddNamespaceNames()) escapedNames.emplace(m_owner->Doc());
      xmlResetLastError();
      std::unique_ptr<xmlSaveCtxt, SaveCtxtClose> save(
          xmlSaveToIO(WriteToSink, nullptr, &sink, written, options));
      if (!save) {
        // No context: an encoding without a converter says so; anything else is memory.
        const xmlError* error = xmlGetLastError();
        if (error == nullptr || error->code != XML_SAVE_UNKNOWN_ENCODING) ThrowOutOfMemory();
        throw CStatusError(kFail, MessageOf(error, u"The encoding cannot be written."));
      }
      bytes = xmlSaveDoc(save.get(), m_owner->Doc());
      closed = xmlSaveClose(save.release());
    }
    if (sink.error != 0) ThrowErrno(sink.error);
    if (bytes < 0 || closed < 0) {
      // A failure that libxml2 does not explain is memory, as everywhere in libxml2.
      const xmlError* error = xmlGetLastError();
      if (error == nullptr || error->code == XML_ERR_NO_MEMORY) ThrowOutOfMemory();
      throw CStatusError(kFail, MessageOf(error, u"The document cannot be written."));
    }
    if (!FlushSink(sink)) ThrowErrno(sink.error);
    // Whatever an earlier, longer write left after the document goes.
    const off_t end = ::lseek(sink.fd, 0, SEEK_CUR);
    if (end < 0 || ::ftruncate(sink.fd, end) != 0) ThrowErrno(errno);
  }

  void SaveTo(const std::filesystem::path& file) override {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) ThrowErrno(errno);
    try {
      SaveTo(file::OpenFile{fd, file}, SaveEncoding::AsLoaded);
    } catch (...) {
      ::close(fd);
      throw;
    }
    if (::close(fd) != 0) ThrowErrno(errno);
  }

  NodePtr GetDocumentNode() override {
    return std::make_shared<LibXml2Node>(m_owner, reinterpret_cast<xmlNodePtr>(m_owner->Doc()));
  }

  NodePtr CreateElement(const std::u16string& name) override {
    const std::string utf8 = text::Utf16ToUtf8(name);
    if (xmlValidateName(X(utf8), 0) != 0) {
      throw CStatusError(kFail, u"Not a valid element name: " + name);
    }
    std::unique_ptr<xmlNode, NodeFree> element(
        xmlNewDocNode(m_owner->Doc(), nullptr, X(utf8), nullptr));
    if (!element) ThrowOutOfMemory();
    m_owner->KeepDetached(element.get());
    return std::make_shared<LibXml2Node>(m_owner, element.release());
  }

 private:
  // An empty document, written as UTF-8 with a declaration.
  void Reset() {
    DocPtr doc(xmlNewDoc(BAD_CAST "1.0"));
    if (!doc) ThrowOutOfMemory();
    m_owner = std::make_shared<Owner>(std::move(doc), m_selection);
    m_declaration = true;
    m_encoding = "UTF-8";
  }

 public:
  // The digest that the last file written must give back, where its encoding may lose
  // characters.
  std::optional<std::uint64_t> WrittenDigest() const {
    if (!m_mayLoseCharacters) return std::nullopt;
    ContentDigest digest;
    digest.Tree(reinterpret_cast<xmlNodePtr>(m_owner->Doc()));
    return digest.Value();
  }

 private:
  std::shared_ptr<Selection> m_selection = std::make_shared<Selection>();
  std::shared_ptr<Owner> m_owner;
  bool m_mayLoseCharacters = false;
  bool m_declaration = true;
  std::string m_encoding = "UTF-8";
};

// The first error of a read-back, or the first fatal one once there is one: a reader can end as
// if at the end of the file after a fatal error (a converter that failed, a section left open).
struct FirstError {
  int code = XML_ERR_OK;
  bool fatal = false;
  std::u16string message;
  void Note(const xmlError* error) {
    const bool isFatal = error->level == XML_ERR_FATAL;
    if (fatal || (code != XML_ERR_OK && !isFatal)) return;
    code = error->code != XML_ERR_OK ? error->code : XML_ERR_INTERNAL_ERROR;
    fatal = isFatal;
    try {
      message = MessageOf(error, u"");
    } catch (...) {  // nothing may cross libxml2's frames
      code = XML_ERR_NO_MEMORY;
    }
  }
};

// An element of the written file that must give back its text: the first element of each
// name, in no namespace, along its path from the root.
struct Target {
  std::u16string path;
  std::string utf8Path;
  std::string expected;
  std::string read;
  bool seen = false;
};

std::vector<Target> TargetsOf(const std::vector<ExpectedText>& expected) {
  std::vector<Target> targets;
  targets.reserve(expected.size());
  for (const auto& e : expected) {
    targets.push_back({e.path, text::Utf16ToUtf8(e.path), text::Utf16ToUtf8(e.text), {}, false});
  }
  return targets;
}

bool Judge(const std::vector<Target>& targets, std::u16string& reason) {
  for (const Target& t : targets) {
    if (!t.seen) {
      reason = u"The written file has no " + t.path + u".";
      return false;
    }
    if (t.read != t.expected) {
      reason = u"The written file gives another text for " + t.path + u".";
      return false;
    }
  }
  return true;
}

struct TextReaderFree {
  void operator()(xmlTextReader* p) const { xmlFreeTextReader(p); }
};

// The written file as a stream of nodes: the text of the elements that are checked is gathered
// as GetText gathers it, and every other node goes by without a tree being kept.
class ReadBack {
 public:
  ReadBack(const std::vector<ExpectedText>& expected, std::optional<std::uint64_t> digest)
      : m_targets(TargetsOf(expected)), m_expectedDigest(digest) {}

  bool Run(int fd, std::u16string& reason) {
    if (::lseek(fd, 0, SEEK_SET) < 0) ThrowErrno(errno);
    const ExternalResourcesRefused refused;
    std::unique_ptr<xmlTextReader, TextReaderFree> reader(xmlReaderForFd(
        fd, "written.xml", nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!reader) ThrowOutOfMemory();
    FirstError parseError;
    xmlTextReaderSetStructuredErrorHandler(
        reader.get(),
        [](void* context, xmlErrorPtr error) {
          if (error != nullptr) static_cast<FirstError*>(context)->Note(error);
        },
        &parseError);
    m_open.assign(1, Frame{true, {}, {}});  // the document
    xmlResetLastError();
    int read = 0;
    while ((read = xmlTextReaderRead(reader.get())) == 1) Step(reader.get());
    // The converters report to libxml2's global error, not to the reader's handler.
    if (const xmlError* error = xmlGetLastError(); error != nullptr) parseError.Note(error);
    if (read < 0 || parseError.fatal) {
      // A reader that fails with no error told, or for memory, ran out of memory: that is no
      // verdict on the file.
      if (parseError.code == XML_ERR_OK || parseError.code == XML_ERR_NO_MEMORY) {
        ThrowOutOfMemory();
      }
      reason = u"The written file does not parse";
      if (!parseError.message.empty()) reason += u": " + parseError.message;
      return false;
    }
    if (m_expectedDigest && *m_expectedDigest != m_digest.Value()) {
      reason = u"The written file does not hold all the characters of the document.";
      return false;
    }
    return Judge(m_targets, reason);
  }

 private:
  // An open element: whether it and all its ancestors are the first of their name, which names
  // its children have had, and its path.
  struct Frame {
    bool first;
    std::unordered_set<std::string> childNames;
    std::string path;
  };

  void Step(xmlTextReaderPtr reader) {
    switch (xmlTextReaderNodeType(reader)) {
      case XML_READER_TYPE_ELEMENT: {
        Frame& parent = m_open.back();
        const std::string name = C(xmlTextReaderConstName(reader));
        const bool inNoNamespace = xmlTextReaderConstNamespaceUri(reader) == nullptr;
        const bool first = parent.first && inNoNamespace && parent.childNames.insert(name).second;
        std::string path = parent.path.empty() ? name : parent.path + "/" + name;
        const int depth = xmlTextReaderDepth(reader);
        if (first && m_collecting == nullptr) {
          for (Target& t : m_targets) {
            if (!t.seen && t.utf8Path == path) {
              m_collecting = &t;
              m_collectingDepth = depth;
              m_trim = !InPreservedScope(xmlTextReaderCurrentNode(reader));
              m_text.emplace();
              break;
            }
          }
        }
        if (xmlNodePtr node = xmlTextReaderCurrentNode(reader)) m_digest.Start(node);
        if (xmlTextReaderIsEmptyElement(reader)) {
          m_digest.End();
          Finish(depth);
        } else {
          m_open.push_back(Frame{first, {}, std::move(path)});
        }
        break;
      }
      case XML_READER_TYPE_END_ELEMENT:
        m_digest.End();
        Finish(xmlTextReaderDepth(reader));
        if (m_open.size() > 1) m_open.pop_back();
        break;
      case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
        // The reader calls white space significant wherever no xml:space says otherwise; Load
        // keeps it only under xml:space="preserve".
        if (xmlNodePtr node = xmlTextReaderCurrentNode(reader)) {
          if (m_collecting != nullptr && InPreservedScope(node)) m_text->Node(node, 0);
        }
        break;
      case XML_READER_TYPE_TEXT:
      case XML_READER_TYPE_CDATA:
      case XML_READER_TYPE_ENTITY_REFERENCE:
        if (xmlNodePtr node = xmlTextReaderCurrentNode(reader)) {
          m_digest.Leaf(node);
          if (m_collecting != nullptr) m_text->Node(node, 0);
        }
        break;
      case XML_READER_TYPE_COMMENT:
      case XML_READER_TYPE_PROCESSING_INSTRUCTION:
        if (xmlNodePtr node = xmlTextReaderCurrentNode(reader)) m_digest.Leaf(node);
        break;
      default:  // white space that the DOM drops, the DOCTYPE
        break;
    }
  }

  void Finish(int depth) {
    if (m_collecting == nullptr || depth != m_collectingDepth) return;
    m_collecting->read = m_text->Take(m_trim);
    m_collecting->seen = true;
    m_collecting = nullptr;
    m_text.reset();
  }

  std::vector<Target> m_targets;
  std::vector<Frame> m_open;
  Target* m_collecting = nullptr;
  int m_collectingDepth = 0;
  bool m_trim = true;
  std::optional<TextCollector> m_text;
  std::optional<std::uint64_t> m_expectedDigest;
  ContentDigest m_digest;
};

// The written file through libxml2's SAX interface, with no node built: enough where it was
// written in an encoding that holds every character (so no digest of the whole content is
// needed) and has no DTD (so no entity references; at a DOCTYPE it leaves the file to the node
// reader). The parse still covers the whole file; only the elements on the paths to the targets
// are followed by name, and text is gathered only inside a target, as Load and GetText see it.
class SaxReadBack {
 public:
  explicit SaxReadBack(const std::vector<ExpectedText>& expected)
      : m_targets(TargetsOf(expected)) {}

  // The verdict, or none where the file has a DTD. With progress, it reads behind a writer that
  // is still writing the file; it reads with its own offset, never the descriptor's.
  std::optional<bool> Run(int fd, WrittenSoFar* progress, std::u16string& reason) {
    xmlSAXHandler sax{};
    sax.internalSubset = Doctype;
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = Started;
    sax.endElementNs = Ended;
    sax.characters = Characters;
    sax.ignorableWhitespace = Characters;
    sax.cdataBlock = Cdata;
    sax.comment = Comment;
    sax.processingInstruction = Instruction;
    sax.serror = Reported;
    m_fd = fd;
    m_progress = progress;
    const ExternalResourcesRefused refused;
    std::unique_ptr<xmlParserCtxt, ParserCtxtFree> parser(
        xmlCreateIOParserCtxt(&sax, this, ReadFd, nullptr, this, XML_CHAR_ENCODING_NONE));
    if (!parser) ThrowOutOfMemory();
    m_parser = parser.get();
    xmlCtxtUseOptions(parser.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    xmlResetLastError();
    const int parsed = xmlParseDocument(parser.get());
    if (m_outOfMemory) ThrowOutOfMemory();
    if (m_sawDoctype) return std::nullopt;
    // The converters report to libxml2's global error, not to the parser's handler.
    if (const xmlError* error = xmlGetLastError(); error != nullptr) m_error.Note(error);
    if (parsed != 0 || !parser->wellFormed || m_error.fatal) {
      // A parse that fails with no error told ran out of memory: no verdict on the file.
      if (m_error.code == XML_ERR_OK || m_error.code == XML_ERR_NO_MEMORY) ThrowOutOfMemory();
      reason = u"The written file does not parse";
      if (!m_error.message.empty()) reason += u": " + m_error.message;
      return false;
    }
    return Judge(m_targets, reason);
  }

 private:
  // An open element on a path to a target: its path and the names of its children so far
  // that lie on such a path.
  struct Frame {
    std::string path;
    std::vector<std::string> childNames;
  };

  static SaxReadBack& Of(void* context) { return *static_cast<SaxReadBack*>(context); }

  static int ReadFd(void* context, char* buffer, int length) {
    SaxReadBack& r = Of(context);
    auto wanted = static_cast<std::size_t>(length);
    if (r.m_progress != nullptr) {
      wanted = std::min(wanted, r.m_progress->WaitBeyond(r.m_offset));
      if (wanted == 0) return 0;
    }
    for (;;) {
      const ssize_t n = ::pread(r.m_fd, buffer, wanted, r.m_offset);
      if (n >= 0) {
        r.m_offset += n;
        return static_cast<int>(n);
      }
      if (errno != EINTR) return -1;
    }
  }

  static void Started(void* context, const xmlChar* localname, const xmlChar*, const xmlChar* uri,
                      int, const xmlChar**, int attributeCount, int, const xmlChar** attributes) {
    Of(context).Guarded(
        [&](SaxReadBack& r) { r.Start(localname, uri, attributeCount, attributes); });
  }
  static void Ended(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    Of(context).Guarded([](SaxReadBack& r) { r.End(); });
  }
  static void Characters(void* context, const xmlChar* text, int length) {
    Of(context).Guarded([&](SaxReadBack& r) {
      if (r.m_text) r.m_pending.append(C(text), static_cast<std::size_t>(length));
    });
  }
  static void Cdata(void* context, const xmlChar* text, int length) {
    Of(context).Guarded([&](SaxReadBack& r) {
      r.Flush();
      if (r.m_text) r.m_text->AddCdata({C(text), static_cast<std::size_t>(length)});
    });
  }
  static void Doctype(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    SaxReadBack& r = Of(context);
    r.m_sawDoctype = true;
    xmlStopParser(r.m_parser);
  }
  static void Comment(void* context, const xmlChar*) {
    Of(context).Guarded([](SaxReadBack& r) { r.Flush(); });
  }
  static void Instruction(void* context, const xmlChar*, const xmlChar*) {
    Of(context).Guarded([](SaxReadBack& r) { r.Flush(); });
  }
  static void Reported(void* context, xmlErrorPtr error) {
    SaxReadBack& r = Of(context);
    if (error == nullptr) return;
    if (error->code == XML_ERR_NO_MEMORY) r.m_outOfMemory = true;
    r.m_error.Note(error);
  }

  // Nothing may cross libxml2's frames: what is raised here is memory running out.
  template <typename F>
  void Guarded(F&& f) {
    try {
      f(*this);
    } catch (...) {
      m_outOfMemory = true;
      xmlStopParser(m_parser);
    }
  }

  void Start(const xmlChar* localname, const xmlChar* uri, int attributeCount,
             const xmlChar** attributes) {
    Flush();
    m_space.push_back(SpaceOf(attributeCount, attributes, m_space.back()));
    if (m_deadDepth > 0) {
      ++m_deadDepth;
      return;
    }
    Frame& parent = m_open.back();
    std::string path = C(localname);
    if (!parent.path.empty()) path = parent.path + "/" + path;
    bool onPath = false;
    for (const Target& t : m_targets) {
      onPath |=
          t.utf8Path == path || (t.utf8Path.starts_with(path) && t.utf8Path[path.size()] == '/');
    }
    // Only the first element of a name in no namespace is followed, as the DOM selects it.
    const std::string name = C(localname);
    const bool first = uri == nullptr && onPath &&
                       std::find(parent.childNames.begin(), parent.childNames.end(), name) ==
                           parent.childNames.end();
    if (!first) {
      m_deadDepth = 1;
      return;
    }
    parent.childNames.push_back(name);
    m_open.push_back(Frame{std::move(path), {}});
    if (m_collecting != nullptr) return;
    for (Target& t : m_targets) {
      if (!t.seen && t.utf8Path == m_open.back().path) {
        m_collecting = &t;
        m_collectingDepth = m_open.size();
        m_trim = m_space.back() != 1;
        m_text.emplace();
        break;
      }
    }
  }

  void End() {
    Flush();
    if (m_space.size() > 1) m_space.pop_back();
    if (m_deadDepth > 0) {
      --m_deadDepth;
      return;
    }
    if (m_collecting != nullptr && m_open.size() == m_collectingDepth) {
      m_collecting->read = m_text->Take(m_trim);
      m_collecting->seen = true;
      m_collecting = nullptr;
      m_text.reset();
    }
    if (m_open.size() > 1) m_open.pop_back();
  }

  // A text node ends where any other node begins or its element ends. Inside a target it is
  // gathered, except that white space alone is dropped, as Load drops it, outside
  // xml:space="preserve".
  void Flush() {
    if (m_pending.empty()) return;
    if (m_text && (m_space.back() == 1 || !IsBlankText(BAD_CAST m_pending.c_str()))) {
      m_text->AddText(m_pending);
    }
    m_pending.clear();
  }

  // xml:space of an element: 1 preserve, 0 default, else what it inherits.
  static signed char SpaceOf(int attributeCount, const xmlChar** attributes,
                             signed char inherited) {
    // Five pointers for each: name, prefix, namespace, value, the value's end.
    for (const xmlChar** a = attributes; a != attributes + 5L * attributeCount; a += 5) {
      if (a[2] == nullptr || !xmlStrEqual(a[0], BAD_CAST "space") ||
          !xmlStrEqual(a[2], XML_XML_NAMESPACE)) {
        continue;
      }
      const std::string_view value(C(a[3]), static_cast<std::size_t>(a[4] - a[3]));
      if (value == "preserve") return 1;
      if (value == "default") return 0;
    }
    return inherited;
  }

  std::vector<Target> m_targets;
  std::vector<Frame> m_open{Frame{}};  // the document
  std::vector<signed char> m_space{-1};
  std::size_t m_deadDepth = 0;  // how deep inside an element off every path
  Target* m_collecting = nullptr;
  std::size_t m_collectingDepth = 0;
  bool m_trim = true;
  std::optional<TextCollector> m_text;
  std::string m_pending;
  int m_fd = -1;
  off_t m_offset = 0;
  WrittenSoFar* m_progress = nullptr;
  xmlParserCtxtPtr m_parser = nullptr;
  bool m_outOfMemory = false;
  bool m_sawDoctype = false;
  FirstError m_error;
};

}  // namespace

bool ReadsBack(Document& written, const file::OpenFile& file,
               const std::vector<ExpectedText>& expected, std::u16string& reason) {
  InitLibXml2();
  const auto* document = dynamic_cast<const LibXml2Document*>(&written);
  if (document == nullptr) throw CStatusError(kInvalidArg, u"The document is of another DOM.");
  const int fd = static_cast<int>(file.handle);
  const std::optional<std::uint64_t> digest = document->WrittenDigest();
  if (!digest) {
    if (const std::optional<bool> verdict = SaxReadBack(expected).Run(fd, nullptr, reason)) {
      return *verdict;
    }
  }
  return ReadBack(expected, digest).Run(fd, reason);
}

bool SaveAndReadBack(Document& written, const file::OpenFile& file, SaveEncoding encoding,
                     const std::vector<ExpectedText>& expected, std::u16string& reason) {
  InitLibXml2();
  auto* document = dynamic_cast<LibXml2Document*>(&written);
  if (document == nullptr) throw CStatusError(kInvalidArg, u"The document is of another DOM.");
  if (!HoldsEveryCharacter(document->EncodingWritten(encoding))) {
    document->Write(file, encoding, nullptr);
    return ReadsBack(written, file, expected, reason);
  }
  // The reader follows the writer through the file on a thread of its own, so that reading the
  // file back costs little more than writing it.
  WrittenSoFar progress;
  std::optional<bool> verdict;
  std::u16string readerReason;
  std::exception_ptr readerFailure;
  const auto read = [&] {
    try {
      InitLibXml2();
      verdict = SaxReadBack(expected).Run(static_cast<int>(file.handle), &progress, readerReason);
    } catch (...) {
      readerFailure = std::current_exception();
    }
  };
  std::thread reader;
  try {
    reader = std::thread(read);
  } catch (const std::system_error&) {  // no thread to be had: one after the other
    document->Write(file, encoding, nullptr);
    return ReadsBack(written, file, expected, reason);
  }
  std::exception_ptr writerFailure;
  try {
    document->Write(file, encoding, &progress);
  } catch (...) {
    writerFailure = std::current_exception();
  }
  progress.Finish();
  reader.join();
  if (writerFailure) std::rethrow_exception(writerFailure);
  if (readerFailure) std::rethrow_exception(readerFailure);
  if (verdict) {
    reason = std::move(readerReason);
    return *verdict;
  }
  // A DOCTYPE: the node reader, now that the file is whole.
  return ReadBack(expected, document->WrittenDigest()).Run(static_cast<int>(file.handle), reason);
}

std::unique_ptr<Document> CreateDocument(Status& status) {
  InitLibXml2();
  status = kOk;
  return std::make_unique<LibXml2Document>();
}

// Creating a libxml2 document does not fail; a status here can only be a generic one.
std::u16string DescribeCreationFailure(Status) { return u"libxml2 document could not be created"; }

// libxml2 needs no per-thread runtime.
RuntimeScope::RuntimeScope() = default;
RuntimeScope::~RuntimeScope() = default;

}  // namespace vanto::xml
