// The streaming read-back of a written file (SaxReadBack.h).
#include "SaxReadBack.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>

#include "LibXml2Support.h"

namespace vanto::xml::libxml2 {

std::optional<bool> SaxReadBack::Run(int fd, WrittenSoFar* progress, std::u16string& reason) {
  xmlSAXHandler sax{};
  sax.internalSubset = Doctype;
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = Started;
  sax.endElementNs = Ended;
  sax.characters = Characters;
  sax.ignorableWhitespace = Characters;
  sax.cdataBlock = Cdata;
  sax.comment = Comment;
  sax.processingInstruction = Instruction;
  sax.serror = Reported;
  m_fd = fd;
  m_progress = progress;
  const ExternalResourcesRefused refused;
  ParserPtr parser(
      xmlCreateIOParserCtxt(&sax, this, ReadFd, nullptr, this, XML_CHAR_ENCODING_NONE));
  if (!parser) ThrowOutOfMemory();
  m_parser = parser.get();
  xmlCtxtUseOptions(parser.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  xmlResetLastError();
  const int parsed = xmlParseDocument(parser.get());
  if (m_outOfMemory) ThrowOutOfMemory();
  // The file could not be read: the file system's verdict, not the file's.
  if (m_readError != 0) ThrowIo(m_readError);
  if (m_sawDoctype) return std::nullopt;
  // The converters report to libxml2's global error, not to the parser's handler.
  if (const xmlError* error = xmlGetLastError(); error != nullptr) m_error.Note(error);
  if (parsed != 0 || !parser->wellFormed || m_error.fatal) {
    // A parse that fails with no error told ran out of memory: no verdict on the file.
    if (m_error.code == XML_ERR_OK || m_error.code == XML_ERR_NO_MEMORY) ThrowOutOfMemory();
    reason = u"The written file does not parse";
    if (!m_error.message.empty()) reason += u": " + m_error.message;
    return false;
  }
  return m_texts.Judge(reason);
}

int SaxReadBack::ReadFd(void* context, char* buffer, int length) {
  SaxReadBack& r = Of(context);
  auto wanted = static_cast<std::size_t>(length);
  if (r.m_progress != nullptr) {
    wanted = std::min(wanted, r.m_progress->WaitBeyond(r.m_offset));
    if (wanted == 0) return 0;
  }
  for (;;) {
    const ssize_t n = ::pread(r.m_fd, buffer, wanted, r.m_offset);
    if (n >= 0) {
      r.m_offset += n;
      return static_cast<int>(n);
    }
    if (errno != EINTR) {
      r.m_readError = errno;
      return -1;
    }
  }
}

void SaxReadBack::Started(void* context, const xmlChar* localname, const xmlChar* prefix,
                          const xmlChar* uri, int, const xmlChar**, int attributeCount, int,
                          const xmlChar** attributes) {
  Of(context).Guarded(
      [&](SaxReadBack& r) { r.Start(localname, prefix, uri, attributeCount, attributes); });
}
void SaxReadBack::Ended(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  Of(context).Guarded([](SaxReadBack& r) { r.End(); });
}
void SaxReadBack::Characters(void* context, const xmlChar* text, int length) {
  Of(context).Guarded([&](SaxReadBack& r) {
    if (r.m_texts.Gathering()) r.m_pending.append(C(text), static_cast<std::size_t>(length));
  });
}
void SaxReadBack::Cdata(void* context, const xmlChar* text, int length) {
  Of(context).Guarded([&](SaxReadBack& r) {
    r.Flush();
    if (r.m_texts.Gathering()) r.m_texts.AddCdata({C(text), static_cast<std::size_t>(length)});
  });
}
void SaxReadBack::Doctype(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  SaxReadBack& r = Of(context);
  r.m_sawDoctype = true;
  xmlStopParser(r.m_parser);
}
void SaxReadBack::Comment(void* context, const xmlChar*) {
  Of(context).Guarded([](SaxReadBack& r) { r.Flush(); });
}
void SaxReadBack::Instruction(void* context, const xmlChar*, const xmlChar*) {
  Of(context).Guarded([](SaxReadBack& r) { r.Flush(); });
}
void SaxReadBack::Reported(void* context, xmlErrorPtr error) {
  SaxReadBack& r = Of(context);
  if (error == nullptr) return;
  if (error->code == XML_ERR_NO_MEMORY) r.m_outOfMemory = true;
  r.m_error.Note(error);
}

namespace {

// xml:space of an element from its attributes: five pointers for each (name, prefix, namespace,
// value, the value's end).
SpaceRule SpaceRuleOfAttributes(int attributeCount, const xmlChar** attributes) {
  for (const xmlChar** a = attributes; a != attributes + 5L * attributeCount; a += 5) {
    if (a[2] != nullptr && xmlStrEqual(a[0], BAD_CAST "space") &&
        xmlStrEqual(a[2], XML_XML_NAMESPACE)) {
      return SpaceRuleOf<char>(std::string_view(C(a[3]), static_cast<std::size_t>(a[4] - a[3])));
    }
  }
  return SpaceRule::Inherited;
}

}  // namespace

void SaxReadBack::Start(const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                        int attributeCount, const xmlChar** attributes) {
  Flush();
  m_space.Enter(SpaceRuleOfAttributes(attributeCount, attributes));
  // A prefix that no declaration binds leaves the element in no namespace, named "p:name" as
  // written: the name that the DOM's tree and its lookups give it.
  std::string_view name = View(localname);
  if (prefix != nullptr && uri == nullptr) {
    m_name.assign(C(prefix)).append(":").append(name);
    name = m_name;
  }
  m_texts.Start(name, uri != nullptr, m_space.Preserved());
}

void SaxReadBack::End() {
  Flush();
  m_texts.End();
  m_space.Leave();
}

// A text node ends where any other node begins or its element ends. Inside a target it is
// gathered where it counts (WhiteSpace.h), as Load keeps it.
void SaxReadBack::Flush() {
  if (m_pending.empty()) return;
  if (m_texts.Gathering() && TextCounts(std::string_view(m_pending), m_space.Preserved())) {
    m_texts.AddText(m_pending);
  }
  m_pending.clear();
}

}  // namespace vanto::xml::libxml2
