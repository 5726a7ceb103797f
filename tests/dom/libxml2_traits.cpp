/*
 * Supplies the DOM tests with the libxml2 backend's traits, as one constant.
 */
#include "DomBackendTraits.h"

namespace vanto::xml::test {

const DomBackendTraits& Backend() {
  // Static, so the returned reference outlives the call; 8u << 20 is 8388608.
  static constexpr DomBackendTraits kLibXml2{
      .readsShiftJis = true,
      .indentsNestedElements = true,
      .declaresNewDocuments = true,
      .loadsUndeclaredPrefixes = true,
      .reportsForeignEncodings = true,
      .maxEntityText = 8u << 20,
  };
  return kLibXml2;
}

}  // namespace vanto::xml::test
