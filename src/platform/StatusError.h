// The one exception type of the program: a failing status (HRESULT-style code) with the
// description that the failing component gave. Thrown by the DOM, file and text layers and by the
// settings document; caught only by the start-up routine.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace vanto {

using Status = std::int32_t;  // HRESULT layout: negative means failure

inline constexpr Status kOk = 0;
inline constexpr Status kFalse = 1;                                        // S_FALSE
inline constexpr Status kPointer = static_cast<Status>(0x80004003u);       // E_POINTER
inline constexpr Status kFail = static_cast<Status>(0x80004005u);          // E_FAIL
inline constexpr Status kOutOfMemory = static_cast<Status>(0x8007000Eu);   // E_OUTOFMEMORY
inline constexpr Status kAccessDenied = static_cast<Status>(0x80070005u);  // E_ACCESSDENIED
inline constexpr Status kInvalidArg = static_cast<Status>(0x80070057u);    // E_INVALIDARG
// The program's own status (customer bit set, interface facility): the written file did not read
// back as written, so it does not replace the settings file. No system has a text for it.
inline constexpr Status kWrittenFileUnreadable = static_cast<Status>(0xA0040001u);
// The program's own status: the settings file is a FIFO, a device, a socket or a folder, which
// the program neither reads nor replaces.
inline constexpr Status kNotRegularFile = static_cast<Status>(0xA0040002u);
// The program's own status: the settings file changed under the save and no longer loads.
inline constexpr Status kChangedUnreadable = static_cast<Status>(0xA0040003u);
// The program's own status: the current folder is the Windows folder or its system folder.
inline constexpr Status kInWindowsFolder = static_cast<Status>(0xA0040004u);

// What went wrong, so that the start-up routine can choose its message.
enum class ErrorKind {
  Dom,          // the XML component is missing or a DOM call failed
  WrongRoot,    // the loaded document's root element is not Property
  SaveRefused,  // the file system refused the save; the old file is unchanged
  // A system call on the file being written failed (write, flush, seek, truncate): no encoding
  // would fare better, so the save ends refused. Raised by the DOM's save, never shown as such.
  Io,
  // A save in place failed and the old bytes could not be put back either; they are kept in the
  // recovery copy that GetKeptAt names.
  RestoreFailed,
  // The settings file is no regular file (a FIFO, a device, a socket, a folder): nothing read.
  NotRegularFile,
  // Another program changed the settings file while the dialog was open, and what it left does
  // not load: the file is left as that program wrote it.
  ChangedUnreadable,
  // The file changed between the save's check and its replacement: the save starts over. Raised
  // by the save policy, never shown as such.
  ChangedMeanwhile,
  // The program was started in the Windows folder or its system folder, where no game keeps its
  // settings: nothing read or written.
  WindowsFolder,
};

class CStatusError : public std::exception {
 public:
  CStatusError(Status status, std::u16string description, ErrorKind kind = ErrorKind::Dom)
      : m_nStatus(status), m_strDescription(std::move(description)), m_kind(kind) {}

  Status GetStatus() const noexcept { return m_nStatus; }
  // The component's own text (UTF-16); may be empty when it gave none.
  const std::u16string& GetDescription() const noexcept { return m_strDescription; }
  ErrorKind GetKind() const noexcept { return m_kind; }
  // Where the old content was kept, for RestoreFailed; empty otherwise.
  const std::u16string& GetKeptAt() const noexcept { return m_strKeptAt; }
  CStatusError& KeptAt(std::u16string place) {
    m_strKeptAt = std::move(place);
    return *this;
  }
  const char* what() const noexcept override { return "VantoConfig status error"; }

 private:
  Status m_nStatus;
  std::u16string m_strDescription;
  ErrorKind m_kind;
  std::u16string m_strKeptAt;
};

// Throws CStatusError when status is a failure.
inline void ThrowIfFailed(Status status, std::u16string description = {},
                          ErrorKind kind = ErrorKind::Dom) {
  if (status < 0) throw CStatusError(status, std::move(description), kind);
}

}  // namespace vanto
