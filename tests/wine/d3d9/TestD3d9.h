// The test d3d9.dll: a Direct3D 9 of the tests' own, placed beside a program and loaded in place
// of the system's with WINEDLLOVERRIDES=d3d9=n, to make the adapter enumeration fail in each way
// that it can, or give adapters that the tests know:
//   no-object           Direct3DCreate9 gives null
//   no-adapter          GetAdapterCount gives 0
//   failing-identifier  3 adapters; GetAdapterIdentifier fails for ordinal 1
//   normal              3 adapters: "Vanto Test Adapter", a Japanese description in code page
//                       932, and "Vanto Test Adapter" again
//   long-description    as normal, with a description far wider than the adapter field second
//   overlong-description  as normal, with a description wider than any screen second
// A build with VANTO_TEST_D3D9_MODE fixes the mode; one without reads it from the file
// "vanto-test-d3d9.txt" beside the DLL (normal when there is none).
#pragma once

#include <windows.h>

namespace vanto::test {

// The Japanese adapter's description, as code page 932 bytes: "Vanto 日本語アダプタ ①".
inline constexpr char kJapaneseAdapterCp932[] =
    "Vanto \x93\xFA\x96\x7B\x8C\xEA\x83\x41\x83\x5F\x83\x76\x83\x5E \x87\x40";
inline constexpr char kPlainAdapter[] = "Vanto Test Adapter";
inline constexpr char kLongAdapter[] =
    "Vanto Test Adapter with a description far longer than the adapter field (Direct3D 9Ex)";

// What the DLL saw, for the tests to check (exported as VantoTestD3d9GetState).
struct TestD3d9State {
  wchar_t mode[32];      // the mode in use
  UINT sdkVersion;       // what Direct3DCreate9 was given last
  LONG references;       // references to the Direct3D object still held
  UINT identifierCalls;  // GetAdapterIdentifier calls so far
  DWORD lastFlags;       // the flags of the last GetAdapterIdentifier call
};

using GetTestD3d9State = const TestD3d9State*(WINAPI*)();

}  // namespace vanto::test
