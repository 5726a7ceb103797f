// The node reader of a written file: libxml2's xmlTextReader gives the file node by node; the
// text of the expected elements is gathered as GetText gathers it (ReadBackTargets.h), every node
// is told to the content digest (ContentDigest.h) where the encoding may lose characters, and no
// tree is kept. The way for a file with a DTD (entity references) or in an encoding that may
// lose characters; the streaming reader for the rest is SaxReadBack.h. Pairs with ReadBack.cpp.
#pragma once

#include <libxml/xmlreader.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ContentDigest.h"
#include "ReadBackTargets.h"
#include "platform/xml/WhiteSpace.h"

namespace vanto::xml::libxml2 {

class ReadBack {
 public:
  ReadBack(const std::vector<ExpectedText>& expected, std::optional<std::uint64_t> digest)
      : m_texts(expected), m_expectedDigest(digest) {}

  // The verdict on the file from its start; reason says why where it is false.
  bool Run(int fd, std::u16string& reason);

 private:
  void Step(xmlTextReaderPtr reader);

  TargetTexts m_texts;
  SpaceScopes m_space;
  std::optional<std::uint64_t> m_expectedDigest;
  ContentDigest m_digest;
};

}  // namespace vanto::xml::libxml2
