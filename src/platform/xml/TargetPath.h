// The elements whose text a read-back of a written file checks, found as the settings document's
// lookups find them: a target is a path "Property/A/B" of names from the root element down, each
// step the first child element of that name in no namespace. A name is compared with the
// element's qualified name as written: "p:A", with a prefix that no declaration binds, is an
// element of that name in no namespace, never "A". Platform-free, for any character type: a
// reader gives each element's start and end, and TargetPaths says which targets it enters and
// leaves. Pairs with WhiteSpace.h (what text of those elements counts).
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vanto::xml {

// The names of a path, split at its slashes ("" gives none, "A//B" an empty name between).
template <typename Char>
std::vector<std::basic_string<Char>> SplitTargetPath(std::basic_string_view<Char> path) {
  std::vector<std::basic_string<Char>> names;
  if (path.empty()) return names;
  for (std::size_t start = 0;;) {
    const std::size_t slash = path.find(Char('/'), start);
    names.emplace_back(path.substr(start, slash - start));
    if (slash == std::basic_string_view<Char>::npos) break;
    start = slash + 1;
  }
  return names;
}

template <typename Char>
class BasicTargetPaths {
 public:
  using String = std::basic_string<Char>;
  using View = std::basic_string_view<Char>;

  explicit BasicTargetPaths(const std::vector<String>& paths) {
    m_steps.reserve(paths.size());
    for (const String& path : paths) m_steps.push_back(SplitTargetPath<Char>(path));
    Frame document;
    for (std::size_t i = 0; i < m_steps.size(); ++i) document.candidates.push_back(i);
    m_open.push_back(std::move(document));
  }

  // An element starts. The targets that it is (the indices of equal paths; empty for most).
  const std::vector<std::size_t>& Start(View qualifiedName, bool inNamespace) {
    static const std::vector<std::size_t> kNone;
    if (m_offPath > 0 || inNamespace) {
      ++m_offPath;
      return kNone;
    }
    Frame& parent = m_open.back();
    const std::size_t depth = m_open.size() - 1;
    Frame element;
    for (const std::size_t t : parent.candidates) {
      if (m_steps[t].size() > depth && m_steps[t][depth] == qualifiedName) {
        element.candidates.push_back(t);
      }
    }
    // Off every path, or a later sibling of the same name: nothing below it counts.
    if (element.candidates.empty() || std::find(parent.childNames.begin(), parent.childNames.end(),
                                                qualifiedName) != parent.childNames.end()) {
      ++m_offPath;
      return kNone;
    }
    parent.childNames.emplace_back(qualifiedName);
    for (const std::size_t t : element.candidates) {
      if (m_steps[t].size() == depth + 1) element.entered.push_back(t);
    }
    m_open.push_back(std::move(element));
    return m_open.back().entered;
  }

  // The element that started last and has not ended, ends. The targets that it was.
  std::vector<std::size_t> End() {
    if (m_offPath > 0) {
      --m_offPath;
      return {};
    }
    if (m_open.size() < 2) return {};
    std::vector<std::size_t> left = std::move(m_open.back().entered);
    m_open.pop_back();
    return left;
  }

 private:
  // An open element on the way to a target: the targets whose path it begins, the names of its
  // children so far that lie on such a path, and the targets that it is.
  struct Frame {
    std::vector<std::size_t> candidates;
    std::vector<String> childNames;
    std::vector<std::size_t> entered;
  };

  std::vector<std::vector<String>> m_steps;
  std::vector<Frame> m_open;  // the document first
  std::size_t m_offPath = 0;  // how deep inside an element that no path follows
};

using TargetPaths = BasicTargetPaths<char>;

}  // namespace vanto::xml
