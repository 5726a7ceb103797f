// What the DOM suite may expect of MSXML 3.0: Windows' own, or Wine's (which is built on
// libxml2 and knows fewer encodings).
#include "DomBackendTraits.h"
#include "WineSupport.h"

namespace vanto::xml::test {

const DomBackendTraits& Backend() {
  static const DomBackendTraits kMsxml{
      // Windows' MSXML reads Shift_JIS; Wine's has no decoder for it.
      .readsShiftJis = !vanto::test::UnderWine(),
      .indentsNestedElements = false,  // MSXML's own output is kept
      .declaresNewDocuments = false,   // MSXML writes no declaration that the tree lacks
      // Windows' MSXML refuses a prefix declared nowhere as malformed (Wine's: see CMakeLists.txt).
      .loadsUndeclaredPrefixes = false,
      // Under Wine the backend converts the encodings that Wine's MSXML cannot read itself.
      .reportsForeignEncodings = vanto::test::UnderWine(),
      .maxEntityText = 8u << 20,
  };
  return kMsxml;
}

}  // namespace vanto::xml::test
