// A program for the tests of RunWithPipes on Windows: it prints its
// arguments one to a line, then its standard input, writes "oops" on
// standard error and ends with the exit code in PROBE_EXIT. With the one
// argument "hang" it starts itself again and waits for ever.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && wcscmp(argv[1], L"hang") == 0) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    wchar_t command[] = L"probe hang-child";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    CreateProcessW(self, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child);
    Sleep(INFINITE);
  }
  if (argc == 2 && wcscmp(argv[1], L"hang-child") == 0) Sleep(INFINITE);
  for (int i = 1; i < argc; ++i) {
    char utf8[1024];
    WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, utf8, sizeof utf8, nullptr, nullptr);
    std::printf("%s\n", utf8);
  }
  for (int c = std::getchar(); c != EOF; c = std::getchar()) std::putchar(c);
  std::fputs("oops", stderr);
  const char* code = std::getenv("PROBE_EXIT");
  return code != nullptr ? std::atoi(code) : 0;
}
