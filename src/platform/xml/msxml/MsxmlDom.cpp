// Windows: the DOM is MSXML 3.0's document class DOMDocument30, reached through COM. Each DOM
// call is checked; a failing status is raised with the DOM's own description where the object
// gives one for the interface (IErrorInfo), else with the system's text for the status.
#include <msxml2.h>
#include <ole2.h>
#include <windows.h>

#include <vector>

#include "platform/text/win32/Win32Text.h"
#include "platform/xml/Dom.h"
#include "platform/xml/msxml/ComPtr.h"

namespace vanto::xml {

namespace {

// The class and interface identifiers that the toolchain's import libraries lack.
// {F5078F32-C551-11D3-89B9-0000F81FE221}: MSXML 3.0's document class, DOMDocument30.
constexpr CLSID kClsidDomDocument30 = {
    0xF5078F32, 0xC551, 0x11D3, {0x89, 0xB9, 0x00, 0x00, 0xF8, 0x1F, 0xE2, 0x21}};
// {2933BF95-7B36-11D2-B20E-00C04F983E60}: IXMLDOMDocument2.
constexpr IID kIidXmlDomDocument2 = {
    0x2933BF95, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

std::u16string Description(HRESULT status, IUnknown* object, const IID& iid) {
  ComPtr<ISupportErrorInfo> support;
  if (object != nullptr &&
      SUCCEEDED(object->QueryInterface(IID_ISupportErrorInfo, support.PutVoid())) &&
      support->InterfaceSupportsErrorInfo(iid) == S_OK) {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Put()) == S_OK && info) {
      CBstr text;
      if (SUCCEEDED(info->GetDescription(text.Put()))) {
        std::u16string description = text.ToU16();
        while (!description.empty() &&
               (description.back() == u'\n' || description.back() == u'\r')) {
          description.pop_back();
        }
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

VARIANT_BOOL ToVariantBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

std::u16string PathText(const std::filesystem::path& file) {
  return win32::FromWide(file.native());
}

class CMsxmlNode final : public Node {
 public:
  explicit CMsxmlNode(ComPtr<IXMLDOMNode> node) : m_pNode(std::move(node)) {}

  NodeListPtr SelectNodes(const std::u16string& expression) override;

  NodePtr AppendChild(const NodePtr& child) override {
    auto* ours = dynamic_cast<CMsxmlNode*>(child.get());
    if (ours == nullptr) Raise(E_INVALIDARG);
    ComPtr<IXMLDOMNode> appended;
    Check(m_pNode->appendChild(ours->m_pNode.Get(), appended.Put()), m_pNode.Get(),
          IID_IXMLDOMNode);
    if (!appended) Raise(E_POINTER);
    return std::make_shared<CMsxmlNode>(std::move(appended));
  }

  std::u16string GetText() override {
    CBstr text;
    Check(m_pNode->get_text(text.Put()), m_pNode.Get(), IID_IXMLDOMNode);
    return text.ToU16();
  }

  void PutText(const std::u16string& text) override {
    CBstr value(text);
    Check(m_pNode->put_text(value.Get()), m_pNode.Get(), IID_IXMLDOMNode);
  }

 private:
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
    // MSXML gives one answer for every failed load; the file system tells missing apart.
    if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        return LoadResult::Missing;
      }
    }
    return LoadResult::Malformed;
  }

  void SaveTo(const std::filesystem::path& file) override {
    CStringVariant destination(PathText(file));
    const HRESULT status = m_pDoc->save(destination.Get());
    Check(status);
    // A success status other than S_OK: the file may be incomplete, and must not replace one.
    if (status != S_OK) Raise(E_FAIL);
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

  ComPtr<IXMLDOMDocument2> m_pDoc;
};

// The results of this thread's open scopes, innermost last: only a CoInitialize that succeeded
// is balanced by a CoUninitialize.
thread_local std::vector<bool> t_comScopes;

}  // namespace

std::unique_ptr<Document> CreateDocument(Status& status) {
  ComPtr<IUnknown> unknown;
  HRESULT result =
      CoCreateInstance(kClsidDomDocument30, nullptr, CLSCTX_ALL, IID_IUnknown, unknown.PutVoid());
  if (SUCCEEDED(result)) result = OleRun(unknown.Get());
  ComPtr<IXMLDOMDocument2> doc;
  if (SUCCEEDED(result)) result = unknown->QueryInterface(kIidXmlDomDocument2, doc.PutVoid());
  if (SUCCEEDED(result) && !doc) result = E_NOINTERFACE;
  status = static_cast<Status>(result);
  if (FAILED(result) || !doc) return nullptr;
  return std::make_unique<CMsxmlDocument>(std::move(doc));
}

RuntimeScope::RuntimeScope() { t_comScopes.push_back(SUCCEEDED(CoInitialize(nullptr))); }

RuntimeScope::~RuntimeScope() {
  const bool initialised = !t_comScopes.empty() && t_comScopes.back();
  if (!t_comScopes.empty()) t_comScopes.pop_back();
  if (initialised) CoUninitialize();
}

}  // namespace vanto::xml
