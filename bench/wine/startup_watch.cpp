// The start-up benchmark's stopwatch inside Wine. It starts the programs in turn, again and
// again, in the settings folder given, and times each from CreateProcessW until its window
// titled "TALVERIN Config" is visible; then it cancels the dialog and waits for the program to
// end. The first round warms the caches and is left out. Output: one JSON object, program
// path -> list of milliseconds.
//   vanto_wine_startup_watch ROUNDS FOLDER PROGRAM...
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

namespace {

struct Search {
  DWORD process;
  HWND found;
};

BOOL CALLBACK FindShown(HWND hWnd, LPARAM param) {
  auto& search = *reinterpret_cast<Search*>(param);
  DWORD process = 0;
  ::GetWindowThreadProcessId(hWnd, &process);
  wchar_t title[64] = {};
  if (process == search.process && ::IsWindowVisible(hWnd) &&
      ::GetWindowTextW(hWnd, title, 64) > 0 && std::wcscmp(title, L"TALVERIN Config") == 0) {
    search.found = hWnd;
    return FALSE;
  }
  return TRUE;
}

// Milliseconds to the visible dialog, or a negative number when it did not show.
double TimeOne(const std::wstring& program, const std::wstring& folder) {
  LARGE_INTEGER frequency, start, now;
  ::QueryPerformanceFrequency(&frequency);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::wstring command = L"\"";
  command += program;
  command += L"\"";
  ::QueryPerformanceCounter(&start);
  if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.c_str(), &startup, &process)) {
    return -1;
  }
  double ms = -1;
  Search search{process.dwProcessId, nullptr};
  for (;;) {
    ::EnumWindows(FindShown, reinterpret_cast<LPARAM>(&search));
    ::QueryPerformanceCounter(&now);
    if (search.found != nullptr) {
      ms = 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) /
           static_cast<double>(frequency.QuadPart);
      break;
    }
    if (::WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) break;
    if (now.QuadPart - start.QuadPart > 30 * frequency.QuadPart) break;
    ::Sleep(1);
  }
  if (search.found != nullptr) ::PostMessageW(search.found, WM_COMMAND, IDCANCEL, 0);
  if (::WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.hProcess, 3);
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return ms;
}

std::string Utf8(const std::wstring& text) {
  char buffer[1024] = {};
  ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, buffer, sizeof buffer, nullptr, nullptr);
  std::string out;
  for (const char* c = buffer; *c != 0; ++c) {
    if (*c == '\\' || *c == '"') out += '\\';
    out += *c;
  }
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fputs("usage: vanto_wine_startup_watch ROUNDS FOLDER PROGRAM...\n", stderr);
    return 2;
  }
  const int rounds = std::wcstol(argv[1], nullptr, 10);
  const std::wstring folder = argv[2];
  std::vector<std::wstring> programs(argv + 3, argv + argc);
  std::map<std::wstring, std::vector<double>> times;
  for (int round = 0; round <= rounds; ++round) {
    // Alternated, and in turned order every other round, so that neither program always
    // follows the other.
    std::vector<std::wstring> order = programs;
    if (round % 2 == 1) order.assign(programs.rbegin(), programs.rend());
    for (const auto& program : order) {
      const double ms = TimeOne(program, folder);
      if (ms < 0) {
        std::fprintf(stderr, "%s showed no dialog\n", Utf8(program).c_str());
        return 3;
      }
      if (round > 0) times[program].push_back(ms);  // round 0 warms the caches
    }
  }
  std::string out = "{";
  for (const auto& [program, list] : times) {
    if (out.size() > 1) out += ",";
    out += '"';
    out += Utf8(program);
    out += "\":[";
    for (std::size_t i = 0; i < list.size(); ++i) {
      char value[32];
      std::snprintf(value, sizeof value, "%s%.2f", i > 0 ? "," : "", list[i]);
      out += value;
    }
    out += "]";
  }
  std::puts((out + "}").c_str());
  return 0;
}
