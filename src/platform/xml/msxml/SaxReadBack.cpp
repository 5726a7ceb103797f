// MSXML 3.0's SAX reader following the targets of a read-back (SaxReadBack.h).
#include "platform/xml/msxml/SaxReadBack.h"

#include <msxml2.h>
#include <ole2.h>
#include <windows.h>

#include <algorithm>
#include <string_view>

#include "platform/xml/TargetPath.h"
#include "platform/xml/WhiteSpace.h"
#include "platform/xml/msxml/ComPtr.h"
#include "platform/xml/msxml/MsxmlSupport.h"

namespace vanto::xml {

namespace {

// The classes and interfaces by value: the MinGW import library has none of the SAX ones.
constexpr CLSID kClsidSaxXmlReader30 = {
    0x3124c396, 0xfb13, 0x4836, {0xa6, 0xad, 0x13, 0x17, 0xf1, 0x71, 0x36, 0x88}};
constexpr IID kIidSaxXmlReader = {
    0xa4f96ed0, 0xf829, 0x476e, {0x81, 0xc0, 0xcd, 0xc7, 0xbd, 0x2a, 0x08, 0x02}};
constexpr IID kIidSaxContentHandler = {
    0x1545cdfa, 0x9e4e, 0x4497, {0xa8, 0xa4, 0x2b, 0xf7, 0xd0, 0x11, 0x2c, 0x44}};
constexpr IID kIidSaxErrorHandler = {
    0xa60511c4, 0xccf5, 0x479e, {0x98, 0xa3, 0xdc, 0x8d, 0xc5, 0x45, 0xb7, 0xd0}};
constexpr IID kIidSaxLexicalHandler = {
    0x7f85d5f5, 0x47a8, 0x4497, {0xbd, 0xa5, 0x84, 0xba, 0x04, 0x81, 0x9e, 0xa6}};

// What a handler returns to stop the parse where the file is not plain.
constexpr HRESULT kNotPlain = E_ABORT;

std::u16string_view View(const wchar_t* text, int length) {
  if (text == nullptr || length <= 0) return {};
  return {reinterpret_cast<const char16_t*>(text), static_cast<std::size_t>(length)};
}

std::u16string Trimmed(const std::u16string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsXmlBlank(text[begin])) ++begin;
  while (end > begin && IsXmlBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// The three handlers in one object that lives on the caller's stack for one parse: AddRef and
// Release only count.
class CTargetReader final : public ISAXContentHandler,
                            public ISAXLexicalHandler,
                            public ISAXErrorHandler {
 public:
  explicit CTargetReader(const std::vector<std::u16string>& paths)
      : m_paths(paths), m_gathered(paths.size()), m_texts(paths.size()) {}
  CTargetReader(const CTargetReader&) = delete;
  CTargetReader& operator=(const CTargetReader&) = delete;
  virtual ~CTargetReader() = default;

  bool Plain() const { return m_plain && !m_failed; }
  std::vector<std::optional<std::u16string>> Take() { return std::move(m_texts); }

  // IUnknown, shared by the three
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, kIidSaxContentHandler)) {
      *object = static_cast<ISAXContentHandler*>(this);
    } else if (IsEqualIID(iid, kIidSaxLexicalHandler)) {
      *object = static_cast<ISAXLexicalHandler*>(this);
    } else if (IsEqualIID(iid, kIidSaxErrorHandler)) {
      *object = static_cast<ISAXErrorHandler*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_nRefs; }
  ULONG STDMETHODCALLTYPE Release() override { return --m_nRefs; }

  // ISAXContentHandler
  HRESULT STDMETHODCALLTYPE putDocumentLocator(ISAXLocator*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startDocument() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE endDocument() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startPrefixMapping(const wchar_t*, int, const wchar_t*, int) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE endPrefixMapping(const wchar_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startElement(const wchar_t*, int uriLength, const wchar_t*, int,
                                         const wchar_t* qName, int qNameLength,
                                         ISAXAttributes* attributes) override {
    if (!m_open.empty()) return NotPlain();  // markup inside a target
    if (attributes != nullptr && HasSpaceAttribute(*attributes)) return NotPlain();
    for (const std::size_t t : m_paths.Start(View(qName, qNameLength), uriLength > 0)) {
      m_open.push_back(t);
      m_gathered[t].clear();
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE endElement(const wchar_t*, int, const wchar_t*, int, const wchar_t*,
                                       int) override {
    // With targets open, this is their end: markup inside them ended the parse.
    for (const std::size_t t : m_paths.End()) {
      m_texts[t] = Trimmed(m_gathered[t]);
      m_open.erase(std::remove(m_open.begin(), m_open.end(), t), m_open.end());
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE characters(const wchar_t* text, int length) override {
    for (const std::size_t t : m_open) m_gathered[t].append(View(text, length));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ignorableWhitespace(const wchar_t*, int) override {
    return NotPlain();  // only a DTD makes white space ignorable
  }
  HRESULT STDMETHODCALLTYPE processingInstruction(const wchar_t*, int, const wchar_t*,
                                                  int) override {
    return Outside();
  }
  HRESULT STDMETHODCALLTYPE skippedEntity(const wchar_t*, int) override { return NotPlain(); }

  // ISAXLexicalHandler
  HRESULT STDMETHODCALLTYPE startDTD(const wchar_t*, int, const wchar_t*, int, const wchar_t*,
                                     int) override {
    return NotPlain();
  }
  HRESULT STDMETHODCALLTYPE endDTD() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startEntity(const wchar_t*, int) override { return NotPlain(); }
  HRESULT STDMETHODCALLTYPE endEntity(const wchar_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startCDATA() override { return NotPlain(); }
  HRESULT STDMETHODCALLTYPE endCDATA() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE comment(const wchar_t*, int) override { return Outside(); }

  // ISAXErrorHandler: any error leaves the verdict to the document reader.
  HRESULT STDMETHODCALLTYPE error(ISAXLocator*, const wchar_t*, HRESULT) override {
    return Failed();
  }
  HRESULT STDMETHODCALLTYPE fatalError(ISAXLocator*, const wchar_t*, HRESULT) override {
    return Failed();
  }
  HRESULT STDMETHODCALLTYPE ignorableWarning(ISAXLocator*, const wchar_t*, HRESULT) override {
    return S_OK;
  }

 private:
  // Markup between the targets is read past; inside one, the text rule would have to say how
  // its text nodes join, which differs between MSXML and Wine's: the document reader says it.
  HRESULT Outside() { return m_open.empty() ? S_OK : NotPlain(); }
  HRESULT NotPlain() {
    m_plain = false;
    return kNotPlain;
  }
  HRESULT Failed() {
    m_failed = true;
    return kNotPlain;
  }
  static bool HasSpaceAttribute(ISAXAttributes& attributes) {
    static constexpr std::u16string_view kSpace = u"xml:space";
    int count = 0;
    if (FAILED(attributes.getLength(&count))) return true;
    for (int i = 0; i < count; ++i) {
      const wchar_t* name = nullptr;
      int length = 0;
      if (FAILED(attributes.getQName(i, &name, &length))) return true;
      if (View(name, length) == kSpace) return true;
    }
    return false;
  }

  BasicTargetPaths<char16_t> m_paths;
  std::vector<std::u16string> m_gathered;  // the text of each target while it is open
  std::vector<std::optional<std::u16string>> m_texts;
  std::vector<std::size_t> m_open;
  bool m_plain = true;
  bool m_failed = false;
  ULONG m_nRefs = 1;
};

}  // namespace

std::optional<std::vector<std::optional<std::u16string>>> ReadTargetTexts(
    IStream* stream, const std::vector<std::u16string>& paths) {
  for (const std::u16string& path : paths) {
    for (const std::u16string& name : SplitTargetPath<char16_t>(path)) {
      if (name.empty()) return std::nullopt;  // a path the document reader reads its own way
    }
  }
  // Made before the reader, so that the reader lets go of it before it goes.
  CTargetReader handler(paths);
  ComPtr<ISAXXMLReader> reader;
  if (FAILED(CoCreateInstance(kClsidSaxXmlReader30, nullptr, CLSCTX_INPROC_SERVER, kIidSaxXmlReader,
                              reader.PutVoid())) ||
      !reader) {
    return std::nullopt;
  }
  VARIANT lexical;
  VariantInit(&lexical);
  V_VT(&lexical) = VT_UNKNOWN;
  V_UNKNOWN(&lexical) = static_cast<ISAXContentHandler*>(&handler);
  // No external entity is ever read: a DTD ends this reader at its start anyway.
  if (FAILED(reader->putFeature(L"http://xml.org/sax/features/external-general-entities",
                                VARIANT_FALSE)) ||
      FAILED(reader->putFeature(L"http://xml.org/sax/features/external-parameter-entities",
                                VARIANT_FALSE)) ||
      FAILED(reader->putContentHandler(&handler)) || FAILED(reader->putErrorHandler(&handler)) ||
      FAILED(reader->putProperty(L"http://xml.org/sax/properties/lexical-handler", lexical))) {
    return std::nullopt;
  }
  const HRESULT parsed = reader->parse(StreamVariant(stream));
  reader->putContentHandler(nullptr);
  reader->putErrorHandler(nullptr);
  V_UNKNOWN(&lexical) = nullptr;
  reader->putProperty(L"http://xml.org/sax/properties/lexical-handler", lexical);
  if (FAILED(parsed) || !handler.Plain()) return std::nullopt;
  return handler.Take();
}

}  // namespace vanto::xml
