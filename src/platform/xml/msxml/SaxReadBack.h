// The read-back of a written file through MSXML 3.0's SAX reader, which builds no second tree.
// It follows the targets' paths (TargetPath.h, as the libxml2 reader does) and gathers their
// text by the rule of MSXML's text property for the plain files that settings files are: the
// text between two pieces of markup, left out where it is white space alone, joined, then
// trimmed at both ends. Where that rule does not cover the file (a DTD, CDATA, an entity
// reference other than the predefined ones, xml:space) or the parse reports any error, it gives
// nothing, and the caller reads the file back into a document as before.
#pragma once

#include <objidl.h>

#include <optional>
#include <string>
#include <vector>

namespace vanto::xml {

// The text of each path, in order (nullopt: the file has no such element); nothing where the
// file is not plain or does not parse. The stream is read from where it stands.
std::optional<std::vector<std::optional<std::u16string>>> ReadTargetTexts(
    IStream* stream, const std::vector<std::u16string>& paths);

}  // namespace vanto::xml
