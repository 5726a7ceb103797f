// Windows: the DOM is MSXML 3.0's document class DOMDocument30, reached through COM. Each DOM
// call is checked; a failing status is raised with the DOM's own description where the object
// gives one for the interface (IErrorInfo), else with the system's text for the status.
#include <msxml2.h>
#include <ole2.h>
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/RegularFile.h"
#include "platform/win32/Win32Handle.h"
#include "platform/win32/Win32Text.h"
#include "platform/xml/Dom.h"
#include "platform/xml/TargetPath.h"
#include "platform/xml/msxml/ComPtr.h"
#include "platform/xml/msxml/Declaration.h"
#include "platform/xml/msxml/EntityBound.h"
#include "platform/xml/msxml/ForeignText.h"
#include "platform/xml/msxml/HandleStream.h"
#include "platform/xml/msxml/MsxmlSupport.h"
#include "platform/xml/msxml/SaxReadBack.h"

namespace vanto::xml {

namespace {

using win32::CFileHandle;

// The most text that one node's entity references may expand to before its text is refused.
constexpr std::size_t kMaxExpandedText = 8u << 20;

// MSXML's own words for the refusal of a second root element, which Wine's MSXML does not make.
constexpr char16_t kOneRootElement[] = u"Only one top level element is allowed in an XML document.";

// What XML 1.0 can hold: a text with any other character would be written into a file that
// does not load again.
bool IsXmlText(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') return false;
    if (c == 0xFFFE || c == 0xFFFF) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

std::u16string MarkupOf(IXMLDOMNode* node) {
  CBstr markup;
  Check(node->get_xml(markup.Put()), node, IID_IXMLDOMNode);
  return markup.ToU16();
}

class CMsxmlNode final : public Node {
 public:
  explicit CMsxmlNode(ComPtr<IXMLDOMNode> node) : m_pNode(std::move(node)) {}

  NodeListPtr SelectNodes(const std::u16string& expression) override;

  NodePtr AppendChild(const NodePtr& child) override {
    auto* ours = dynamic_cast<CMsxmlNode*>(child.get());
    if (ours == nullptr) Raise(E_INVALIDARG);
    // A second root element would be saved as a file that does not load; Windows' MSXML
    // refuses it itself, Wine's does not.
    if (Type() == NODE_DOCUMENT && ours->Type() == NODE_ELEMENT && HasDocumentElement()) {
      throw CStatusError(static_cast<Status>(E_FAIL), kOneRootElement);
    }
    ComPtr<IXMLDOMNode> appended;
    Check(m_pNode->appendChild(ours->m_pNode.Get(), appended.Put()), m_pNode.Get(),
          IID_IXMLDOMNode);
    if (!appended) Raise(E_POINTER);
    return std::make_shared<CMsxmlNode>(std::move(appended));
  }

  std::u16string GetText() override {
    // Refused before MSXML expands entities that nest into more text than any setting holds.
    const std::u16string markup = MarkupOf(m_pNode.Get());
    if (!HasNoEntityReference(markup) &&
        ExpandedTextBound(markup, DocumentMarkup(), kMaxExpandedText) > kMaxExpandedText) {
      Raise(E_OUTOFMEMORY);
    }
    CBstr text;
    Check(m_pNode->get_text(text.Put()), m_pNode.Get(), IID_IXMLDOMNode);
    return text.ToU16();
  }

  void PutText(const std::u16string& text) override {
    if (!IsXmlText(text)) Raise(E_INVALIDARG);
    // The old content is taken out first, so that a node of it that is still held stays valid:
    // Wine's put_text frees the nodes that it replaces.
    for (;;) {
      ComPtr<IXMLDOMNode> child;
      Check(m_pNode->get_firstChild(child.Put()), m_pNode.Get(), IID_IXMLDOMNode);
      if (!child) break;
      ComPtr<IXMLDOMNode> removed;
      Check(m_pNode->removeChild(child.Get(), removed.Put()), m_pNode.Get(), IID_IXMLDOMNode);
    }
    CBstr value(text);
    Check(m_pNode->put_text(value.Get()), m_pNode.Get(), IID_IXMLDOMNode);
  }

 private:
  DOMNodeType Type() const {
    DOMNodeType type = NODE_INVALID;
    Check(m_pNode->get_nodeType(&type), m_pNode.Get(), IID_IXMLDOMNode);
    return type;
  }

  // The document that this node belongs to, or this node when it is the document.
  ComPtr<IXMLDOMDocument> Owner() const {
    ComPtr<IXMLDOMDocument> doc;
    if (Type() == NODE_DOCUMENT) {
      Check(m_pNode->QueryInterface(IID_IXMLDOMDocument, doc.PutVoid()), m_pNode.Get(),
            IID_IXMLDOMNode);
    } else {
      Check(m_pNode->get_ownerDocument(doc.Put()), m_pNode.Get(), IID_IXMLDOMNode);
    }
    if (!doc) Raise(E_POINTER);
    return doc;
  }

  bool HasDocumentElement() const {
    const ComPtr<IXMLDOMDocument> doc = Owner();
    ComPtr<IXMLDOMElement> root;
    Check(doc->get_documentElement(root.Put()), doc.Get(), IID_IXMLDOMDocument);
    return static_cast<bool>(root);
  }

  // The whole markup of the node's document, for its entity declarations.
  std::u16string DocumentMarkup() const {
    const ComPtr<IXMLDOMDocument> doc = Owner();
    CBstr markup;
    Check(doc->get_xml(markup.Put()), doc.Get(), IID_IXMLDOMDocument);
    return markup.ToU16();
  }

  ComPtr<IXMLDOMNode> m_pNode;
};

class CMsxmlNodeList final : public NodeList {
 public:
  explicit CMsxmlNodeList(ComPtr<IXMLDOMNodeList> list) : m_pList(std::move(list)) {}

  long GetLength() override {
    LONG length = 0;
    Check(m_pList->get_length(&length), m_pList.Get(), IID_IXMLDOMNodeList);
    return length;
  }

  NodePtr GetItem(long index) override {
    ComPtr<IXMLDOMNode> node;
    Check(m_pList->get_item(index, node.Put()), m_pList.Get(), IID_IXMLDOMNodeList);
    if (!node) return nullptr;  // past the end
    return std::make_shared<CMsxmlNode>(std::move(node));
  }

 private:
  ComPtr<IXMLDOMNodeList> m_pList;
};

NodeListPtr CMsxmlNode::SelectNodes(const std::u16string& expression) {
  CBstr query(expression);
  ComPtr<IXMLDOMNodeList> list;
  Check(m_pNode->selectNodes(query.Get(), list.Put()), m_pNode.Get(), IID_IXMLDOMNode);
  if (!list) Raise(E_POINTER);
  return std::make_shared<CMsxmlNodeList>(std::move(list));
}

class CMsxmlDocument final : public Document {
 public:
  explicit CMsxmlDocument(ComPtr<IXMLDOMDocument2> doc) : m_pDoc(std::move(doc)) {}

  void PutAsync(bool async) override { Check(m_pDoc->put_async(ToVariantBool(async))); }
  void PutValidateOnParse(bool validate) override {
    Check(m_pDoc->put_validateOnParse(ToVariantBool(validate)));
  }
  void PutResolveExternals(bool resolve) override {
    Check(m_pDoc->put_resolveExternals(ToVariantBool(resolve)));
  }
  void SetProperty(const std::u16string& name, const std::u16string& value) override {
    CBstr property(name);
    CStringVariant setting(value);
    Check(m_pDoc->setProperty(property.Get(), setting.Get()));
  }

  LoadResult Load(const std::filesystem::path& file) override {
    m_loadedBytes.reset();
    // The file is opened and read once, and known to be on disk before any byte is read: a
    // pipe or a device (a FIFO or /dev/zero under Wine) is refused, never waited for.
    win32::RegularFile opened = win32::OpenRegular(file);
    switch (opened.kind) {
      case win32::RegularFile::Kind::Missing:
        return LoadResult::Missing;
      case win32::RegularFile::Kind::NotRegular:
        throw win32::NotRegularError();
      case win32::RegularFile::Kind::Failed:
        return LoadResult::Malformed;  // cannot be read (held without sharing): does not load
      case win32::RegularFile::Kind::Regular:
        break;
    }
    std::string bytes;
    if (win32::ReadUpTo(opened.handle.Get(), opened.size, bytes) != ERROR_SUCCESS) {
      return LoadResult::Malformed;
    }
    opened.handle.Close();
    file::BytesDigest digest;
    digest.Add(bytes.data(), bytes.size());
    m_loadedBytes = digest.Result();

    VARIANT_BOOL loaded = VARIANT_FALSE;
    // A load from a stream fails with a status of its own where the bytes do not parse (one from
    // a file says S_FALSE); only memory running out is an error here.
    const HRESULT status = m_pDoc->load(StreamVariant(BytesStream(bytes).Get()), &loaded);
    if (status == E_OUTOFMEMORY) Check(status);
    if (loaded == VARIANT_TRUE)
      return HoldsNul(bytes) ? LoadResult::LoadedCutAtNul : LoadResult::Loaded;
    RaiseIfOutOfMemory();
    // Wine's MSXML reads none of the encodings of ForeignEncodings.h (Windows' reads them all,
    // and never comes here with one): such a file is converted here, and loaded as text.
    const std::optional<std::u16string> text = ForeignTextAsUtf16(bytes);
    if (!text) return LoadResult::Malformed;
    CBstr markup(*text);
    Check(m_pDoc->loadXML(markup.Get(), &loaded));
    if (loaded == VARIANT_TRUE) return LoadResult::LoadedForeignEncoding;
    RaiseIfOutOfMemory();
    return LoadResult::Malformed;
  }

  std::optional<file::Fingerprint> LoadedBytes() const override { return m_loadedBytes; }

  void SaveTo(const file::OpenFile& file, SaveEncoding encoding) override {
    if (encoding == SaveEncoding::Utf8) DeclareUtf8(m_pDoc.Get());
    m_bMayLoseCharacters = encoding == SaveEncoding::AsLoaded && !DeclaresUnicode(m_pDoc.Get());
    if (file.stream != nullptr) {
      SaveToStream(static_cast<IStream*>(file.stream));
      return;
    }
    const auto handle = reinterpret_cast<HANDLE>(file.handle);
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN)) RaiseIo(GetLastError());
    // Into a stream on the handle: the file is held without sharing, so MSXML cannot open it.
    CHandleStream stream(handle);
    const HRESULT status = m_pDoc->save(StreamVariant(&stream));
    if (FAILED(status) && stream.LastError() != ERROR_SUCCESS) RaiseIo(stream.LastError());
    Check(status);
    // A success status other than S_OK: the file may be incomplete, and must not replace one.
    if (status != S_OK || stream.Leaked()) Raise(E_FAIL);
    // Whatever an earlier, longer write left after the document goes.
    if (!SetEndOfFile(handle)) RaiseIo(GetLastError());
  }

  void SaveTo(const std::filesystem::path& file) override {
    CFileHandle out(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.IsOpen()) RaiseLastError();
    SaveTo(file::OpenFile{reinterpret_cast<std::intptr_t>(out.Get()), file},
           SaveEncoding::AsLoaded);
  }

  NodePtr GetDocumentNode() override {
    ComPtr<IXMLDOMNode> node;
    Check(m_pDoc->QueryInterface(IID_IXMLDOMNode, node.PutVoid()));
    return std::make_shared<CMsxmlNode>(std::move(node));
  }

  NodePtr CreateElement(const std::u16string& name) override {
    CBstr tag(name);
    ComPtr<IXMLDOMElement> element;
    Check(m_pDoc->createElement(tag.Get(), element.Put()));
    if (!element) Raise(E_POINTER);
    ComPtr<IXMLDOMNode> node;
    xml::Check(element->QueryInterface(IID_IXMLDOMNode, node.PutVoid()), element.Get(),
               IID_IXMLDOMElement);
    return std::make_shared<CMsxmlNode>(std::move(node));
  }

 private:
  void Check(HRESULT status) { xml::Check(status, m_pDoc.Get(), kIidXmlDomDocument2); }

  // Memory running out while parsing is an error, never a file that does not load: that one
  // would be replaced by the defaults.
  void RaiseIfOutOfMemory() {
    ComPtr<IXMLDOMParseError> parseError;
    LONG code = 0;
    if (SUCCEEDED(m_pDoc->get_parseError(parseError.Put())) && parseError &&
        SUCCEEDED(parseError->get_errorCode(&code)) && code == E_OUTOFMEMORY) {
      Raise(E_OUTOFMEMORY);
    }
  }

  // The same into a file held in memory, from its start, cut where the document ends.
  void SaveToStream(IStream* file) {
    LARGE_INTEGER start{};
    if (const HRESULT status = file->Seek(start, STREAM_SEEK_SET, nullptr); FAILED(status)) {
      RaiseIoStatus(status);
    }
    CCheckedStream stream(file);
    const HRESULT status = m_pDoc->save(StreamVariant(&stream));
    if (FAILED(status) && FAILED(stream.LastError())) RaiseIoStatus(stream.LastError());
    Check(status);
    if (status != S_OK || stream.Leaked()) Raise(E_FAIL);
    ULARGE_INTEGER end{};
    if (const HRESULT seek = file->Seek(start, STREAM_SEEK_CUR, &end); FAILED(seek)) {
      RaiseIoStatus(seek);
    }
    if (const HRESULT cut = file->SetSize(end); FAILED(cut)) RaiseIoStatus(cut);
  }

 public:
  // Whether the encoding of the last save may have lost characters of the document.
  bool MayLoseCharacters() const { return m_bMayLoseCharacters; }
  // Where the last save's encoding may lose characters: the document's markup, which a file
  // that was written faithfully gives back.
  std::optional<std::u16string> WrittenMarkup() {
    if (!m_bMayLoseCharacters) return std::nullopt;
    CBstr markup;
    Check(m_pDoc->get_xml(markup.Put()));
    return markup.ToU16();
  }
  std::u16string Markup() {
    CBstr markup;
    Check(m_pDoc->get_xml(markup.Put()));
    return markup.ToU16();
  }

 private:
  // A NUL byte in a file of single or multi-byte text: the DOM reads nothing after it. In UTF-16
  // text (a byte order mark, or "<" as two bytes) NUL bytes are part of the characters.
  static bool HoldsNul(const std::string& bytes) {
    if (bytes.size() >= 2 &&
        ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF') ||
         (bytes[0] == '<' && bytes[1] == '\0') || (bytes[0] == '\0' && bytes[1] == '<'))) {
      return false;
    }
    return bytes.find('\0') != std::string::npos;
  }

  // A stream in memory that holds bytes, read from its start.
  static ComPtr<IStream> BytesStream(const std::string& bytes) {
    ComPtr<IStream> stream;
    if (const HRESULT made = CreateStreamOnHGlobal(nullptr, TRUE, stream.Put()); FAILED(made)) {
      Raise(made);
    }
    ULONG written = 0;
    const HRESULT wrote = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    if (FAILED(wrote) || written != bytes.size()) Raise(FAILED(wrote) ? wrote : E_OUTOFMEMORY);
    LARGE_INTEGER start{};
    if (const HRESULT moved = stream->Seek(start, STREAM_SEEK_SET, nullptr); FAILED(moved)) {
      Raise(moved);
    }
    return stream;
  }

  ComPtr<IXMLDOMDocument2> m_pDoc;
  std::optional<file::Fingerprint> m_loadedBytes;
  bool m_bMayLoseCharacters = false;
};

// The results of this thread's open scopes, innermost last: only a CoInitialize that succeeded
// is balanced by a CoUninitialize.
thread_local std::vector<bool> t_comScopes;

// The file's text of one expected element, walking the first element of each name, as the
// libxml2 read-back follows its targets (TargetPath.h).
std::optional<std::u16string> TextAt(CMsxmlDocument& doc, std::u16string_view path) {
  NodePtr node = doc.GetDocumentNode();
  for (const std::u16string& name : SplitTargetPath<char16_t>(path)) {
    if (name.empty()) continue;
    node = node->SelectNodes(name)->GetItem(0);
    if (!node) return std::nullopt;
  }
  return node->GetText();
}

// The verdict on the texts read back, one for each expected text.
bool SameTexts(const std::vector<ExpectedText>& expected,
               const std::vector<std::optional<std::u16string>>& texts, std::u16string& reason) {
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const ExpectedText& e = expected[i];
    if (!texts[i]) {
      reason = u"The written file has no " + e.path + u".";
      return false;
    }
    if (*texts[i] != e.text) {
      reason = u"The written file gives another text for " + e.path + u".";
      return false;
    }
  }
  return true;
}

// What read gives on a stream over the written file from its start (the handle, or the file
// held in memory); a failure of the file beneath is raised as the file's.
template <typename Read>
auto ReadFromTheStart(const file::OpenFile& file, Read read) {
  LARGE_INTEGER start{};
  if (file.stream != nullptr) {
    auto* memory = static_cast<IStream*>(file.stream);
    if (const HRESULT seek = memory->Seek(start, STREAM_SEEK_SET, nullptr); FAILED(seek)) {
      RaiseIoStatus(seek);
    }
    CCheckedStream stream(memory);
    auto result = read(&stream);
    if (FAILED(stream.LastError())) RaiseIoStatus(stream.LastError());
    return result;
  }
  const auto handle = reinterpret_cast<HANDLE>(file.handle);
  if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN)) RaiseIo(GetLastError());
  CHandleStream stream(handle);
  auto result = read(&stream);
  if (stream.LastError() != ERROR_SUCCESS) RaiseIo(stream.LastError());
  return result;
}

}  // namespace

// Through the SAX reader where the file is plain and its encoding holds every character of the
// document; otherwise a second document, loaded from a stream on the handle: MSXML's own parser,
// with the settings document's load options, on a file that is held without sharing.
bool ReadsBack(Document& written, const file::OpenFile& file,
               const std::vector<ExpectedText>& expected, std::u16string& reason) {
  auto* document = dynamic_cast<CMsxmlDocument*>(&written);
  if (document == nullptr) Raise(E_INVALIDARG);
  if (!document->MayLoseCharacters()) {
    std::vector<std::u16string> paths;
    for (const ExpectedText& e : expected) paths.push_back(e.path);
    const auto texts =
        ReadFromTheStart(file, [&](IStream* stream) { return ReadTargetTexts(stream, paths); });
    if (texts) return SameTexts(expected, *texts, reason);
  }
  HRESULT result = S_OK;
  ComPtr<IXMLDOMDocument2> reader = NewDomDocument(result);
  Check(result, nullptr, IID_IUnknown);
  Check(reader->put_async(VARIANT_FALSE), reader.Get(), kIidXmlDomDocument2);
  Check(reader->put_validateOnParse(VARIANT_FALSE), reader.Get(), kIidXmlDomDocument2);
  Check(reader->put_resolveExternals(VARIANT_FALSE), reader.Get(), kIidXmlDomDocument2);
  // As the settings document selects: under XSLPattern a bare name also takes elements in a
  // default namespace, and may give one of those first.
  {
    CBstr property(u"SelectionLanguage");
    CStringVariant language(u"XPath");
    Check(reader->setProperty(property.Get(), language.Get()), reader.Get(), kIidXmlDomDocument2);
  }
  VARIANT_BOOL loaded = VARIANT_FALSE;
  const HRESULT status = ReadFromTheStart(
      file, [&](IStream* stream) { return reader->load(StreamVariant(stream), &loaded); });
  // A failing load is a file that does not parse, unless memory ran out.
  if (status == E_OUTOFMEMORY) Check(status, reader.Get(), kIidXmlDomDocument2);
  if (loaded != VARIANT_TRUE) {
    ComPtr<IXMLDOMParseError> error;
    CBstr why;
    if (SUCCEEDED(reader->get_parseError(error.Put())) && error) error->get_reason(why.Put());
    reason = u"The written file does not parse";
    const std::u16string text = WithoutLineEnd(why.ToU16());
    if (!text.empty()) reason += u": " + text;
    return false;
  }
  CMsxmlDocument doc(std::move(reader));
  if (const std::optional<std::u16string> markup = document->WrittenMarkup();
      markup && *markup != doc.Markup()) {
    reason = u"The written file does not hold all the characters of the document.";
    return false;
  }
  std::vector<std::optional<std::u16string>> texts;
  for (const ExpectedText& e : expected) texts.push_back(TextAt(doc, e.path));
  return SameTexts(expected, texts, reason);
}

bool SaveAndReadBack(Document& written, const file::OpenFile& file, SaveEncoding encoding,
                     const std::vector<ExpectedText>& expected, std::u16string& reason) {
  written.SaveTo(file, encoding);
  return ReadsBack(written, file, expected, reason);
}

// Nothing ahead of time on MSXML: a document belongs to the COM apartment of the thread that
// made it, and loads the file when it is opened.
void PreloadDocument(const std::filesystem::path& /*file*/) {}

std::unique_ptr<Document> CreateDocument(Status& status) {
  HRESULT result = S_OK;
  ComPtr<IXMLDOMDocument2> doc = NewDomDocument(result);
  status = static_cast<Status>(result);
  if (FAILED(result) || !doc) return nullptr;
  return std::make_unique<CMsxmlDocument>(std::move(doc));
}

std::u16string DescribeCreationFailure(Status status) {
  std::u16string text = win32::SystemMessage(static_cast<DWORD>(status));
  // Some systems have no text for "class not registered"; the user still learns what is missing.
  if (text.empty()) text = u"XML コンポーネント MSXML 3.0 (DOMDocument30) を作成できません。";
  return text;
}

RuntimeScope::RuntimeScope() { t_comScopes.push_back(SUCCEEDED(CoInitialize(nullptr))); }

RuntimeScope::~RuntimeScope() {
  const bool initialised = !t_comScopes.empty() && t_comScopes.back();
  if (!t_comScopes.empty()) t_comScopes.pop_back();
  if (initialised) CoUninitialize();
}

}  // namespace vanto::xml
