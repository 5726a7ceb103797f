// Windows: the DOM is MSXML 3.0's document class DOMDocument30, reached through COM. Each DOM
// call is checked; a failing status is raised with the DOM's own description where the object
// gives one for the interface (IErrorInfo), else with the system's text for the status.
#include <msxml2.h>
#include <ole2.h>
#include <windows.h>

#include <optional>
#include <string_view>
#include <vector>

#include "platform/win32/Win32Handle.h"
#include "platform/win32/Win32Text.h"
#include "platform/xml/Dom.h"
#include "platform/xml/msxml/ComPtr.h"
#include "platform/xml/msxml/EntityBound.h"
#include "platform/xml/msxml/ForeignText.h"
#include "platform/xml/msxml/HandleStream.h"

namespace vanto::xml {

namespace {

// The class and interface identifiers that the toolchain's import libraries lack.
// {F5078F32-C551-11D3-89B9-0000F81FE221}: MSXML 3.0's document class, DOMDocument30.
constexpr CLSID kClsidDomDocument30 = {
    0xF5078F32, 0xC551, 0x11D3, {0x89, 0xB9, 0x00, 0x00, 0xF8, 0x1F, 0xE2, 0x21}};
// {2933BF95-7B36-11D2-B20E-00C04F983E60}: IXMLDOMDocument2.
constexpr IID kIidXmlDomDocument2 = {
    0x2933BF95, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

std::u16string WithoutLineEnd(std::u16string text) {
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.pop_back();
  return text;
}

std::u16string Description(HRESULT status, IUnknown* object, const IID& iid) {
  ComPtr<ISupportErrorInfo> support;
  if (object != nullptr &&
      SUCCEEDED(object->QueryInterface(IID_ISupportErrorInfo, support.PutVoid())) &&
      support->InterfaceSupportsErrorInfo(iid) == S_OK) {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Put()) == S_OK && info) {
      CBstr text;
      if (SUCCEEDED(info->GetDescription(text.Put()))) {
        std::u16string description = WithoutLineEnd(text.ToU16());
        if (!description.empty()) return description;
      }
    }
  }
  return win32::SystemMessage(static_cast<DWORD>(status));
}

// Raises a failing status of a call on object through interface iid.
void Check(HRESULT status, IUnknown* object, const IID& iid) {
  if (FAILED(status)) {
    throw CStatusError(static_cast<Status>(status), Description(status, object, iid));
  }
}

[[noreturn]] void Raise(HRESULT status) {
  throw CStatusError(static_cast<Status>(status), win32::SystemMessage(static_cast<DWORD>(status)));
}

[[noreturn]] void RaiseLastError() {
  const DWORD error = GetLastError();
  throw CStatusError(static_cast<Status>(HRESULT_FROM_WIN32(error)), win32::SystemMessage(error));
}

// A system call on the file being written or read back failed: the file system's verdict,
// which no other encoding would change.
[[noreturn]] void RaiseIo(DWORD error) { throw win32::Win32Error(error, ErrorKind::Io); }
[[noreturn]] void RaiseIoStatus(HRESULT status) {
  throw CStatusError(static_cast<Status>(status), win32::SystemMessage(static_cast<DWORD>(status)),
                     ErrorKind::Io);
}

using win32::CFileHandle;

VARIANT_BOOL ToVariantBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

std::u16string PathText(const std::filesystem::path& file) {
  return win32::FromWide(file.native());
}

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

// A new MSXML 3.0 document: CoCreateInstance, OleRun, QueryInterface, the IUnknown released in
// every case.
ComPtr<IXMLDOMDocument2> NewDomDocument(HRESULT& result) {
  ComPtr<IUnknown> unknown;
  result =
      CoCreateInstance(kClsidDomDocument30, nullptr, CLSCTX_ALL, IID_IUnknown, unknown.PutVoid());
  if (SUCCEEDED(result)) result = OleRun(unknown.Get());
  ComPtr<IXMLDOMDocument2> doc;
  if (SUCCEEDED(result)) result = unknown->QueryInterface(kIidXmlDomDocument2, doc.PutVoid());
  if (SUCCEEDED(result) && !doc) result = E_NOINTERFACE;
  return doc;
}

// A VARIANT that lends stream to one DOM call (save or load), holding no reference of its own.
VARIANT StreamVariant(IStream* stream) {
  VARIANT variant;
  VariantInit(&variant);
  V_VT(&variant) = VT_UNKNOWN;
  V_UNKNOWN(&variant) = stream;
  return variant;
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
    CStringVariant source(PathText(file));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    Check(m_pDoc->load(source.Get(), &loaded));
    if (loaded == VARIANT_TRUE) return LoadResult::Loaded;
    RaiseIfOutOfMemory();
    // MSXML gives one answer for every failed load; the file system tells missing apart.
    if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        return LoadResult::Missing;
      }
    }
    // Wine's MSXML reads none of the encodings of ForeignEncodings.h (Windows' reads them all,
    // and never comes here with one): such a file is converted here, and loaded as text.
    const std::optional<std::string> bytes = FileBytes(file);
    if (!bytes) return LoadResult::Malformed;
    const std::optional<std::u16string> text = ForeignTextAsUtf16(*bytes);
    if (!text) return LoadResult::Malformed;
    CBstr markup(*text);
    Check(m_pDoc->loadXML(markup.Get(), &loaded));
    if (loaded == VARIANT_TRUE) return LoadResult::LoadedForeignEncoding;
    RaiseIfOutOfMemory();
    return LoadResult::Malformed;
  }

  void SaveTo(const file::OpenFile& file, SaveEncoding encoding) override {
    if (encoding == SaveEncoding::Utf8) DeclareUtf8();
    m_bMayLoseCharacters = encoding == SaveEncoding::AsLoaded && !DeclaresUnicode();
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

  // Makes the declaration say UTF-8, which MSXML then writes: the first child when it is the
  // declaration, else a new first child.
  void DeclareUtf8() {
    std::u16string data = u"version=\"1.0\" encoding=\"UTF-8\"";
    ComPtr<IXMLDOMNode> first;
    Check(m_pDoc->get_firstChild(first.Put()));
    if (first) {
      DOMNodeType type = NODE_INVALID;
      CBstr name;
      xml::Check(first->get_nodeType(&type), first.Get(), IID_IXMLDOMNode);
      xml::Check(first->get_nodeName(name.Put()), first.Get(), IID_IXMLDOMNode);
      if (type == NODE_PROCESSING_INSTRUCTION && name.ToU16() == u"xml") {
        CBstr old;
        xml::Check(first->get_text(old.Put()), first.Get(), IID_IXMLDOMNode);
        const std::u16string oldData = old.ToU16();
        if (oldData.find(u"standalone=\"yes\"") != std::u16string::npos ||
            oldData.find(u"standalone='yes'") != std::u16string::npos) {
          data += u" standalone=\"yes\"";
        } else if (oldData.find(u"standalone=\"no\"") != std::u16string::npos ||
                   oldData.find(u"standalone='no'") != std::u16string::npos) {
          data += u" standalone=\"no\"";
        }
      }
      if (type != NODE_PROCESSING_INSTRUCTION || name.ToU16() != u"xml") first.Reset();
    }
    CBstr target(u"xml");
    CBstr value(data);
    ComPtr<IXMLDOMProcessingInstruction> declaration;
    Check(m_pDoc->createProcessingInstruction(target.Get(), value.Get(), declaration.Put()));
    if (!declaration) Raise(E_POINTER);
    ComPtr<IXMLDOMNode> node;
    xml::Check(declaration->QueryInterface(IID_IXMLDOMNode, node.PutVoid()), declaration.Get(),
               IID_IXMLDOMProcessingInstruction);
    ComPtr<IXMLDOMNode> placed;
    if (first) {
      Check(m_pDoc->replaceChild(node.Get(), first.Get(), placed.Put()));
    } else {
      ComPtr<IXMLDOMNode> firstNow;
      Check(m_pDoc->get_firstChild(firstNow.Put()));
      VARIANT before;
      VariantInit(&before);
      if (firstNow) {
        V_VT(&before) = VT_UNKNOWN;
        V_UNKNOWN(&before) = firstNow.Get();
      }
      Check(m_pDoc->insertBefore(node.Get(), before, placed.Put()));
    }
  }

  // Whether the declaration names an encoding that holds every character (or none, UTF-8).
  bool DeclaresUnicode() {
    ComPtr<IXMLDOMNode> first;
    Check(m_pDoc->get_firstChild(first.Put()));
    if (!first) return true;
    DOMNodeType type = NODE_INVALID;
    CBstr name;
    xml::Check(first->get_nodeType(&type), first.Get(), IID_IXMLDOMNode);
    xml::Check(first->get_nodeName(name.Put()), first.Get(), IID_IXMLDOMNode);
    if (type != NODE_PROCESSING_INSTRUCTION || name.ToU16() != u"xml") return true;
    CBstr data;
    xml::Check(first->get_text(data.Put()), first.Get(), IID_IXMLDOMNode);
    std::u16string text = data.ToU16();
    for (char16_t& c : text) {
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    }
    const auto at = text.find(u"ENCODING");
    if (at == std::u16string::npos) return true;
    const auto quote = text.find_first_of(u"\"'", at);
    if (quote == std::u16string::npos) return true;
    const std::u16string_view value = std::u16string_view(text).substr(quote + 1);
    return value.starts_with(u"UTF-8") || value.starts_with(u"UTF8") ||
           value.starts_with(u"UTF-16") || value.starts_with(u"UTF16");
  }

 public:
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
  ComPtr<IXMLDOMDocument2> m_pDoc;
  bool m_bMayLoseCharacters = false;
};

// The results of this thread's open scopes, innermost last: only a CoInitialize that succeeded
// is balanced by a CoUninitialize.
thread_local std::vector<bool> t_comScopes;

// The file's text of one expected element, walking the first element of each name.
std::optional<std::u16string> TextAt(CMsxmlDocument& doc, std::u16string_view path) {
  NodePtr node = doc.GetDocumentNode();
  while (!path.empty()) {
    const auto slash = path.find(u'/');
    const std::u16string name(path.substr(0, slash));
    path = slash == std::u16string_view::npos ? std::u16string_view() : path.substr(slash + 1);
    if (name.empty()) continue;
    node = node->SelectNodes(name)->GetItem(0);
    if (!node) return std::nullopt;
  }
  return node->GetText();
}

}  // namespace

// A second document, loaded from a stream on the handle: MSXML's own parser, with the settings
// document's load options, on a file that is held without sharing.
bool ReadsBack(Document& written, const file::OpenFile& file,
               const std::vector<ExpectedText>& expected, std::u16string& reason) {
  auto* document = dynamic_cast<CMsxmlDocument*>(&written);
  if (document == nullptr) Raise(E_INVALIDARG);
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
  HRESULT status = S_OK;
  LARGE_INTEGER start{};
  if (file.stream != nullptr) {
    auto* memory = static_cast<IStream*>(file.stream);
    if (const HRESULT seek = memory->Seek(start, STREAM_SEEK_SET, nullptr); FAILED(seek)) {
      RaiseIoStatus(seek);
    }
    CCheckedStream stream(memory);
    status = reader->load(StreamVariant(&stream), &loaded);
    if (FAILED(stream.LastError())) RaiseIoStatus(stream.LastError());
  } else {
    const auto handle = reinterpret_cast<HANDLE>(file.handle);
    if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN)) RaiseIo(GetLastError());
    CHandleStream stream(handle);
    status = reader->load(StreamVariant(&stream), &loaded);
    if (stream.LastError() != ERROR_SUCCESS) RaiseIo(stream.LastError());
  }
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
  for (const ExpectedText& e : expected) {
    const std::optional<std::u16string> text = TextAt(doc, e.path);
    if (!text) {
      reason = u"The written file has no " + e.path + u".";
      return false;
    }
    if (*text != e.text) {
      reason = u"The written file gives another text for " + e.path + u".";
      return false;
    }
  }
  return true;
}

bool SaveAndReadBack(Document& written, const file::OpenFile& file, SaveEncoding encoding,
                     const std::vector<ExpectedText>& expected, std::u16string& reason) {
  written.SaveTo(file, encoding);
  return ReadsBack(written, file, expected, reason);
}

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
