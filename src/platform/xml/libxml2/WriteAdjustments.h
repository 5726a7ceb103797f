// Write adjustments: what the tree is made to hold while libxml2's writer writes it, and taken
// back afterwards, so that the written file reads back as the tree. Each is a scope, made only
// where the load saw the need (LoadPass.h notes it). Pairs with WriteAdjustments.cpp and with
// Document.cpp's Write, which makes them.
#pragma once

#include <libxml/tree.h>

#include <string>
#include <vector>

namespace vanto::xml::libxml2 {

// A namespace name that libxml2's writer would not write back as it reads.
bool NeedsEscapedNamespaceName(const xmlChar* name);

// libxml2 escapes attribute values but writes the name of an xmlns declaration as it holds it:
// a "<" in it (read from "&lt;") made a file that does not parse, and a tab or line end read from
// a character reference would come back as a space. While the tree is written, each such name is
// held with references for them. ("&" is held as "&#38;" already, and quotes are the writer's.)
class EscapedNamespaceNames {
 public:
  explicit EscapedNamespaceNames(xmlDocPtr doc);
  ~EscapedNamespaceNames() { Restore(); }
  EscapedNamespaceNames(const EscapedNamespaceNames&) = delete;
  EscapedNamespaceNames& operator=(const EscapedNamespaceNames&) = delete;

 private:
  struct Held {
    xmlNsPtr ns;
    const xmlChar* name;
  };
  void Escape(xmlNodePtr parent);
  void Restore();

  std::vector<Held> m_held;
};

// Each outermost xml:space="preserve" element gets an empty text node while the tree is written:
// libxml2 indents only inside elements that hold no text, and indentation there would count.
class PreserveMarkers {
 public:
  explicit PreserveMarkers(xmlDocPtr doc);
  ~PreserveMarkers() { Remove(); }
  PreserveMarkers(const PreserveMarkers&) = delete;
  PreserveMarkers& operator=(const PreserveMarkers&) = delete;

 private:
  void Mark(xmlNodePtr parent);
  void Remove();

  xmlDocPtr m_doc;
  std::vector<xmlNodePtr> m_markers;
};

// The declaration of a UTF-8 file that names no encoding, as libxml2 writes one: libxml2 itself
// would name the encoding that it is given, and without one it writes every character beyond
// ASCII as a reference.
std::string DeclarationWithoutEncoding(xmlDocPtr doc);

}  // namespace vanto::xml::libxml2
