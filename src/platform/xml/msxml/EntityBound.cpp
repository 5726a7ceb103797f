#include "platform/xml/msxml/EntityBound.h"

#include <map>
#include <string>

namespace vanto::xml {

namespace {

using View = std::u16string_view;

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

bool IsPredefined(View name) {
  return name == u"lt" || name == u"gt" || name == u"amp" || name == u"apos" || name == u"quot";
}

// Skips from a '<' that opens a tag or declaration to just past its '>', stepping over quoted
// values and, for a DOCTYPE, its bracketed internal subset.
std::size_t SkipMarkup(View text, std::size_t at) {
  if (text.substr(at).starts_with(u"<!--")) {
    const std::size_t end = text.find(u"-->", at + 4);
    return end == View::npos ? text.size() : end + 3;
  }
  if (text.substr(at).starts_with(u"<?")) {
    const std::size_t end = text.find(u"?>", at + 2);
    return end == View::npos ? text.size() : end + 2;
  }
  int brackets = 0;
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'"' || c == u'\'') {
      const std::size_t close = text.find(c, i + 1);
      if (close == View::npos) return text.size();
      i = close;
    } else if (c == u'[') {
      ++brackets;
    } else if (c == u']') {
      --brackets;
    } else if (c == u'>' && brackets <= 0) {
      return i + 1;
    }
  }
  return text.size();
}

class CBound {
 public:
  CBound(View doctype, std::size_t limit) : m_nLimit(limit) { ReadDeclarations(doctype); }

  // The text length of content: character data counts, tags and declarations do not, and each
  // reference to a declared entity counts as that entity's text.
  std::size_t Content(View content, int depth = 0) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < content.size() && total <= m_nLimit;) {
      const char16_t c = content[i];
      if (c == u'<' && content.substr(i).starts_with(u"<![CDATA[")) {
        const std::size_t end = content.find(u"]]>", i + 9);
        const std::size_t stop = end == View::npos ? content.size() : end;
        total += stop - (i + 9);
        i = end == View::npos ? content.size() : end + 3;
      } else if (c == u'<') {
        i = SkipMarkup(content, i);
      } else if (c == u'&') {
        const std::size_t semicolon = content.find(u';', i + 1);
        if (semicolon == View::npos) {
          total += content.size() - i;
          break;
        }
        const View name = content.substr(i + 1, semicolon - i - 1);
        total += Reference(name, semicolon + 1 - i, depth);
        i = semicolon + 1;
      } else {
        ++total;
        ++i;
      }
    }
    return total > m_nLimit ? m_nLimit + 1 : total;
  }

 private:
  std::size_t Reference(View name, std::size_t written, int depth) {
    if (name.starts_with(u'#')) return 2;  // one character, two code units at most
    if (IsPredefined(name)) return 1;
    const auto found = m_entities.find(std::u16string(name));
    if (found == m_entities.end()) return written;
    Entity& entity = found->second;
    if (!entity.measured) {
      // The parser refuses a loop of entities; a bound is all that is wanted if one slips by.
      if (entity.measuring || depth > 64) return m_nLimit + 1;
      entity.measuring = true;
      entity.length = Content(entity.value, depth + 1);
      entity.measuring = false;
      entity.measured = true;
    }
    return entity.length;
  }

  // The general entities of the internal subset, the first declaration of a name counting.
  void ReadDeclarations(View doctype) {
    const std::size_t open = doctype.find(u'[');
    if (open == View::npos) return;
    for (std::size_t i = open + 1; i < doctype.size();) {
      if (doctype[i] != u'<') {
        ++i;
        continue;
      }
      const std::size_t end = SkipMarkup(doctype, i);
      const View declaration = doctype.substr(i, end - i);
      if (declaration.starts_with(u"<!ENTITY")) ReadEntity(declaration.substr(8));
      i = end;
    }
  }

  void ReadEntity(View rest) {
    std::size_t i = 0;
    while (i < rest.size() && IsSpace(rest[i])) ++i;
    if (i < rest.size() && rest[i] == u'%') return;  // parameter entity: never in content
    const std::size_t nameStart = i;
    while (i < rest.size() && !IsSpace(rest[i])) ++i;
    const std::u16string name(rest.substr(nameStart, i - nameStart));
    while (i < rest.size() && IsSpace(rest[i])) ++i;
    Entity entity;
    if (i < rest.size() && (rest[i] == u'"' || rest[i] == u'\'')) {
      const std::size_t close = rest.find(rest[i], i + 1);
      entity.value = rest.substr(i + 1, (close == View::npos ? rest.size() : close) - i - 1);
    }  // else SYSTEM or PUBLIC: external, never read, so it expands to nothing
    m_entities.try_emplace(name, entity);
  }

  struct Entity {
    View value;
    std::size_t length = 0;
    bool measured = false;
    bool measuring = false;
  };
  std::size_t m_nLimit;
  std::map<std::u16string, Entity> m_entities;
};

// The <!DOCTYPE ...> declaration of a document's prolog, or nothing.
View Doctype(View document) {
  for (std::size_t i = 0; i < document.size();) {
    if (IsSpace(document[i])) {
      ++i;
    } else if (document.substr(i).starts_with(u"<?") || document.substr(i).starts_with(u"<!--")) {
      i = SkipMarkup(document, i);
    } else if (document.substr(i).starts_with(u"<!DOCTYPE")) {
      return document.substr(i, SkipMarkup(document, i) - i);
    } else {
      return {};  // the root element, or a byte order mark's remains: no declaration
    }
  }
  return {};
}

}  // namespace

bool HasNoEntityReference(std::u16string_view markup) {
  for (std::size_t i = markup.find(u'&'); i != View::npos; i = markup.find(u'&', i + 1)) {
    const std::size_t semicolon = markup.find(u';', i + 1);
    if (semicolon == View::npos) return false;
    const View name = markup.substr(i + 1, semicolon - i - 1);
    if (!name.starts_with(u'#') && !IsPredefined(name)) return false;
  }
  return true;
}

std::size_t ExpandedTextBound(std::u16string_view markup, std::u16string_view document,
                              std::size_t limit) {
  return CBound(Doctype(document), limit).Content(markup);
}

}  // namespace vanto::xml
