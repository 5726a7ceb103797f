// Windows: the one call of the file backend (win32/SafeSave.cpp) that a test may replace, so that
// a failure the system gives only rarely can be made at will: setting the temporary file's delete
// disposition (FileDispositionInfo), both when it is marked for deletion right after its creation
// and when the mark is cleared before the rename. The program never replaces it.
#pragma once

#include <windows.h>

namespace vanto::file::seam {

// Sets file's delete disposition to deleteFile; FALSE with the last error set when it fails, as
// SetFileInformationByHandle does.
using SetDisposition = BOOL (*)(HANDLE file, BOOL deleteFile);

// Makes the backend use how (the system's call again when null); returns the one used before.
SetDisposition ReplaceSetDisposition(SetDisposition how);

}  // namespace vanto::file::seam
