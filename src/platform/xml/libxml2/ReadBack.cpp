// The node reader of a written file (ReadBack.h).
#include "ReadBack.h"

#include <libxml/xmlreader.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "LibXml2Support.h"

namespace vanto::xml::libxml2 {

namespace {
struct TextReaderFree {
  void operator()(xmlTextReader* p) const { xmlFreeTextReader(p); }
};
}  // namespace

bool ReadBack::Run(int fd, std::u16string& reason) {
  if (::lseek(fd, 0, SEEK_SET) < 0) ThrowIo(errno);
  const ExternalResourcesRefused refused;
  std::unique_ptr<xmlTextReader, TextReaderFree> reader(xmlReaderForFd(
      fd, "written.xml", nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!reader) ThrowOutOfMemory();
  FirstError parseError;
  xmlTextReaderSetStructuredErrorHandler(
      reader.get(),
      [](void* context, xmlErrorPtr error) {
        if (error != nullptr) static_cast<FirstError*>(context)->Note(error);
      },
      &parseError);
  xmlResetLastError();
  int read = 0;
  while ((read = xmlTextReaderRead(reader.get())) == 1) Step(reader.get());
  // The converters report to libxml2's global error, not to the reader's handler.
  if (const xmlError* error = xmlGetLastError(); error != nullptr) parseError.Note(error);
  if (read < 0 || parseError.fatal) {
    // A reader that fails with no error told, or for memory, ran out of memory: that is no
    // verdict on the file.
    if (parseError.code == XML_ERR_OK || parseError.code == XML_ERR_NO_MEMORY) {
      ThrowOutOfMemory();
    }
    reason = u"The written file does not parse";
    if (!parseError.message.empty()) reason += u": " + parseError.message;
    return false;
  }
  if (m_expectedDigest && *m_expectedDigest != m_digest.Value()) {
    reason = u"The written file does not hold all the characters of the document.";
    return false;
  }
  return m_texts.Judge(reason);
}

void ReadBack::Step(xmlTextReaderPtr reader) {
  const int type = xmlTextReaderNodeType(reader);
  if (type == XML_READER_TYPE_END_ELEMENT) {
    m_digest.End();
    m_texts.End();
    m_space.Leave();
    return;
  }
  const xmlNodePtr node = xmlTextReaderCurrentNode(reader);
  if (node == nullptr) {
    // An element must be followed, or its end would close another.
    if (type != XML_READER_TYPE_ELEMENT) return;
    throw CStatusError(kFail, u"The reader of the written file gave an element without a node.");
  }
  switch (type) {
    case XML_READER_TYPE_ELEMENT: {
      // The qualified name, as the lookups compare it; a prefixed one is looked up in the
      // reader's dictionary, which gives none when memory runs out.
      const xmlChar* name = xmlTextReaderConstName(reader);
      if (name == nullptr) ThrowOutOfMemory();
      const SpaceRule rule = SpaceRuleOfElement(node);
      m_texts.Start(View(name), node->ns != nullptr, PreservesSpace(rule, m_space.Preserved()));
      m_digest.Start(node);
      if (xmlTextReaderIsEmptyElement(reader)) {
        m_digest.End();
        m_texts.End();
      } else {
        m_space.Enter(rule);
      }
      break;
    }
    case XML_READER_TYPE_TEXT:
    case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
    case XML_READER_TYPE_WHITESPACE:
      // The reader calls white space significant wherever no xml:space says otherwise; the rule
      // of what counts is WhiteSpace.h's, as for Load.
      m_digest.Leaf(node);
      if (m_texts.Gathering() && TextCounts(View(node->content), m_space.Preserved())) {
        m_texts.AddText(View(node->content));
      }
      break;
    case XML_READER_TYPE_CDATA:
      m_digest.Leaf(node);
      if (m_texts.Gathering()) m_texts.AddCdata(View(node->content));
      break;
    case XML_READER_TYPE_ENTITY_REFERENCE:
      m_digest.Leaf(node);
      if (m_texts.Gathering()) m_texts.AddReference(node, m_space.Preserved());
      break;
    case XML_READER_TYPE_COMMENT:
    case XML_READER_TYPE_PROCESSING_INSTRUCTION:
      m_digest.Leaf(node);
      break;
    default:  // the DOCTYPE
      break;
  }
}

}  // namespace vanto::xml::libxml2
