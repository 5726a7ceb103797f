// libxml2 failing at the boundary: this binary is linked with --wrap for each libxml2 call of the
// DOM backend that can fail, and while the countdown is armed the k-th such call gives its
// failure value (null, or -1) instead of calling libxml2. libxml2's own allocations are left
// alone: Debian's libxml2 2.9.14 does not survive those itself.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlreader.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>

#include "AllocRun.h"

namespace {
vanto::test::FailureCountdown g_calls;
}  // namespace

// __wrap_ and __real_ are the names that the linker's --wrap gives.
// NOLINTBEGIN(bugprone-reserved-identifier)
// A call that allocates: fails as a null result.
#define VANTO_WRAP_POINTER(result, name, params, args) \
  extern "C" result __real_##name params;              \
  extern "C" result __wrap_##name params {             \
    if (g_calls.ShouldFail(#name)) return nullptr;     \
    return __real_##name args;                         \
  }

VANTO_WRAP_POINTER(xmlParserCtxtPtr, xmlNewParserCtxt, (void), ())
VANTO_WRAP_POINTER(xmlDocPtr, xmlCtxtReadIO,
                   (xmlParserCtxtPtr c, xmlInputReadCallback r, xmlInputCloseCallback cl, void* ctx,
                    const char* u, const char* e, int o),
                   (c, r, cl, ctx, u, e, o))
VANTO_WRAP_POINTER(xmlDocPtr, xmlCtxtReadMemory,
                   (xmlParserCtxtPtr c, const char* buffer, int size, const char* u, const char* e,
                    int o),
                   (c, buffer, size, u, e, o))
VANTO_WRAP_POINTER(xmlDocPtr, xmlNewDoc, (const xmlChar* v), (v))
VANTO_WRAP_POINTER(xmlChar*, xmlStrdup, (const xmlChar* s), (s))
VANTO_WRAP_POINTER(xmlNodePtr, xmlNewDocNode,
                   (xmlDocPtr d, xmlNsPtr ns, const xmlChar* name, const xmlChar* content),
                   (d, ns, name, content))
VANTO_WRAP_POINTER(xmlNodePtr, xmlNewDocText, (const xmlDoc* d, const xmlChar* content),
                   (d, content))
VANTO_WRAP_POINTER(xmlNsPtr, xmlNewNs, (xmlNodePtr n, const xmlChar* href, const xmlChar* prefix),
                   (n, href, prefix))
VANTO_WRAP_POINTER(xmlChar*, xmlGetNsProp,
                   (const xmlNode* n, const xmlChar* name, const xmlChar* ns), (n, name, ns))
VANTO_WRAP_POINTER(xmlSaveCtxtPtr, xmlSaveToIO,
                   (xmlOutputWriteCallback w, xmlOutputCloseCallback c, void* ctx,
                    const char* encoding, int options),
                   (w, c, ctx, encoding, options))
VANTO_WRAP_POINTER(xmlTextReaderPtr, xmlReaderForFd,
                   (int fd, const char* url, const char* encoding, int options),
                   (fd, url, encoding, options))
VANTO_WRAP_POINTER(xmlXPathContextPtr, xmlXPathNewContext, (xmlDocPtr d), (d))
VANTO_WRAP_POINTER(xmlXPathObjectPtr, xmlXPathEvalExpression,
                   (const xmlChar* s, xmlXPathContextPtr c), (s, c))

extern "C" int __real_xmlXPathRegisterNs(xmlXPathContextPtr, const xmlChar*, const xmlChar*);
extern "C" int __wrap_xmlXPathRegisterNs(xmlXPathContextPtr c, const xmlChar* p, const xmlChar* u) {
  if (g_calls.ShouldFail("xmlXPathRegisterNs")) return -1;
  return __real_xmlXPathRegisterNs(c, p, u);
}

extern "C" long __real_xmlSaveDoc(xmlSaveCtxtPtr, xmlDocPtr);
extern "C" long __wrap_xmlSaveDoc(xmlSaveCtxtPtr c, xmlDocPtr d) {
  if (g_calls.ShouldFail("xmlSaveDoc")) return -1;
  return __real_xmlSaveDoc(c, d);
}

extern "C" int __real_xmlTextReaderRead(xmlTextReaderPtr);
extern "C" int __wrap_xmlTextReaderRead(xmlTextReaderPtr r) {
  if (g_calls.ShouldFail("xmlTextReaderRead")) return -1;
  return __real_xmlTextReaderRead(r);
}

// The qualified name of a prefixed element is looked up in the reader's dictionary, which can
// run out of memory: then the name is null.
VANTO_WRAP_POINTER(const xmlChar*, xmlTextReaderConstName, (xmlTextReaderPtr r), (r))

VANTO_WRAP_POINTER(xmlParserCtxtPtr, xmlCreateIOParserCtxt,
                   (xmlSAXHandlerPtr sax, void* user, xmlInputReadCallback read,
                    xmlInputCloseCallback close, void* io, xmlCharEncoding e),
                   (sax, user, read, close, io, e))

// A parse that fails without a word, as libxml2's own code does when memory runs out.
extern "C" int __real_xmlParseDocument(xmlParserCtxtPtr);
extern "C" int __wrap_xmlParseDocument(xmlParserCtxtPtr c) {
  if (g_calls.ShouldFail("xmlParseDocument")) return -1;
  return __real_xmlParseDocument(c);
}

// Closing frees the context in any case; the failure is in what it reports.
extern "C" int __real_xmlSaveClose(xmlSaveCtxtPtr);
extern "C" int __wrap_xmlSaveClose(xmlSaveCtxtPtr c) {
  const int closed = __real_xmlSaveClose(c);
  return g_calls.ShouldFail("xmlSaveClose") ? -1 : closed;
}

// NOLINTEND(bugprone-reserved-identifier)

namespace vanto::test {
namespace {

TEST(AllocationFailure, EveryLibXml2CallOfASettingsRunFailingEndsInSuccessOrOutOfMemory) {
  RunAllocationLoops(g_calls, 10000, "libxml2 boundary loop");
}

}  // namespace
}  // namespace vanto::test
