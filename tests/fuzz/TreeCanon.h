// A canonical text of a libxml2 tree for comparing two trees by content: elements, namespaces,
// attributes, text, CDATA, comments, processing instructions, entity references and the internal
// DTD, text of white space alone aside outside xml:space="preserve" (by a white-space rule of
// its own, not the backend's). libxml2's C14N refuses entity references and leaves the DTD
// out, so the walk is our own.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

namespace vanto::fuzz {

struct DocFree {
  void operator()(xmlDoc* p) const { xmlFreeDoc(p); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

// Parses a settings file apart from the libxml2 DOM: libxml2's defaults (all text kept, no
// entity substitution) with no network and no external resources, none of the backend's load
// options or hooks. Null when it is not well formed or has no root element.
DocPtr ParseSettings(std::string_view bytes);

// What the walk leaves out: elements skipped whole, and elements whose content is skipped
// (their name, namespaces and attributes still count).
struct Mask {
  std::unordered_set<const xmlNode*> skipped;
  std::unordered_set<const xmlNode*> contentSkipped;
};

std::string Canonical(const xmlDoc* doc, const Mask& mask);

// The first child element named name in no namespace, as the program's lookups take it; null
// when there is none.
xmlNodePtr FirstChildElement(xmlNodePtr parent, std::string_view name);

}  // namespace vanto::fuzz
