// The digest of what an encoding could lose from a tree: names, attributes, text, CDATA,
// comments, processing instructions and entity references in document order, text that is white
// space alone aside (the DOM drops it on load, the writer adds it as indentation). The same for
// the DOM's tree (Document.cpp, before the write) and for the nodes that the node reader of the
// written file gives one by one (ReadBack.cpp). Pairs with ContentDigest.cpp.
#pragma once

#include <libxml/tree.h>

#include <cstdint>
#include <string_view>

#include "platform/file/BytesDigest.h"

namespace vanto::xml::libxml2 {

class ContentDigest {
 public:
  void Tree(xmlNodePtr parent);
  void Start(xmlNodePtr element);
  void End() { Mix('>'); }
  void Leaf(xmlNodePtr n);
  std::uint64_t Value() const { return m_hash.Value(); }

 private:
  void Name(xmlNsPtr ns, const xmlChar* name);
  void Mix(const xmlChar* text);
  void Mix(char c) { m_hash.Add(static_cast<unsigned char>(c)); }

  file::Fnv1a64 m_hash;
};

// Encodings whose converters hold every character: what is written in them needs no digest.
bool HoldsEveryCharacter(std::string_view encoding);

}  // namespace vanto::xml::libxml2
