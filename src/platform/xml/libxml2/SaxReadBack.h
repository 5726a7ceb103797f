// The streaming read-back of a written file: libxml2's SAX interface with no node built. Enough
// where the file was written in an encoding that holds every character (so no digest of the
// whole content is needed) and has no DTD (so no entity references; at a DOCTYPE it leaves the
// file to the node reader, ReadBack.h). The parse still covers the whole file; only the elements
// on the paths to the targets are followed (ReadBackTargets.h), and text is gathered only inside
// a target, as Load and GetText see it. It can read behind a writer that is still writing the
// file (FdSink.h's WrittenSoFar). Pairs with SaxReadBack.cpp and SaveAndReadBack.cpp.
#pragma once

#include <libxml/parser.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "FdSink.h"
#include "ReadBackTargets.h"
#include "platform/xml/WhiteSpace.h"

namespace vanto::xml::libxml2 {

class SaxReadBack {
 public:
  explicit SaxReadBack(const std::vector<ExpectedText>& expected) : m_texts(expected) {}

  // The verdict, or none where the file has a DTD. With progress, it reads behind a writer that
  // is still writing the file; it reads with its own offset, never the descriptor's.
  std::optional<bool> Run(int fd, WrittenSoFar* progress, std::u16string& reason);

 private:
  static SaxReadBack& Of(void* context) { return *static_cast<SaxReadBack*>(context); }
  static int ReadFd(void* context, char* buffer, int length);
  static void Started(void* context, const xmlChar* localname, const xmlChar* prefix,
                      const xmlChar* uri, int, const xmlChar**, int attributeCount, int,
                      const xmlChar** attributes);
  static void Ended(void* context, const xmlChar*, const xmlChar*, const xmlChar*);
  static void Characters(void* context, const xmlChar* text, int length);
  static void Cdata(void* context, const xmlChar* text, int length);
  static void Doctype(void* context, const xmlChar*, const xmlChar*, const xmlChar*);
  static void Comment(void* context, const xmlChar*);
  static void Instruction(void* context, const xmlChar*, const xmlChar*);
  static void Reported(void* context, xmlErrorPtr error);

  // Nothing may cross libxml2's frames: what is raised here is memory running out.
  template <typename F>
  void Guarded(F&& f) {
    try {
      f(*this);
    } catch (...) {
      m_outOfMemory = true;
      xmlStopParser(m_parser);
    }
  }

  void Start(const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
             int attributeCount, const xmlChar** attributes);
  void End();
  void Flush();

  TargetTexts m_texts;
  SpaceScopes m_space;
  std::string m_pending;  // the text node so far
  std::string m_name;     // a prefixed name, put together
  int m_fd = -1;
  off_t m_offset = 0;
  int m_readError = 0;  // the errno of a read of the file that failed
  WrittenSoFar* m_progress = nullptr;
  xmlParserCtxtPtr m_parser = nullptr;
  bool m_outOfMemory = false;
  bool m_sawDoctype = false;
  FirstError m_error;
};

}  // namespace vanto::xml::libxml2
