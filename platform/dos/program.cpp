// The program's run: parameters, the exit-procedure chain and every way the
// program ends.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/internal.h"

namespace dos {
namespace {

// The one program this process runs.
struct ProgramState {
  std::vector<std::string> params;
  ExitProcedure exit_proc = nullptr;
  int exit_code = 0;
  std::string report;  // the run-time error report, "" for a Halt
  EndHook end_hook = nullptr;
  bool hook_called = false;            // the test's hook is unwinding to the test
  std::source_location main_location;  // where RunProgram was called
};

ProgramState& Program() {
  static ProgramState state;
  return state;
}

std::string RunErrorReport(int error_number, const std::string& location) {
  return "Runtime error " + std::to_string(error_number) + " at " + location + ".";
}

// Every end comes through here. An exit procedure that ends the program
// itself comes back in: the procedures it ran are already out of the chain,
// so the inner call carries on with the rest and finishes the program.
[[noreturn]] void EndProgram(int exit_code, std::string report) {
  ProgramState& program = Program();
  program.hook_called = false;
  program.exit_code = exit_code;
  program.report = std::move(report);
  while (program.exit_proc != nullptr) {
    const ExitProcedure procedure = program.exit_proc;
    program.exit_proc = nullptr;
    try {
      procedure();
    } catch (...) {
      if (program.hook_called) throw;
      program.exit_code = kInternalError;
      program.report =
          RunErrorReport(kInternalError, internal::LocationText(program.main_location));
    }
  }
  std::cout.flush();
  std::fflush(stdout);
  if (!program.report.empty()) {
    std::fputs(program.report.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
  if (program.end_hook != nullptr) {
    program.hook_called = true;
    program.end_hook(program.exit_code, program.report);
  }
  std::exit(program.exit_code);
}

}  // namespace

void RunProgram(int argc, char** argv, ProgramBody body, std::source_location where) {
  ProgramState& program = Program();
  program.params.assign(argv, argv + argc);
  program.main_location = where;
  program.hook_called = false;
  if (internal::InjectFaultsFromEnvironment != nullptr) internal::InjectFaultsFromEnvironment();
  int error_number = kOk;
  try {
    body();
  } catch (const std::bad_alloc&) {
    if (program.hook_called) throw;
    error_number = kHeapOverflow;
  } catch (...) {
    if (program.hook_called) throw;
    error_number = kInternalError;
  }
  if (error_number != kOk) RunError(error_number, where);
  Halt(0);
}

int ParamCount() {
  const auto& params = Program().params;
  return params.empty() ? 0 : static_cast<int>(params.size()) - 1;
}

std::string ParamStr(int n) {
  const auto& params = Program().params;
  if (n < 0 || static_cast<std::size_t>(n) >= params.size()) return {};
  return params[static_cast<std::size_t>(n)];
}

ExitProcedure GetExitProc() {
  return Program().exit_proc;
}
void SetExitProc(ExitProcedure procedure) {
  Program().exit_proc = procedure;
}
int ExitCode() {
  return Program().exit_code;
}

void Halt(int exit_code) {
  EndProgram(exit_code, {});
}

void RunError(int error_number, std::source_location where) {
  EndProgram(error_number, RunErrorReport(error_number, internal::LocationText(where)));
}

void SetEndHookForTesting(EndHook hook) {
  Program().end_hook = hook;
}

namespace internal {

std::string LocationText(const std::source_location& where) {
  std::string_view file = where.file_name();
  constexpr std::string_view kSourceRoot = MORVANTI_SOURCE_DIR;
  if (file.starts_with(kSourceRoot)) file.remove_prefix(kSourceRoot.size());
  return std::string(file) + ":" + std::to_string(where.line());
}

}  // namespace internal
}  // namespace dos
