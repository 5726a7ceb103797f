// Owners for COM references and COM strings and variants, for the MSXML backend: each releases
// what it holds exactly once, on destruction or when it is filled anew.
#pragma once

#include <oleauto.h>
#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/StatusError.h"

namespace vanto::xml {

// One counted reference to a COM interface, or none.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { Reset(); }
  ComPtr(const ComPtr& other) : m_p(other.m_p) {
    if (m_p) m_p->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(m_p, other.m_p);
    return *this;
  }

  T* Get() const { return m_p; }
  T* operator->() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }

  // The out-parameter of a call that hands over a reference; the one held so far is released.
  T** Put() {
    Reset();
    return &m_p;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }

  void Reset() {
    if (m_p) std::exchange(m_p, nullptr)->Release();
  }

 private:
  T* m_p = nullptr;
};

// A COM string (BSTR).
class CBstr {
 public:
  CBstr() = default;
  explicit CBstr(std::u16string_view text)
      : m_bstr(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                                 static_cast<UINT>(text.size()))) {
    if (m_bstr == nullptr) throw CStatusError(kOutOfMemory, {});
  }
  ~CBstr() { SysFreeString(m_bstr); }
  CBstr(const CBstr&) = delete;
  CBstr& operator=(const CBstr&) = delete;

  BSTR Get() const { return m_bstr; }
  BSTR* Put() {
    SysFreeString(std::exchange(m_bstr, nullptr));
    return &m_bstr;
  }
  // Handing the string to a variant, which frees it from then on.
  BSTR Detach() { return std::exchange(m_bstr, nullptr); }
  std::u16string ToU16() const {
    if (m_bstr == nullptr) return {};  // COM's empty string
    return {reinterpret_cast<const char16_t*>(m_bstr), SysStringLen(m_bstr)};
  }

 private:
  BSTR m_bstr = nullptr;
};

// A string variant (VT_BSTR).
class CStringVariant {
 public:
  explicit CStringVariant(std::u16string_view text) {
    VariantInit(&m_variant);
    CBstr value(text);
    V_VT(&m_variant) = VT_BSTR;
    V_BSTR(&m_variant) = value.Detach();
  }
  ~CStringVariant() { VariantClear(&m_variant); }
  CStringVariant(const CStringVariant&) = delete;
  CStringVariant& operator=(const CStringVariant&) = delete;

  // By value, as the DOM's methods take it: the callee borrows, this object still frees it.
  VARIANT Get() const { return m_variant; }

 private:
  VARIANT m_variant;
};

}  // namespace vanto::xml
