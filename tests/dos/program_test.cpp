// The program's ends, each in a child process of its own: exit code,
// report and the order of the exit procedures as the process shows them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"
#include "tests/dos/end_catcher.h"
#include "tests/support/support.h"

namespace {

using ::testing::ExitedWithCode;

// What a child process wrote on standard error: `expected` as it stands,
// where each '#' is a number (a line of this file). The same on every host,
// as GoogleTest's own patterns are not (a small subset of them on Windows).
bool IsOutput(std::string_view text, std::string_view expected) {
  std::size_t at = 0;
  for (const char c : expected) {
    if (c == '#') {
      const std::size_t start = at;
      while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
      if (at == start) return false;
    } else if (at < text.size() && text[at] == c) {
      ++at;
    } else {
      return false;
    }
  }
  return at == text.size();
}
MATCHER_P(OutputIs, expected, "standard error \"" + std::string(expected) + "\"") {
  return IsOutput(arg, expected);
}
::testing::Matcher<const std::string&> Output(const std::string& expected) {
  return OutputIs(expected);
}

// Two exit procedures installed the way programs install them: each keeps
// the one it found and puts it back.
dos::ExitProcedure g_before_first = nullptr;
dos::ExitProcedure g_before_second = nullptr;
void (*g_second_action)() = nullptr;

void FirstExit() {
  dos::SetExitProc(g_before_first);
  std::fprintf(stderr, "[first exit %d]", dos::ExitCode());
}
void SecondExit() {
  dos::SetExitProc(g_before_second);
  std::fprintf(stderr, "[second exit %d]", dos::ExitCode());
  if (g_second_action != nullptr) g_second_action();
}
void InstallBoth() {
  g_before_first = dos::GetExitProc();
  dos::SetExitProc(FirstExit);
  g_before_second = dos::GetExitProc();
  dos::SetExitProc(SecondExit);
}

char g_name[] = "prog";
char g_param1[] = "CHAIN.TXT";
char g_param2[] = "1";
char* g_argv[] = {g_name, g_param1, g_param2, nullptr};

void RunAsProgram(dos::ProgramBody body) {
  dos::RunProgram(3, g_argv, body);
}

int g_run_error_line = 0;
void EndsWithRunError() {
  g_run_error_line = __LINE__ + 1;
  dos::RunError(106);
}

TEST(ProgramTest, Parameters) {
  EXPECT_EXIT(RunAsProgram([] {
                std::fprintf(stderr, "%d|%s|%s|%s|%s", dos::ParamCount(), dos::ParamStr(0).c_str(),
                             dos::ParamStr(1).c_str(), dos::ParamStr(2).c_str(),
                             dos::ParamStr(3).c_str());
              }),
              ExitedWithCode(0), Output("2|prog|CHAIN.TXT|1|"));
}

TEST(ProgramTest, ExitProceduresRunLastFirstOnEveryEnd) {
  const std::string report = "Runtime error 106 at tests/dos/program_test.cpp:#.";
  EXPECT_EXIT(RunAsProgram(InstallBoth), ExitedWithCode(0),
              Output("[second exit 0][first exit 0]"));
  EXPECT_EXIT(RunAsProgram([] {
                InstallBoth();
                dos::Halt(3);
              }),
              ExitedWithCode(3), Output("[second exit 3][first exit 3]"));
  EXPECT_EXIT(RunAsProgram([] {
                InstallBoth();
                EndsWithRunError();
              }),
              ExitedWithCode(106), Output("[second exit 106][first exit 106]" + report + "\n"));
}

TEST(ProgramTest, AnExitProcedureThatEndsTheProgramStillLetsTheRestRunOnce) {
  EXPECT_EXIT(RunAsProgram([] {
                g_second_action = [] { dos::Halt(7); };
                InstallBoth();
              }),
              ExitedWithCode(7), Output("[second exit 0][first exit 7]"));
  EXPECT_EXIT(RunAsProgram([] {
                g_second_action = [] { dos::RunError(101); };
                InstallBoth();
                dos::Halt(2);
              }),
              ExitedWithCode(101),
              Output("[second exit 2][first exit 101]Runtime error 101 at tests/dos/"
                     "program_test.cpp:#.\n"));
}

TEST(ProgramTest, EscapingExceptionsAreRunTimeErrorsAtTheProgramsStart) {
  const std::string at = "at tests/dos/program_test.cpp:#";
  const auto run_throwing = [](dos::ProgramBody body) { dos::RunProgram(3, g_argv, body); };
  EXPECT_EXIT(run_throwing([] {
                InstallBoth();
                throw std::runtime_error("lost");
              }),
              ExitedWithCode(217),
              Output("[second exit 217][first exit 217]Runtime error 217 " + at + ".\n"));
  EXPECT_EXIT(run_throwing([] { throw std::bad_alloc(); }), ExitedWithCode(203),
              Output("Runtime error 203 " + at + ".\n"));
}

// A file that both sides of a death test name alike, in the test's working
// directory: on Windows the child runs the test again from its start, where
// a scratch directory would be a new one.
struct SharedFile {
  explicit SharedFile(const char* name) : path(std::filesystem::current_path() / name) {
    std::filesystem::remove(path);
  }
  ~SharedFile() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  SharedFile(const SharedFile&) = delete;
  SharedFile& operator=(const SharedFile&) = delete;
  std::filesystem::path path;
};

// Output still in the standard output buffer reaches its reader at every end.
TEST(ProgramTest, StandardOutputIsFlushedAtTheEnd) {
  const SharedFile out("program_test-flushed.txt");
  static std::string out_path;
  out_path = out.path.string();
  EXPECT_EXIT(RunAsProgram([] {
                if (std::freopen(out_path.c_str(), "w", stdout) == nullptr) std::abort();
                std::fputs("no newline", stdout);
                dos::RunError(100);
              }),
              ExitedWithCode(100), ::testing::HasSubstr("Runtime error 100"));
  EXPECT_EQ(test_support::ReadFile(out_path), "no newline");
}

void SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}

// The fault seam of a real process: the third write to the named file fails
// as a full disk, after 100 of its bytes, and the program ends with 101; the
// 100 bytes are cut off again.
TEST(ProgramTest, FaultsFromTheEnvironmentMakeTheRealProgramFail) {
  const SharedFile data("MORVANTI.USR");
  static std::string data_path;
  data_path = data.path.string();
  EXPECT_EXIT(
      {
        SetEnvironment("MORVANTI_TEST_FAULTS", "bogus,write:MORVANTI.USR:101:skip=2:partial=100");
        RunAsProgram([] {
          dos::RecordFile file;
          file.Create(data_path, 1286);
          const std::vector<std::uint8_t> record(1286, 0x55);
          for (int i = 0; i < 3; ++i) file.Write(record);
        });
      },
      ExitedWithCode(101),
      Output("MORVANTI_TEST_FAULTS: cannot read \"bogus\"\nRuntime error 101 at "
             "tests/dos/program_test.cpp:#.\n"));
  EXPECT_EQ(test_support::ReadFile(data_path).size(), 2u * 1286);
}

// In-process tests see the end through the hook, after the exit procedures.
TEST(ProgramTest, TheEndHookReceivesTheEnd) {
  g_second_action = nullptr;
  testing::internal::CaptureStderr();
  const ProgramEnded end = EndOf([] {
    InstallBoth();
    EndsWithRunError();
  });
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[second exit 106][first exit 106]Runtime error 106 at tests/dos/program_test.cpp:" +
                std::to_string(g_run_error_line) + ".\n");
  EXPECT_EQ(end.exit_code, 106);
  EXPECT_EQ(dos::GetExitProc(), nullptr);
  EXPECT_EQ(EndOf([] { dos::Halt(4); }).exit_code, 4);
}

}  // namespace
