// What both read-backs of a written file share (ReadBack.h, the node reader; SaxReadBack.h, the
// streaming one): the expected elements found by TargetPaths (../TargetPath.h) from element
// start and end events, their text gathered as GetText gathers it (TextCollector.h, with
// ../WhiteSpace.h's rule), the verdict, and the first error that the parse reported.
#pragma once

#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "TextCollector.h"
#include "platform/xml/Dom.h"
#include "platform/xml/TargetPath.h"

namespace vanto::xml::libxml2 {

// The first error of a read-back, or the first fatal one once there is one: a reader can end as
// if at the end of the file after a fatal error (a converter that failed, a section left open).
struct FirstError {
  int code = XML_ERR_OK;
  bool fatal = false;
  std::u16string message;
  void Note(const xmlError* error);
};

class TargetTexts {
 public:
  explicit TargetTexts(const std::vector<ExpectedText>& expected);

  // An element starts, by its qualified name as written and whether it is in a namespace, with
  // whether white space counts inside it; and ends.
  void Start(std::string_view qualifiedName, bool inNamespace, bool preserved);
  void End();

  // Whether text now goes to a target (inside one of them).
  bool Gathering() const { return !m_open.empty(); }
  // Content inside the open targets: text that counts where it stands, CDATA, a reference.
  void AddText(std::string_view text);
  void AddCdata(std::string_view text);
  void AddReference(xmlNodePtr ref, bool preserved);

  // True when every target was there with its expected text; otherwise reason says why.
  bool Judge(std::u16string& reason) const;

 private:
  struct Target {
    std::u16string path;
    std::string expected;
    std::string read;
    bool seen = false;
  };
  // A target element being read, and the targets that it is.
  struct Open {
    std::vector<std::size_t> targets;
    std::unique_ptr<TextCollector> text;
  };

  std::vector<Target> m_targets;
  TargetPaths m_paths;
  std::vector<Open> m_open;
};

}  // namespace vanto::xml::libxml2
