// The text rule: the text inside a node as MSXML's text gives it, which GetText gives and both
// read-backs of a written file compare. Text, CDATA and the replacement text of entity
// references joined in document order, text of white space alone left out where it does not
// count (WhiteSpace.h), then white space trimmed at both ends but never cut from CDATA content;
// entity references bounded. Pairs with Tree.cpp (GetText) and ReadBackTargets.cpp (the readers).
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace vanto::xml::libxml2 {

// Entity references may expand to at most this much text in one GetText, so that a small file
// with nested entities cannot make a reader build gigabytes.
inline constexpr std::size_t kMaxEntityText = 8u << 20;
inline constexpr int kMaxEntityDepth = 40;

class TextCollector {
 public:
  // preserved: whether white space counts where the text is gathered.
  explicit TextCollector(bool preserved) : m_trim(!preserved), m_preserved(preserved) {}
  TextCollector(const TextCollector&) = delete;
  TextCollector& operator=(const TextCollector&) = delete;

  // The nodes of a tree, from these.
  void Children(xmlNodePtr first, int entityDepth);
  void Node(xmlNodePtr n, int entityDepth);

  // What a reader that follows the file node by node gives: text that counts where it stands,
  // CDATA content, and entity references where white space counts as preserved says.
  void AddText(std::string_view text) { m_text.append(text); }
  void AddCdata(std::string_view text);
  void AddReference(xmlNodePtr ref, bool preserved);

  // The text gathered, trimmed unless white space counts where it was gathered.
  std::string Take();

 private:
  void Reference(xmlNodePtr ref, int entityDepth);
  void Add(const xmlChar* content, int entityDepth);

  const bool m_trim;
  bool m_preserved;
  std::string m_text;
  std::size_t m_fromEntities = 0;
  std::size_t m_cdataBegin = std::string::npos;
  std::size_t m_cdataEnd = 0;
};

}  // namespace vanto::xml::libxml2
