/*
 * Carries COM stream calls over to a Win32 file handle, so that code which knows only IStream
 * reads and writes the file directly. A failed Win32 call goes through Failed(), which returns it
 * as an HRESULT and keeps the first error in m_nLastError, where later failures do not replace it.
 * The checked stream instead passes writes to an inner stream and puts their status through
 * Noted().
 */
#include "platform/xml/msxml/HandleStream.h"

namespace vanto::xml {

// Must directly follow the failing call, before another call changes the thread's last error.
HRESULT CHandleStream::Failed() {
  const DWORD error = GetLastError();
  if (m_nLastError == ERROR_SUCCESS) m_nLastError = error;
  return HRESULT_FROM_WIN32(error);
}

HRESULT CStackStream::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISequentialStream) ||
      IsEqualIID(iid, IID_IStream)) {
    *object = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT CHandleStream::Read(void* buffer, ULONG size, ULONG* done) {
  DWORD read = 0;
  if (!ReadFile(m_hFile, buffer, size, &read, nullptr)) return Failed();
  if (done != nullptr) *done = read;
  // Reaching the end is no error: 100 bytes got of 4096 asked gives S_FALSE with done at 100.
  return read < size ? S_FALSE : S_OK;
}

HRESULT CHandleStream::Write(const void* buffer, ULONG size, ULONG* done) {
  DWORD written = 0;
  if (!WriteFile(m_hFile, buffer, size, &written, nullptr)) return Failed();
  if (done != nullptr) *done = written;
  if (written != size) {
    // WriteFile itself succeeded, so there is no system error to fetch and one is supplied.
    if (m_nLastError == ERROR_SUCCESS) m_nLastError = ERROR_WRITE_FAULT;
    return STG_E_MEDIUMFULL;
  }
  return S_OK;
}

HRESULT CHandleStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) {
  DWORD method = FILE_BEGIN;
  switch (origin) {
    case STREAM_SEEK_SET:
      method = FILE_BEGIN;
      break;
    case STREAM_SEEK_CUR:
      method = FILE_CURRENT;
      break;
    case STREAM_SEEK_END:
      method = FILE_END;
      break;
    default:
      return STG_E_INVALIDFUNCTION;
  }
  LARGE_INTEGER now{};
  if (!SetFilePointerEx(m_hFile, move, &now, method)) return Failed();
  if (position != nullptr) position->QuadPart = static_cast<ULONGLONG>(now.QuadPart);
  return S_OK;
}

HRESULT CHandleStream::SetSize(ULARGE_INTEGER size) {
  // SetEndOfFile cuts or extends at the file pointer, so the position is saved here, moved to the
  // new size and put back afterwards.
  LARGE_INTEGER here{};
  LARGE_INTEGER zero{};
  if (!SetFilePointerEx(m_hFile, zero, &here, FILE_CURRENT)) return Failed();
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(size.QuadPart);
  if (!SetFilePointerEx(m_hFile, end, nullptr, FILE_BEGIN) || !SetEndOfFile(m_hFile)) {
    return Failed();
  }
  if (!SetFilePointerEx(m_hFile, here, nullptr, FILE_BEGIN)) return Failed();
  return S_OK;
}

HRESULT CCheckedStream::Write(const void* buffer, ULONG size, ULONG* done) {
  // Counted locally because the caller may pass null for done, and the check for a short write
  // needs the number.
  ULONG written = 0;
  const HRESULT status = Noted(m_pInner->Write(buffer, size, &written));
  if (done != nullptr) *done = written;
  if (SUCCEEDED(status) && written != size) return Noted(STG_E_MEDIUMFULL);
  return status;
}

HRESULT CHandleStream::Stat(STATSTG* stat, DWORD) {
  if (stat == nullptr) return STG_E_INVALIDPOINTER;
  *stat = STATSTG{};
  stat->type = STGTY_STREAM;
  LARGE_INTEGER size{};
  // Beyond type, size and mode, the fields stay zero, so the name is null whatever the flag asks.
  if (!GetFileSizeEx(m_hFile, &size)) return Failed();
  stat->cbSize.QuadPart = static_cast<ULONGLONG>(size.QuadPart);
  stat->grfMode = STGM_READWRITE;
  return S_OK;
}

}  // namespace vanto::xml
