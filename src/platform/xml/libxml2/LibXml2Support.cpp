// The shared helpers of the libxml2 DOM backend (LibXml2Support.h): errors, set-up, the guard
// against external resources, xml:space on a node.
#include "LibXml2Support.h"

#include <cstdlib>
#include <mutex>
#include <string_view>

#include "DocumentArena.h"
#include "platform/posix/ErrnoStatus.h"
#include "platform/text/Utf.h"

namespace vanto::xml::libxml2 {

std::u16string Wide(std::string_view utf8) { return text::Utf8ToUtf16(utf8); }

std::u16string MessageOf(const xmlError* error, std::u16string_view fallback) {
  if (error == nullptr || error->message == nullptr) return std::u16string(fallback);
  std::string_view message = error->message;
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
    message.remove_suffix(1);
  }
  return Wide(message);
}

void ThrowOutOfMemory() { throw CStatusError(kOutOfMemory, {}); }

void ThrowIo(int error) { throw ErrnoError(error, ErrorKind::Io); }

void SilentError(void*, xmlErrorPtr) {}

namespace {
xmlParserInputPtr RefuseExternal(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }
}  // namespace

ExternalResourcesRefused::ExternalResourcesRefused() : m_previous(xmlGetExternalEntityLoader()) {
  xmlSetExternalEntityLoader(RefuseExternal);
}
ExternalResourcesRefused::~ExternalResourcesRefused() { xmlSetExternalEntityLoader(m_previous); }

bool PlainMode() {
  static const bool plain = [] {
    const char* value = std::getenv("VANTO_LIBXML2_PLAIN");
    return value != nullptr && std::string_view(value) == "1";
  }();
  return plain;
}

void InitLibXml2() {
  static std::once_flag once;
  std::call_once(once, [] {
    InstallArenaAllocator();
    xmlInitParser();
    // Windows writes "Shift_JIS" on files that hold code page 932 (NEC and IBM rows, a plain
    // backslash and tilde); read and write them with that table so that every character stays.
    if (xmlCharEncodingHandlerPtr cp932 = xmlFindCharEncodingHandler("CP932")) {
      xmlCharEncCloseFunc(cp932);
      xmlAddEncodingAlias("CP932", "SHIFT_JIS");
    }
  });
  xmlSetStructuredErrorFunc(nullptr, SilentError);
}

SpaceRule SpaceRuleOfElement(xmlNodePtr e) {
  if (e->properties == nullptr) return SpaceRule::Inherited;
  if (xmlHasNsProp(e, BAD_CAST "space", XML_XML_NAMESPACE) == nullptr) return SpaceRule::Inherited;
  // The attribute is there: no value for it means memory ran out.
  XmlString space(xmlGetNsProp(e, BAD_CAST "space", XML_XML_NAMESPACE));
  if (!space) ThrowOutOfMemory();
  return SpaceRuleOf<char>(View(space.get()));
}

bool InPreservedScope(xmlNodePtr node) {
  for (xmlNodePtr n = node; n != nullptr; n = n->parent) {
    if (n->type == XML_DOCUMENT_NODE) break;
    if (n->type != XML_ELEMENT_NODE) continue;
    const SpaceRule rule = SpaceRuleOfElement(n);
    if (rule != SpaceRule::Inherited) return PreservesSpace(rule, false);
  }
  return false;
}

void LinkLastChild(xmlNodePtr parent, xmlNodePtr child) {
  child->parent = parent;
  child->next = nullptr;
  child->prev = parent->last;
  if (parent->last != nullptr) {
    parent->last->next = child;
  } else {
    parent->children = child;
  }
  parent->last = child;
}

}  // namespace vanto::xml::libxml2
