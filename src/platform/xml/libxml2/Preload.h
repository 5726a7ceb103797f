// The settings file read while the program starts (Dom.h's PreloadDocument): one parse on a
// thread of its own, taken by the Load of the same file if the file still holds the bytes that
// were parsed; otherwise Load parses again. It only ever reads. Pairs with Document.cpp, whose
// ParseFile it runs and whose Load takes it.
#pragma once

#include <filesystem>
#include <optional>

#include "Document.h"

namespace vanto::xml::libxml2 {

// The preloaded tree of file, where one was started for it, made a tree, and the file on disk
// still holds what it read; waits for the parse to end. At most once per preload.
std::optional<ParsedFile> TakePreloaded(const std::filesystem::path& file);

}  // namespace vanto::xml::libxml2
