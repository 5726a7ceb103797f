// CAdapterList on the real Direct3D 9 backend with the test d3d9.dll beside this program in
// place of the system's (one folder per mode, each run with only its mode's tests): every way
// that enumeration fails gives 0, and a normal one gives the adapters in ordinal order with
// their descriptions as code page 932 text.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "TestD3d9.h"
#include "adapters/AdapterList.h"
#include "platform/text/NarrowText.h"

namespace vanto::test {
namespace {

// The test DLL's record; fails the test when the system's d3d9.dll was loaded instead.
const TestD3d9State* TestDll(const wchar_t* mode) {
  const HMODULE d3d9 = GetModuleHandleW(L"d3d9.dll");
  // Through void (*)(), the one function type that any other converts to without a warning.
  const auto getState = d3d9 ? reinterpret_cast<GetTestD3d9State>(reinterpret_cast<void (*)()>(
                                   GetProcAddress(d3d9, "VantoTestD3d9GetState")))
                             : nullptr;
  if (getState == nullptr) {
    ADD_FAILURE() << "the test d3d9.dll is not loaded (WINEDLLOVERRIDES=d3d9=n, beside the exe)";
    return nullptr;
  }
  const TestD3d9State* state = getState();
  EXPECT_STREQ(state->mode, mode);
  return state;
}

TEST(NoObject, EnumerateGivesZero) {
  const TestD3d9State* dll = TestDll(L"no-object");
  ASSERT_NE(dll, nullptr);
  CAdapterList adapters;
  EXPECT_EQ(adapters.Enumerate(), 0);
  EXPECT_EQ(dll->sdkVersion, 31u);
  EXPECT_EQ(adapters.GetCount(), 0u);
  EXPECT_EQ(adapters.GetDescription(0), nullptr);
  EXPECT_EQ(adapters.ReleaseDirect3D(), 1);
}

TEST(NoAdapter, EnumerateGivesZeroAndTheObjectIsReleased) {
  const TestD3d9State* dll = TestDll(L"no-adapter");
  ASSERT_NE(dll, nullptr);
  {
    CAdapterList adapters;
    EXPECT_EQ(adapters.Enumerate(), 0);
    EXPECT_EQ(adapters.GetCount(), 0u);
    EXPECT_EQ(adapters.GetDescription(0), nullptr);
    EXPECT_EQ(dll->references, 1) << "held until the list goes";
  }
  EXPECT_EQ(dll->identifierCalls, 0u);
  EXPECT_EQ(dll->references, 0);
}

TEST(FailingIdentifier, EnumerateStopsAtTheFirstFailingOrdinal) {
  const TestD3d9State* dll = TestDll(L"failing-identifier");
  ASSERT_NE(dll, nullptr);
  {
    CAdapterList adapters;
    EXPECT_EQ(adapters.Enumerate(), 0);
    EXPECT_EQ(dll->identifierCalls, 2u) << "ordinal 0, then the failing ordinal 1, and no more";
    EXPECT_EQ(dll->lastFlags, 0u);
  }
  EXPECT_EQ(dll->references, 0);
}

TEST(Normal, AdaptersComeInOrdinalOrderWithTheirCodePage932Descriptions) {
  const TestD3d9State* dll = TestDll(L"normal");
  ASSERT_NE(dll, nullptr);
  ASSERT_EQ(GetACP(), 932u) << "the harness runs Wine with a Japanese locale";

  CAdapterList adapters;
  ASSERT_EQ(adapters.Enumerate(), 1);
  EXPECT_EQ(dll->sdkVersion, 31u);
  EXPECT_EQ(dll->lastFlags, 0u);
  ASSERT_EQ(adapters.GetCount(), 3u);
  EXPECT_STREQ(adapters.GetDescription(0), kPlainAdapter);
  EXPECT_STREQ(adapters.GetDescription(1), kJapaneseAdapterCp932);
  EXPECT_STREQ(adapters.GetDescription(2), kPlainAdapter) << "duplicates stay";
  EXPECT_EQ(adapters.GetDescription(3), nullptr);
  EXPECT_EQ(adapters.GetDescription(static_cast<std::uint32_t>(-1)), nullptr);
  EXPECT_EQ(text::NarrowToUtf16(adapters.GetDescription(1)), u"Vanto 日本語アダプタ ①");

  EXPECT_EQ(adapters.ReleaseDirect3D(), 1);
  EXPECT_EQ(dll->references, 0);
  EXPECT_STREQ(adapters.GetDescription(1), kJapaneseAdapterCp932) << "the texts outlive it";
  EXPECT_EQ(adapters.ReleaseDirect3D(), 1);
  EXPECT_EQ(dll->references, 0);
}

}  // namespace
}  // namespace vanto::test
