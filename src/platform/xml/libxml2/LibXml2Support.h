// What every file of the libxml2 DOM backend shares: owners for libxml2's objects, the casts
// between its xmlChar and char, its errors turned into CStatusError, the one-time set-up, the
// guard that keeps external resources out, and xml:space read from a node. Pairs with
// LibXml2Support.cpp; the platform-free rules themselves are in ../WhiteSpace.h.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/StatusError.h"
#include "platform/xml/WhiteSpace.h"

namespace vanto::xml::libxml2 {

struct XmlCharFree {
  void operator()(xmlChar* p) const { xmlFree(p); }
};
struct DocFree {
  void operator()(xmlDoc* p) const { xmlFreeDoc(p); }
};
struct ParserCtxtFree {
  void operator()(xmlParserCtxt* p) const { xmlFreeParserCtxt(p); }
};
struct NodeFree {
  void operator()(xmlNode* p) const { xmlFreeNode(p); }
};

using XmlString = std::unique_ptr<xmlChar, XmlCharFree>;
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;
using ParserPtr = std::unique_ptr<xmlParserCtxt, ParserCtxtFree>;

inline const xmlChar* X(const std::string& s) {
  return reinterpret_cast<const xmlChar*>(s.c_str());
}
inline const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }
inline std::string_view View(const xmlChar* s) { return s != nullptr ? C(s) : std::string_view(); }

std::u16string Wide(std::string_view utf8);

// libxml2's own message for an error, without its trailing line end.
std::u16string MessageOf(const xmlError* error, std::u16string_view fallback);

// libxml2 has no text of its own for this; the message gives the program's.
[[noreturn]] void ThrowOutOfMemory();
// A system call on the file that the DOM writes or reads back failed: ErrorKind::Io.
[[noreturn]] void ThrowIo(int error);

void SilentError(void*, xmlErrorPtr);

// Sets libxml2 up once per process, and this thread's errors to be reported, never printed.
void InitLibXml2();

// True where the environment sets VANTO_LIBXML2_PLAIN=1: no parse ahead, no document arena and
// no read-back beside the write, so that a fault can be bisected to that machinery or away from
// it (README.md in this folder). The same results either way, only slower.
bool PlainMode();

// External entities and DTDs never reach the disk or the network: the settings file is read
// through the descriptor that the load opened, and while it is parsed every other resource is
// refused.
class ExternalResourcesRefused {
 public:
  ExternalResourcesRefused();
  ~ExternalResourcesRefused();
  ExternalResourcesRefused(const ExternalResourcesRefused&) = delete;
  ExternalResourcesRefused& operator=(const ExternalResourcesRefused&) = delete;

 private:
  xmlExternalEntityLoader m_previous;
};

// What element e's own xml:space says (memory running out while its value is read raises).
SpaceRule SpaceRuleOfElement(xmlNodePtr e);
// Whether white space counts where node is: the nearest xml:space that decides, from the node up.
bool InPreservedScope(xmlNodePtr node);

// Links child as parent's last child. xmlAddChild would merge a text child into a text node
// before it and free it, which leaves the caller's reference dangling.
void LinkLastChild(xmlNodePtr parent, xmlNodePtr child);

}  // namespace vanto::xml::libxml2
