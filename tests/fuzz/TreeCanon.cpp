#include "TreeCanon.h"

#include <libxml/entities.h>
#include <libxml/parser.h>

#include <climits>

namespace vanto::fuzz {

namespace {

const char* C(const xmlChar* s) { return s != nullptr ? reinterpret_cast<const char*>(s) : ""; }

struct ParserCtxtFree {
  void operator()(xmlParserCtxt* p) const { xmlFreeParserCtxt(p); }
};

xmlParserInputPtr RefuseExternal(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }
void SilentError(void*, xmlErrorPtr) {}

bool IsBlank(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

// The oracle's own reading of xml:space, written apart from the backend's: the nearest element
// that carries the attribute decides, "preserve" keeps white space, "default" (or no such
// element) drops text of white space alone, and any other value decides nothing.
enum class Space { Undecided, Preserve, Default };

Space SpaceOf(const xmlNode* element) {
  for (const xmlAttr* a = element->properties; a != nullptr; a = a->next) {
    if (a->ns == nullptr || !xmlStrEqual(a->ns->href, XML_XML_NAMESPACE) ||
        !xmlStrEqual(a->name, BAD_CAST "space")) {
      continue;
    }
    std::string value;
    for (const xmlNode* c = a->children; c != nullptr; c = c->next) value += C(c->content);
    if (value == "preserve") return Space::Preserve;
    if (value == "default") return Space::Default;
  }
  return Space::Undecided;
}

// Each field with its length, so that no two different trees give the same text.
void Field(std::string& out, char tag, std::string_view value) {
  out += tag;
  out += std::to_string(value.size());
  out += ':';
  out += value;
}

void Field(std::string& out, char tag, const xmlChar* value) {
  if (value == nullptr) {
    out += tag;
    out += '-';
    return;
  }
  Field(out, tag, std::string_view(C(value)));
}

// preserved: whether text of white space alone counts where these nodes are.
void Children(const xmlNode* first, const Mask& mask, bool preserved, std::string& out);

void Namespace(const xmlNs* ns, std::string& out) {
  if (ns == nullptr) {
    out += "n-";
    return;
  }
  Field(out, 'p', ns->prefix);
  Field(out, 'h', ns->href);
}

// Text, CDATA and entity references of an attribute's value, or of an element's content.
void Node(const xmlNode* n, const Mask& mask, bool preserved, std::string& out) {
  switch (n->type) {
    case XML_ELEMENT_NODE: {
      if (mask.skipped.contains(n)) return;
      out += "<";
      Namespace(n->ns, out);
      Field(out, 'e', n->name);
      for (const xmlNs* d = n->nsDef; d != nullptr; d = d->next) {
        out += 'x';
        Namespace(d, out);
      }
      for (const xmlAttr* a = n->properties; a != nullptr; a = a->next) {
        out += "@";
        Namespace(a->ns, out);
        Field(out, 'a', a->name);
        out += '=';
        Children(a->children, mask, true, out);  // a value keeps all of its white space
      }
      out += '{';
      const Space space = SpaceOf(n);
      const bool inside = space == Space::Preserve || (space == Space::Undecided && preserved);
      if (!mask.contentSkipped.contains(n)) Children(n->children, mask, inside, out);
      out += "}>";
      break;
    }
    case XML_CDATA_SECTION_NODE:
      Field(out, 'C', n->content);
      break;
    case XML_COMMENT_NODE:
      Field(out, 'M', n->content);
      break;
    case XML_PI_NODE:
      Field(out, 'P', n->name);
      Field(out, 'p', n->content);
      break;
    case XML_ENTITY_REF_NODE:
      Field(out, 'R', n->name);
      break;
    case XML_DTD_NODE: {
      const auto* dtd = reinterpret_cast<const xmlDtd*>(n);
      Field(out, 'D', dtd->name);
      Field(out, 'i', dtd->ExternalID);
      Field(out, 's', dtd->SystemID);
      out += '[';
      Children(dtd->children, mask, false, out);
      out += ']';
      break;
    }
    case XML_ENTITY_DECL: {
      const auto* e = reinterpret_cast<const xmlEntity*>(n);
      out += "!E" + std::to_string(static_cast<int>(e->etype));
      Field(out, 'n', e->name);
      Field(out, 'i', e->ExternalID);
      Field(out, 's', e->SystemID);
      Field(out, 'c', e->content);
      break;
    }
    case XML_ELEMENT_DECL: {
      const auto* e = reinterpret_cast<const xmlElement*>(n);
      out += "!L" + std::to_string(static_cast<int>(e->etype));
      Field(out, 'n', e->name);
      Field(out, 'p', e->prefix);
      break;
    }
    case XML_ATTRIBUTE_DECL: {
      const auto* a = reinterpret_cast<const xmlAttribute*>(n);
      out += "!A" + std::to_string(static_cast<int>(a->atype)) + "," +
             std::to_string(static_cast<int>(a->def));
      Field(out, 'e', a->elem);
      Field(out, 'n', a->name);
      Field(out, 'p', a->prefix);
      Field(out, 'd', a->defaultValue);
      break;
    }
    default:
      out += "?" + std::to_string(static_cast<int>(n->type));
      break;
  }
}

// Adjacent text nodes count as one text, and a text of white space alone as none outside
// xml:space="preserve": the writer indents there, and the DOM drops such text on load. Blanks
// that begin or end a longer text always count.
void Children(const xmlNode* first, const Mask& mask, bool preserved, std::string& out) {
  std::string text;
  const auto flush = [&] {
    if (!text.empty() && (preserved || !IsBlank(text))) Field(out, 'T', text);
    text.clear();
  };
  for (const xmlNode* n = first; n != nullptr; n = n->next) {
    if (n->type == XML_TEXT_NODE) {
      text += C(n->content);
      continue;
    }
    flush();
    Node(n, mask, preserved, out);
  }
  flush();
}

}  // namespace

DocPtr ParseSettings(std::string_view bytes) {
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
  std::unique_ptr<xmlParserCtxt, ParserCtxtFree> parser(xmlNewParserCtxt());
  if (!parser) return nullptr;
  xmlSetStructuredErrorFunc(nullptr, SilentError);
  const xmlExternalEntityLoader previous = xmlGetExternalEntityLoader();
  xmlSetExternalEntityLoader(RefuseExternal);
  // libxml2's defaults, bar the network and the printing: no option of the backend's own load
  // (an oracle that parsed with NOBLANKS lost the same leading blanks as the backend did).
  DocPtr doc(xmlCtxtReadMemory(parser.get(), bytes.data(), static_cast<int>(bytes.size()),
                               "VantoConfig.xml", nullptr,
                               XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  xmlSetExternalEntityLoader(previous);
  if (!doc || !parser->wellFormed || xmlDocGetRootElement(doc.get()) == nullptr) return nullptr;
  return doc;
}

std::string Canonical(const xmlDoc* doc, const Mask& mask) {
  std::string out;
  Children(doc->children, mask, false, out);
  return out;
}

xmlNodePtr FirstChildElement(xmlNodePtr parent, std::string_view name) {
  if (parent == nullptr) return nullptr;
  for (xmlNodePtr c = parent->children; c != nullptr; c = c->next) {
    if (c->type == XML_ELEMENT_NODE && c->ns == nullptr && name == C(c->name)) return c;
  }
  return nullptr;
}

}  // namespace vanto::fuzz
