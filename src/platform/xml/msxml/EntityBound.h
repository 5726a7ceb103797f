// A bound on what an element's text becomes once its entity references are expanded, worked out
// from the markup alone, so that a file whose entities nest into gigabytes of text ("billion
// laughs") is refused before the DOM expands them: MSXML, and Wine's in particular, expands them
// in full when the text is asked for.
#pragma once

#include <cstddef>
#include <string_view>

namespace vanto::xml {

// True when markup (a node's xml) refers to no entity beyond the five predefined ones and
// character references, so that its text is no longer than the markup.
bool HasNoEntityReference(std::u16string_view markup);

// An upper bound on the length of the text of markup, expanding the general entities that the
// internal subset of the document declares (document: the whole document's markup, whose
// <!DOCTYPE ...> is read); any result above limit is limit + 1. A reference to an entity that it
// does not declare counts as its own length: the DOM has nothing to expand it to, as external
// declarations are never read.
std::size_t ExpandedTextBound(std::u16string_view markup, std::u16string_view document,
                              std::size_t limit);

}  // namespace vanto::xml
