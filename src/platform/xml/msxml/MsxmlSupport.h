// What the MSXML backend's files share (MsxmlDom.cpp, Declaration.cpp): MSXML 3.0's class and
// interface identifiers, the checks that raise a failing status with the DOM's own description
// (IErrorInfo) or the system's text, and the making of a new document.
#pragma once

#include <msxml2.h>
#include <ole2.h>
#include <windows.h>

#include <string>

#include "platform/StatusError.h"
#include "platform/win32/Win32Text.h"
#include "platform/xml/msxml/ComPtr.h"

namespace vanto::xml {

// The class and interface identifiers that the toolchain's import libraries lack.
// {F5078F32-C551-11D3-89B9-0000F81FE221}: MSXML 3.0's document class, DOMDocument30.
inline constexpr CLSID kClsidDomDocument30 = {
    0xF5078F32, 0xC551, 0x11D3, {0x89, 0xB9, 0x00, 0x00, 0xF8, 0x1F, 0xE2, 0x21}};
// {2933BF95-7B36-11D2-B20E-00C04F983E60}: IXMLDOMDocument2.
inline constexpr IID kIidXmlDomDocument2 = {
    0x2933BF95, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

inline std::u16string WithoutLineEnd(std::u16string text) {
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.pop_back();
  return text;
}

inline std::u16string Description(HRESULT status, IUnknown* object, const IID& iid) {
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
inline void Check(HRESULT status, IUnknown* object, const IID& iid) {
  if (FAILED(status)) {
    throw CStatusError(static_cast<Status>(status), Description(status, object, iid));
  }
}

[[noreturn]] inline void Raise(HRESULT status) {
  throw CStatusError(static_cast<Status>(status), win32::SystemMessage(static_cast<DWORD>(status)));
}

[[noreturn]] inline void RaiseLastError() {
  const DWORD error = GetLastError();
  throw CStatusError(static_cast<Status>(HRESULT_FROM_WIN32(error)), win32::SystemMessage(error));
}

// A system call on the file being written or read back failed: the file system's verdict,
// which no other encoding would change.
[[noreturn]] inline void RaiseIo(DWORD error) { throw win32::Win32Error(error, ErrorKind::Io); }
[[noreturn]] inline void RaiseIoStatus(HRESULT status) {
  throw CStatusError(static_cast<Status>(status), win32::SystemMessage(static_cast<DWORD>(status)),
                     ErrorKind::Io);
}

inline VARIANT_BOOL ToVariantBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

// A new MSXML 3.0 document: CoCreateInstance, OleRun, QueryInterface, the IUnknown released in
// every case.
inline ComPtr<IXMLDOMDocument2> NewDomDocument(HRESULT& result) {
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
inline VARIANT StreamVariant(IStream* stream) {
  VARIANT variant;
  VariantInit(&variant);
  V_VT(&variant) = VT_UNKNOWN;
  V_UNKNOWN(&variant) = stream;
  return variant;
}

}  // namespace vanto::xml
