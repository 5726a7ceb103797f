// Write adjustments (WriteAdjustments.h): escaped namespace names, markers in preserved
// elements, the declaration of a file that named no encoding.
#include "WriteAdjustments.h"

#include <memory>
#include <optional>

#include "LibXml2Support.h"

namespace vanto::xml::libxml2 {

// The four characters tested here are the ones Escaped() replaces, so a change to either list must
// be made in both. The name must not be null.
bool NeedsEscapedNamespaceName(const xmlChar* name) {
  for (const xmlChar* p = name; *p != 0; ++p) {
    if (*p == '<' || *p == '\t' || *p == '\n' || *p == '\r') return true;
  }
  return false;
}

namespace {

// Gives nullopt when nothing needed replacing, so the caller leaves that name alone. A name of a,
// "<", b, tab becomes "a&lt;b&#9;".
std::optional<std::string> Escaped(const xmlChar* name) {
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
        // Goes on with the for loop, past the line that sets changed.
        continue;
    }
    changed = true;
  }
  if (!changed) return std::nullopt;
  return text;
}

}  // namespace

EscapedNamespaceNames::EscapedNamespaceNames(xmlDocPtr doc) {
  try {
    Escape(reinterpret_cast<xmlNodePtr>(doc));
  } catch (...) {
    // A constructor that throws gets no destructor call, so names already swapped must be put back
    // here.
    Restore();
    throw;
  }
}

void EscapedNamespaceNames::Escape(xmlNodePtr parent) {
  for (xmlNodePtr c = parent->children; c != nullptr; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    for (xmlNsPtr ns = c->nsDef; ns != nullptr; ns = ns->next) {
      if (ns->href == nullptr) continue;
      const auto escaped = Escaped(ns->href);
      if (!escaped) continue;
      XmlString copy(xmlStrdup(X(*escaped)));
      if (!copy) ThrowOutOfMemory();
      // Recorded before the swap: if push_back throws, the tree still has its own name and copy
      // frees the duplicate.
      m_held.push_back({ns, ns->href});
      ns->href = copy.release();
    }
    Escape(c);
  }
}

void EscapedNamespaceNames::Restore() {
  for (const Held& held : m_held) {
    // Frees the escaped duplicate, then hands the declaration its original pointer back.
    xmlFree(const_cast<xmlChar*>(held.ns->href));
    held.ns->href = held.name;
  }
  m_held.clear();
}

PreserveMarkers::PreserveMarkers(xmlDocPtr doc) : m_doc(doc) {
  try {
    Mark(reinterpret_cast<xmlNodePtr>(doc));
  } catch (...) {
    Remove();
    throw;
  }
}

void PreserveMarkers::Mark(xmlNodePtr parent) {
  for (xmlNodePtr c = parent->children; c != nullptr; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (!PreservesSpace(SpaceRuleOfElement(c), false)) {
      // Descends only through elements that do not preserve space, so nothing inside a marked
      // element is visited.
      Mark(c);
    } else if (c->children != nullptr) {
      std::unique_ptr<xmlNode, NodeFree> marker(xmlNewDocText(m_doc, BAD_CAST ""));
      if (!marker) ThrowOutOfMemory();
      // Noted while the unique_ptr still owns the node, so a throwing push_back leaks nothing.
      m_markers.push_back(marker.get());
      LinkLastChild(c, marker.release());
    }
  }
}

void PreserveMarkers::Remove() {
  for (xmlNodePtr marker : m_markers) {
    // xmlFreeNode does not unlink, so without this the parent would keep a pointer to freed
    // memory.
    xmlUnlinkNode(marker);
    xmlFreeNode(marker);
  }
  m_markers.clear();
}

std::string DeclarationWithoutEncoding(xmlDocPtr doc) {
  std::string declaration = "<?xml version=\"";
  declaration += doc->version != nullptr ? C(doc->version) : "1.0";
  declaration += '"';
  // Other values of standalone, such as libxml2's -1 for none given, add nothing.
  if (doc->standalone == 0) declaration += " standalone=\"no\"";
  if (doc->standalone == 1) declaration += " standalone=\"yes\"";
  return declaration + "?>\n";
}

}  // namespace vanto::xml::libxml2
