// The digest of a tree's content (ContentDigest.h).
#include "ContentDigest.h"

#include <cctype>
#include <string>

#include "LibXml2Support.h"
#include "platform/xml/WhiteSpace.h"

namespace vanto::xml::libxml2 {

// Walks depth first without mixing in parent itself. Start and End bracket each element's
// children, so a b inside a hashes differently from a b after it.
void ContentDigest::Tree(xmlNodePtr parent) {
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

// Attributes are mixed in list order, so the same attributes in another order give another value.
void ContentDigest::Start(xmlNodePtr element) {
  Mix('<');
  Name(element->ns, element->name);
  for (xmlAttrPtr a = element->properties; a != nullptr; a = a->next) {
    Mix('@');
    Name(a->ns, a->name);
    for (xmlNodePtr c = a->children; c != nullptr; c = c->next) Leaf(c);
  }
}

// The leading character keeps node kinds apart: a comment and a CDATA section with equal content
// hash differently.
void ContentDigest::Leaf(xmlNodePtr n) {
  switch (n->type) {
    case XML_TEXT_NODE:
      if (IsBlankText(View(n->content))) return;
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

// Mixes the prefix as written, not the namespace URI.
void ContentDigest::Name(xmlNsPtr ns, const xmlChar* name) {
  if (ns != nullptr && ns->prefix != nullptr) Mix(ns->prefix);
  Mix(':');
  Mix(name);
}

void ContentDigest::Mix(const xmlChar* text) {
  if (text != nullptr) {
    for (; *text != 0; ++text) Mix(static_cast<char>(*text));
  }
  // The terminator marks where a string ends; without it, "ab" then "c" would hash like "a" then
  // "bc". A null string counts as an empty one.
  Mix('\0');
}

// Compares without case, and "utf-16le" matches by its beginning. An empty name counts as true.
bool HoldsEveryCharacter(std::string_view encoding) {
  std::string upper(encoding);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper.empty() || upper == "UTF-8" || upper == "UTF8" || upper.starts_with("UTF-16") ||
         upper.starts_with("UTF16");
}

}  // namespace vanto::xml::libxml2
