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
  // The most text that the entity references inside one node may give GetText before it refuses.
  std::size_t maxEntityText;
};

const DomBackendTraits& Backend();

}  // namespace vanto::xml::test
