// White space as the DOM of Dom.h treats it, written once for every backend and every reader of
// a written file: XML's four blank characters, what an element's xml:space says, and the rule
// that a text of white space alone counts only where xml:space="preserve" holds (it is dropped on
// load otherwise, and never the blanks that begin or end a longer text). Platform-free: no
// parser's header; pairs with TargetPath.h, which finds the elements whose text a reader checks.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace vanto::xml {

template <typename Char>
constexpr bool IsXmlBlank(Char c) {
  return c == Char(' ') || c == Char('\t') || c == Char('\n') || c == Char('\r');
}

// True for the empty text too.
template <typename Char>
constexpr bool IsBlankText(std::basic_string_view<Char> text) {
  for (const Char c : text) {
    if (!IsXmlBlank(c)) return false;
  }
  return true;
}

// What an element's xml:space attribute says about the white space inside it.
enum class SpaceRule {
  Inherited,  // no attribute, or a value that XML does not define: as around the element
  Preserve,   // "preserve"
  Default,    // "default": the DOM's own handling again, below a preserving ancestor too
};

// The rule of an attribute value, or of none (nullopt: no attribute).
template <typename Char>
constexpr SpaceRule SpaceRuleOf(std::optional<std::basic_string_view<Char>> value) {
  const auto is = [&](std::string_view word) {
    if (value->size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if ((*value)[i] != Char(word[i])) return false;
    }
    return true;
  };
  if (!value) return SpaceRule::Inherited;
  if (is("preserve")) return SpaceRule::Preserve;
  if (is("default")) return SpaceRule::Default;
  return SpaceRule::Inherited;
}

// Whether white space counts inside an element of that rule, given whether it counts around it.
constexpr bool PreservesSpace(SpaceRule rule, bool inherited) {
  return rule == SpaceRule::Preserve || (rule == SpaceRule::Inherited && inherited);
}

// Whether a text node of the file is one of the tree's (whether its text counts): white space
// alone counts only where it is preserved.
template <typename Char>
constexpr bool TextCounts(std::basic_string_view<Char> text, bool preserved) {
  return preserved || !IsBlankText(text);
}

// The xml:space scopes of the open elements, for a reader of element start and end events. The
// document itself preserves nothing.
class SpaceScopes {
 public:
  void Enter(SpaceRule rule) { m_preserved.push_back(PreservesSpace(rule, Preserved())); }
  void Leave() {
    if (m_preserved.size() > 1) m_preserved.pop_back();
  }
  // Inside the innermost open element.
  bool Preserved() const { return m_preserved.back(); }

 private:
  std::vector<bool> m_preserved{false};
};

}  // namespace vanto::xml
