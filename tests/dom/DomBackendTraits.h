// What the DOM conformance suite may expect of the backend it runs against, where backends
// legitimately differ. Each backend's test build links one definition of Backend().
#pragma once

#include <cstddef>

namespace vanto::xml::test {

struct DomBackendTraits {
  // Reads and writes files labelled Shift_JIS (Wine's MSXML has no decoder for it).
  bool readsShiftJis;
  // Writes nested elements indented, for people who edit the file by hand.
  bool indentsNestedElements;
  // Writes a new document with an XML declaration.
  bool declaresNewDocuments;
  // Loads an element whose prefix is declared nowhere (libxml2 calls that a namespace error,
  // not a fatal one, and keeps "p:Name" as the element's name in no namespace); MSXML refuses
  // the file as malformed.
  bool loadsUndeclaredPrefixes;
  // Load tells a file in an encoding that the game's MSXML under Wine cannot read
  // (LoadedForeignEncoding) from any other file that loads.
  bool reportsForeignEncodings;
  // The most text that the entity references inside one node may give GetText before it refuses.
  std::size_t maxEntityText;
};

const DomBackendTraits& Backend();

}  // namespace vanto::xml::test
