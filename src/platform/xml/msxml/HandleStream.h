// The streams that MSXML writes a document into and reads it back from, each living on the
// caller's stack for one DOM call and remembering the first failure of what lies beneath, so
// that a failing file (or memory) is told apart from a failure of the DOM's own:
//  - CHandleStream, over a file handle that the caller holds, so that MSXML reads and writes the
//    very file that the save holds open: Wine's MSXML opens a path given to save with no
//    sharing, which a file held without FILE_SHARE_DELETE refuses. Reads, writes and seeks go to
//    the handle with ReadFile, WriteFile and SetFilePointerEx;
//  - CCheckedStream, over a stream that the caller holds (a file held in memory).
#pragma once

#include <objidl.h>
#include <windows.h>

namespace vanto::xml {

// What both streams share: they live on the caller's stack for one DOM call, so AddRef and
// Release only count and the DOM holds no reference past the call (a count above 1 afterwards is
// reported by Leaked); and they offer none of IStream's transactions, locks, copies or clones.
class CStackStream : public IStream {
 public:
  CStackStream() = default;
  CStackStream(const CStackStream&) = delete;
  CStackStream& operator=(const CStackStream&) = delete;
  virtual ~CStackStream() = default;

  // True when the DOM kept a reference after the call it was given to.
  bool Leaked() const { return m_nRefs != 1; }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_nRefs; }
  ULONG STDMETHODCALLTYPE Release() override { return --m_nRefs; }

  // IStream: what neither stream offers
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                   ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  ULONG m_nRefs = 1;
};

class CHandleStream final : public CStackStream {
 public:
  explicit CHandleStream(HANDLE file) : m_hFile(file) {}

  // The first failure of the handle, for the error that the DOM call then gives.
  DWORD LastError() const { return m_nLastError; }

  // ISequentialStream
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* done) override;
  HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG size, ULONG* done) override;

  // IStream
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                 ULARGE_INTEGER* position) override;
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override;
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override;

 private:
  HRESULT Failed();

  HANDLE m_hFile;
  DWORD m_nLastError = ERROR_SUCCESS;
};

class CCheckedStream final : public CStackStream {
 public:
  explicit CCheckedStream(IStream* inner) : m_pInner(inner) {}

  // The first failing status of the stream beneath, S_OK while it had none.
  HRESULT LastError() const { return m_nLastError; }

  // ISequentialStream
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* done) override {
    return Noted(m_pInner->Read(buffer, size, done));
  }
  HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG size, ULONG* done) override;

  // IStream
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                 ULARGE_INTEGER* position) override {
    return Noted(m_pInner->Seek(move, origin, position));
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override {
    return Noted(m_pInner->SetSize(size));
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override {
    return Noted(m_pInner->Stat(stat, flags));
  }

 private:
  HRESULT Noted(HRESULT status) {
    if (FAILED(status) && SUCCEEDED(m_nLastError)) m_nLastError = status;
    return status;
  }

  IStream* m_pInner;
  HRESULT m_nLastError = S_OK;
};

}  // namespace vanto::xml
