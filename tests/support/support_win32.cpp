// The Windows host's test support: programs started by CreateProcessW on
// pipes, in a job that a timeout ends whole.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "tests/support/support.h"

namespace test_support {
namespace {

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  std::wstring wide(
      static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0)),
      L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), static_cast<int>(wide.size()));
  return wide;
}

// One argument as the C run-time's parser reads it back: quoted, with the
// backslashes before a quote (and before the closing one) doubled.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring CommandLine(const std::filesystem::path& program, const ProgramOptions& options) {
  std::wstring line;
  AppendQuoted(line, program.wstring());
  for (const auto& arg : options.args) {
    line += L' ';
    AppendQuoted(line, Wide(arg));
  }
  return line;
}

// The test's own environment with TERM and the options' variables set, as a
// block of NAME=value strings. Windows compares names without case.
std::wstring Environment(const ProgramOptions& options) {
  std::map<std::wstring, std::wstring, decltype([](const std::wstring& a, const std::wstring& b) {
             return _wcsicmp(a.c_str(), b.c_str()) < 0;
           })>
      variables;
  if (wchar_t* block = GetEnvironmentStringsW(); block != nullptr) {
    for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
      const std::wstring text = entry;
      // Names of the form "=C:" (a drive's directory) start with '='.
      const auto equals = text.find(L'=', 1);
      if (equals != std::wstring::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    FreeEnvironmentStringsW(block);
  }
  variables[L"TERM"] = Wide(options.term);
  for (const auto& [name, value] : options.env) variables[Wide(name)] = Wide(value);
  std::wstring block;
  for (const auto& [name, value] : variables) {
    block += name;
    block += L'=';
    block += value;
    block += L'\0';
  }
  block += L'\0';
  return block;
}

struct OwnedHandle {
  HANDLE handle = nullptr;
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE h) : handle(h) {}
  ~OwnedHandle() { Close(); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  void Close() {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = nullptr;
  }
};

struct Pipe {
  OwnedHandle read;
  OwnedHandle write;
  Pipe() {
    if (!CreatePipe(&read.handle, &write.handle, nullptr, 0)) {
      throw std::runtime_error("CreatePipe failed");
    }
  }
};

std::string ReadToEnd(HANDLE from) {
  std::string out;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
  return out;
}

// Only the child's ends of its pipes may be inherited, and only by the child
// being made: the handles are made inheritable for one CreateProcessW at a time.
std::mutex inheritance;

}  // namespace

// Wine's own ntdll says which Wine it is; Windows' has no such entry.
bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TempDir::TempDir() {
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "morvanti-test-%08x", static_cast<unsigned>(random()));
    if (std::filesystem::create_directory(base / name)) {
      path_ = base / name;
      return;
    }
  }
  throw std::runtime_error("no scratch directory");
}

RunResult RunWithPipes(const std::filesystem::path& program, const ProgramOptions& options,
                       std::string_view input, int timeout_ms) {
  Pipe in, out, err;
  std::wstring command = CommandLine(program.lexically_normal().make_preferred(), options);
  std::wstring environment = Environment(options);
  const std::wstring directory =
      options.working_dir.empty() ? std::wstring() : options.working_dir.wstring();

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.read.handle;
  startup.hStdOutput = out.write.handle;
  startup.hStdError = err.write.handle;
  PROCESS_INFORMATION process{};
  OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
  {
    std::lock_guard lock(inheritance);
    for (HANDLE h : {in.read.handle, out.write.handle, err.write.handle}) {
      SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    const BOOL started = CreateProcessW(
        nullptr, command.data(), nullptr, nullptr, /*inherit handles=*/TRUE,
        CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED | CREATE_NO_WINDOW, environment.data(),
        directory.empty() ? nullptr : directory.c_str(), &startup, &process);
    for (HANDLE h : {in.read.handle, out.write.handle, err.write.handle}) {
      SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
    }
    if (!started) {
      RunResult failed;
      failed.err =
          "cannot start " + program.string() + ": error " + std::to_string(GetLastError()) + "\n";
      return failed;
    }
  }
  OwnedHandle process_handle(process.hProcess);
  if (job.handle != nullptr) AssignProcessToJobObject(job.handle, process.hProcess);
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  in.read.Close();
  out.write.Close();
  err.write.Close();

  RunResult result;
  // Each pipe on a thread of its own, so that a program that writes much to
  // one while the test writes to another never stops either.
  std::atomic<int> streams_open{2};
  std::thread writer([&] {
    std::string_view rest = input;
    DWORD put = 0;
    while (!rest.empty() && ::WriteFile(in.write.handle, rest.data(),
                                        static_cast<DWORD>(rest.size()), &put, nullptr)) {
      rest.remove_prefix(put);
    }
    in.write.Close();
  });
  std::thread error_reader([&] {
    result.err = ReadToEnd(err.read.handle);
    --streams_open;
  });
  std::thread output_reader([&] {
    result.out = ReadToEnd(out.read.handle);
    --streams_open;
  });

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  const DWORD waited = WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeout_ms));
  // As on POSIX, what the program started may write on to the end of the
  // time given; then it ends with the program.
  WaitUntil([&] { return streams_open == 0 || std::chrono::steady_clock::now() >= deadline; },
            timeout_ms);
  if (job.handle != nullptr) TerminateJobObject(job.handle, 255);
  TerminateProcess(process.hProcess, 255);
  writer.join();
  error_reader.join();
  output_reader.join();
  DWORD code = 0;
  if (waited == WAIT_OBJECT_0 && GetExitCodeProcess(process.hProcess, &code)) {
    result.exit_code = static_cast<int>(code);
  }
  return result;
}

}  // namespace test_support
