// What both read-backs share (ReadBackTargets.h).
#include "ReadBackTargets.h"

#include "LibXml2Support.h"
#include "platform/text/Utf.h"

namespace vanto::xml::libxml2 {

// The first error is kept until a fatal one replaces it, and after that nothing does: a
// recoverable error, then a fatal one, then another fatal one leaves the second.
void FirstError::Note(const xmlError* error) {
  const bool isFatal = error->level == XML_ERR_FATAL;
  if (fatal || (code != XML_ERR_OK && !isFatal)) return;
  // XML_ERR_OK in code means that nothing was noted, so an error without a code of its own gets
  // another value.
  code = error->code != XML_ERR_OK ? error->code : XML_ERR_INTERNAL_ERROR;
  fatal = isFatal;
  try {
    message = MessageOf(error, u"");
  } catch (...) {  // nothing may cross libxml2's frames
    // fatal stays as set, and SaxReadBack::Run turns this code into an out of memory exception
    // instead of a verdict on the file.
    code = XML_ERR_NO_MEMORY;
  }
}

namespace {

std::vector<std::string> Utf8Paths(const std::vector<ExpectedText>& expected) {
  std::vector<std::string> paths;
  paths.reserve(expected.size());
  for (const ExpectedText& e : expected) paths.push_back(text::Utf16ToUtf8(e.path));
  return paths;
}

}  // namespace

// m_paths hands out indexes that are used on m_targets, so both are filled from expected in the
// same order.
TargetTexts::TargetTexts(const std::vector<ExpectedText>& expected) : m_paths(Utf8Paths(expected)) {
  m_targets.reserve(expected.size());
  for (const ExpectedText& e : expected) {
    m_targets.push_back({e.path, text::Utf16ToUtf8(e.text), {}, false});
  }
}

void TargetTexts::Start(std::string_view qualifiedName, bool inNamespace, bool preserved) {
  const std::vector<std::size_t>& entered = m_paths.Start(qualifiedName, inNamespace);
  // m_paths must hear of every element, but only a target gets an entry in m_open; End pops by the
  // same test, which keeps the two in step.
  if (entered.empty()) return;
  m_open.push_back({entered, std::make_unique<TextCollector>(preserved)});
}

void TargetTexts::End() {
  const std::vector<std::size_t> left = m_paths.End();
  if (left.empty()) return;
  // Targets nest as their elements do: the one that ends is the innermost.
  const std::string text = m_open.back().text->Take();
  for (const std::size_t t : left) {
    m_targets[t].read = text;
    m_targets[t].seen = true;
  }
  m_open.pop_back();
}

void TargetTexts::AddText(std::string_view text) {
  // Text of an inner target belongs to the outer ones too: with a and b both targets,
  // <a>x<b>y</b></a> gives "xy" for a and "y" for b.
  for (Open& open : m_open) open.text->AddText(text);
}
void TargetTexts::AddCdata(std::string_view text) {
  for (Open& open : m_open) open.text->AddCdata(text);
}
void TargetTexts::AddReference(xmlNodePtr ref, bool preserved) {
  for (Open& open : m_open) open.text->AddReference(ref, preserved);
}

// The first target that fails, in the order of expected, gives the reason. A missing element fails
// even where the expected text is empty, since seen is checked before the text.
bool TargetTexts::Judge(std::u16string& reason) const {
  for (const Target& t : m_targets) {
    if (!t.seen) {
      reason = u"The written file has no " + t.path + u".";
      return false;
    }
    if (t.read != t.expected) {
      reason = u"The written file gives another text for " + t.path + u".";
      return false;
    }
  }
  return true;
}

}  // namespace vanto::xml::libxml2
