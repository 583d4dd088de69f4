// morvanti-nc as a BBS runs it: the real program on pipes and on a
// pseudo-terminal in its default settings.
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/console/fixture.h"
#include "tests/support/support.h"
#ifndef _WIN32
#include "tests/support/terminals.h"
#endif

namespace {

using console_test::DoorSite;
using test_support::Program;
using test_support::ProgramOptions;
using test_support::ReadFile;
using test_support::RunWithPipes;
using test_support::WriteFile;

const std::string kClear = "\x1b[2J\x1b[H\x1b[0;1;37;40m";
const std::string kWhite = "\x1b[37;40m";
const std::string kLineEnd = "\r" + kWhite + "\n";
const std::string kPause = "\x1b[35;40m(Pause)" + kWhite;
const std::string kPauseErased = [] {
  std::string erase;
  for (int i = 0; i < 7; ++i) erase += "\b \b";
  return erase;
}();
const std::string kMenuPrompt = "\x1b[35;40mCommand(A,F,I,P,Q,U,V): ";

std::size_t FilesIn(const std::filesystem::path& dir) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    ++count;
  }
  return count;
}

TEST(ConsoleProgram, StartUpMessages) {
  const std::string usage =
      "ERROR:  Missing parameter(s)\r\n"
      "\r\n"
      "Usage:  morvanti %1 c:\\wwiv\\morvi\r\n"
      "\r\n"
      "where:\r\n"
      "  %1 is the full pathname to CHAIN.TXT\r\n"
      "  c:\\wwiv\\morvi is the path to the Morvanti files (optional)\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"no parameters", {}, usage},
      {"three parameters", {"CHAIN.TXT", ".", "x"}, usage},
      // The directory is tried before anything else, the chain file included.
      {"missing directory",
       {"CHAIN.TXT", "/no/such/dir"},
       "ERROR: Unable to change directories to:  /no/such/dir\r\n"},
      {"missing chain file", {"CHAIN.TXT"}, "Parameter file not found.\r\n"},
      {"missing chain file in the data directory",
       {"CHAIN.TXT", "."},
       "Parameter file not found.\r\n"},
  };
  for (const Case& c : cases) {
    test_support::TempDir dir;
    ProgramOptions options;
    options.args = c.args;
    options.working_dir = dir.path();
    auto result = RunWithPipes(Program("morvanti-nc"), options, "");
    EXPECT_EQ(result.exit_code, 0) << c.name;
    EXPECT_EQ(result.out, c.out) << c.name;
    EXPECT_EQ(result.err, "") << c.name;
    EXPECT_EQ(FilesIn(dir.path()), 0U) << c.name;
  }
}

// What a sysop tries first: the usage and the version, on standard output,
// before any drop file is looked for.
TEST(ConsoleProgram, AnswersHelpAndVersion) {
  const std::pair<std::string, std::string> cases[] = {
      {"--help", "Usage: morvanti-nc DROP-FILE [DATA-DIRECTORY]\n"},
      {"-h", "Usage: morvanti-nc DROP-FILE [DATA-DIRECTORY]\n"},
      {"--version", std::string("morvanti-nc ") + MORVANTI_VERSION + "\n"},
  };
  for (const auto& [option, first_line] : cases) {
    test_support::TempDir dir;
    ProgramOptions options;
    options.args = {option};
    options.working_dir = dir.path();
    const auto result = RunWithPipes(Program("morvanti-nc"), options, "");
    EXPECT_EQ(result.exit_code, 0) << option;
    EXPECT_EQ(result.out.substr(0, first_line.size()), first_line) << option;
    EXPECT_EQ(result.out.find('\r'), std::string::npos) << option;
    EXPECT_EQ(FilesIn(dir.path()), 0U) << option;
  }
}

TEST(ConsoleProgram, MenuBannerAndTheEndScreen) {
  DoorSite site;
  auto result = site.Run("Q ");
  EXPECT_EQ(result.exit_code, 0);
  // The first screen: cleared, then the banner in red on white.
  EXPECT_EQ(result.out.rfind(kClear + "\x1b[31;47mMorvanti v1.07nc  ", 0), 0U) << result.out;
  EXPECT_NE(result.out.find(kLineEnd + "\x1b[34;40m[A]\x1b[36;40mnswer the questions" + kLineEnd),
            std::string::npos);
  EXPECT_NE(result.out.find(kMenuPrompt), std::string::npos);
  // After Q the information screen is the last thing shown.
  auto screens = console_test::Screens(result.out);
  ASSERT_GE(screens.size(), 2U);
  const std::string& last = screens.back();
  EXPECT_NE(last.find("Please e-mail all your comments, suggestions, and questions to:"),
            std::string::npos);
  const std::string ending = kPause + kPauseErased;
  ASSERT_GE(last.size(), ending.size());
  EXPECT_EQ(last.substr(last.size() - ending.size()), ending);
}

TEST(ConsoleProgram, ColourCodesInTextPassUnchanged) {
  DoorSite site;
  auto result = site.Run("H Q ");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.out.find("Help line" + kLineEnd +
                            "with \x03"
                            "2colour code" +
                            kLineEnd),
            std::string::npos)
      << result.out;
}

TEST(ConsoleProgram, SysopLogIsHeldOpenForAppending) {
  struct Case {
    const char* name;
    std::optional<std::string> before;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"missing log is created empty", std::nullopt, ""},
      {"plain log is left alone", "04:10 Someone logged on\r\n", "04:10 Someone logged on\r\n"},
      {"cut at its end-of-file mark",
       "04:10 Someone\r\n\x1a"
       "stale tail",
       "04:10 Someone\r\n"},
  };
  for (const Case& c : cases) {
    DoorSite site;
    if (c.before) WriteFile(site.SysopLog(), *c.before);
    auto result = site.Run("Q ");
    EXPECT_EQ(result.exit_code, 0) << c.name;
    ASSERT_TRUE(std::filesystem::exists(site.SysopLog())) << c.name;
    EXPECT_EQ(ReadFile(site.SysopLog()), c.after) << c.name;
  }
}

TEST(ConsoleProgram, SysopLogThatCannotBeOpenedOrIsNotNamed) {
  {
    DoorSite site;
    std::filesystem::remove_all(site.gfiles);
    auto result = site.Run("Q ");
    EXPECT_NE(result.exit_code, 0);
    EXPECT_EQ(result.err.rfind("Runtime error ", 0), 0U) << result.err;
    EXPECT_EQ(result.out, "");  // before the first screen
  }
  {
    // A chain file without lines 17 to 19 names no log: nothing to open.
    DoorSite site;
    WriteFile(site.chain, "7\r\nTESTER\r\nTest Caller\r\n\r\n30\r\nM\r\n0.00\r\n12/22/26\r\n");
    auto result = site.Run("Q ");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("Morvanti v1.07nc"), std::string::npos);
  }
}

// The caller hangs up (standard input ends) at different points: the door
// ends at once with exit code 0, writes no more to the user file and shows
// nothing more.
TEST(ConsoleProgram, ClosedInputEndsTheDoor) {
  struct Case {
    const char* name;
    std::string keys;
    std::string last_output;
  };
  const std::vector<Case> cases = {
      {"at the menu", "", kMenuPrompt},
      {"mid-questionnaire", "A" + std::string(30, 'a'), "\x1b[35;40mYour answer: "},
      {"at a pause", "I", kPause},
      {"mid-registry", "Phello\r", "Line 1: \x1b[36;40m"},
      {"at the matching lists", "F", kPause},
  };
  for (const Case& c : cases) {
    DoorSite site;
    const std::string users_before = ReadFile(site.UserFile());
    auto result = site.Run(c.keys);
    EXPECT_EQ(result.exit_code, 0) << c.name;
    EXPECT_EQ(result.err, "") << c.name;
    EXPECT_EQ(ReadFile(site.UserFile()), users_before) << c.name;
    EXPECT_FALSE(std::filesystem::exists(site.data / "MORVANTI.TMP")) << c.name;
    ASSERT_GE(result.out.size(), c.last_output.size()) << c.name;
    EXPECT_EQ(result.out.substr(result.out.size() - c.last_output.size()), c.last_output)
        << c.name << "\n"
        << result.out.substr(result.out.size() - std::min<std::size_t>(result.out.size(), 200));
  }
}

// POSIX pipes and signals, pseudo-terminals, FIFOs and links: the POSIX
// host's. (On Windows a write to a pipe whose reader has gone fails and ends
// nothing; tests/windows runs the door in Wine's console.)
#ifndef _WIN32
// Standard output whose reader has gone before the door writes anything.
TEST(ConsoleProgram, BrokenOutputPipeEndsTheDoor) {
  DoorSite site;
  const std::string users_before = ReadFile(site.UserFile());
  int keys[2], screen[2], errors[2];
  ASSERT_EQ(pipe(keys), 0);
  ASSERT_EQ(pipe(screen), 0);
  ASSERT_EQ(pipe(errors), 0);
  close(screen[0]);
  ASSERT_EQ(write(keys[1], "UUU", 3), 3);  // keys left waiting, never read
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, keys[0], 0);
  posix_spawn_file_actions_adddup2(&actions, screen[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
  const std::string program = Program("morvanti-nc").string();
  std::vector<std::string> args = {program, site.chain.string(), site.data.string()};
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  for (int fd : {keys[0], screen[1], errors[1]}) close(fd);

  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(keys[1]);
  char report[256] = {};
  ssize_t reported = read(errors[0], report, sizeof report - 1);
  close(errors[0]);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_LE(reported, 0) << report;
  EXPECT_EQ(ReadFile(site.UserFile()), users_before);
}

// A BBS hands the door a pseudo-terminal in its default cooked settings.
ProgramOptions InDataDirectory(const DoorSite& site) {
  ProgramOptions options;
  options.args = {site.chain.string()};  // one parameter: data from the current directory
  options.working_dir = site.data;
  return options;
}

TEST(ConsoleProgram, CookedTerminalIsUsedRaw) {
  DoorSite site;
  test_support::PtySession door(Program("morvanti-nc"), InDataDirectory(site));
  ASSERT_TRUE(door.WaitFor("Command(A,F,I,P,Q,U,V): "));
  door.Take();
  // Ctrl-C is a byte like any other (no signal), a key needs no Enter and
  // is not echoed by the terminal.
  door.Send("\x03x");
  door.ReadFor(200);
  EXPECT_EQ(door.Take(), "");
  door.Send("h");
  ASSERT_TRUE(
      door.WaitFor("with \x03"
                   "2colour code" +
                   kLineEnd));
  door.Send(" q ");
  EXPECT_EQ(door.Wait(), 0);
  // Output is not translated: the door's own CR LF, no CR added.
  EXPECT_EQ(door.output().find("\r\r"), std::string::npos);
}

// A terminal's cursor keys are no commands (ESC [ A is not A, the
// questionnaire), an Enter sent as CR LF dismisses one pause, and the Esc
// key on its own still does.
TEST(ConsoleProgram, CursorKeysAreNoCommandsAndCrLfIsOneEnter) {
  DoorSite site;
  test_support::PtySession door(Program("morvanti-nc"), InDataDirectory(site));
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.Take();
  door.Send("\x1b[A\x1bOB\x1b[1;5C\x1b[H");
  door.ReadFor(300);
  EXPECT_EQ(door.Take(), "");

  door.Send("f");
  ASSERT_TRUE(door.WaitFor("Female Compatibility:"));
  ASSERT_TRUE(door.WaitFor(kPause));
  door.Take();
  door.Send("\r\n");
  ASSERT_TRUE(door.WaitFor("Male Compatibility:"));
  ASSERT_TRUE(door.WaitFor(kPause));
  door.ReadFor(300);
  EXPECT_EQ(door.Take().find("Command("), std::string::npos) << "the LF dismissed a second pause";
  door.Send("\x1b");
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.Send("q\r");
  EXPECT_EQ(door.Wait(), 0);
}

// Another node holding the work file keeps matching waiting, but the caller
// is told to stand by meanwhile.
TEST(ConsoleProgram, StandbyIsShownWhileAnotherNodeHoldsTheWorkFile) {
  DoorSite site;
  const int holder = open((site.data / "MORVANTI.TMP").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(holder, 0);
  struct flock whole_file {};
  whole_file.l_type = F_WRLCK;
  whole_file.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(holder, F_SETLK, &whole_file), 0);

  test_support::PtySession door(Program("morvanti-nc"), InDataDirectory(site));
  ASSERT_TRUE(door.WaitFor(kMenuPrompt));
  door.Take();
  door.Send("f");
  EXPECT_TRUE(door.WaitFor("Standby...", 3000));
  EXPECT_EQ(door.output().find("Female"), std::string::npos);
  close(holder);
  EXPECT_TRUE(door.WaitFor("Female Compatibility:"));
  door.Send(" ");
  ASSERT_TRUE(door.WaitFor("Male Compatibility:"));
  door.Send(" q ");
  EXPECT_EQ(door.Wait(), 0);
}

TEST(ConsoleProgram, HangUpAndTerminationEndTheCall) {
  for (int signal_number : {0, SIGHUP, SIGTERM, SIGINT}) {
    DoorSite site;
    const std::string users_before = ReadFile(site.UserFile());
    test_support::PtySession door(Program("morvanti-nc"), InDataDirectory(site));
    ASSERT_TRUE(door.WaitFor("Command(A,F,I,P,Q,U,V): ")) << signal_number;
    door.Send("A");
    ASSERT_TRUE(door.WaitFor("Your answer: ")) << signal_number;
    if (signal_number == 0) {
      door.Close();  // the terminal hangs up
    } else {
      kill(door.pid(), signal_number);
    }
    EXPECT_EQ(door.Wait(), 0) << signal_number;
    EXPECT_EQ(ReadFile(site.UserFile()), users_before) << signal_number;
  }
}

// Whether `stty -a` lists the setting as on (a "-" before it means off).
bool HasSetting(const std::string& stty_output, const std::string& setting) {
  std::istringstream words(stty_output);
  std::string word;
  while (words >> word) {
    if (word == setting || word == setting + ";") return true;
  }
  return false;
}

// The terminal gets its settings back however the door ends: the hang-up
// signals end the call as after Q, any other signal ends the program as it
// would, but not before the terminal has its settings back.
TEST(ConsoleProgram, TerminalSettingsAreRestored) {
  struct Case {
    const char* name;
    std::string chain;      // "" for the site's own
    std::string keys;       // sent at the menu, unless a signal is
    int signal_number = 0;  // sent at the menu
    int exit_code;
  };
  const std::vector<Case> cases = {
      {"after Q", "", "q ", 0, 0},
      {"after termination", "", "", SIGTERM, 0},
      {"after an interrupt", "", "", SIGINT, 0},
      {"after a quit signal", "", "", SIGQUIT, 128 + SIGQUIT},
      {"after SIGUSR1", "", "", SIGUSR1, 128 + SIGUSR1},
      {"after an alarm", "", "", SIGALRM, 128 + SIGALRM},
      {"after a run-time error", "not a number\r\n", "", 0, 106},
  };
  for (const Case& c : cases) {
    DoorSite site;
    if (!c.chain.empty()) WriteFile(site.chain, c.chain);
    ProgramOptions options;
    // The shell stays behind the door on the same terminal to show its
    // settings afterwards; fd 3 hands the door the terminal as its input.
    // No core file for SIGQUIT.
    options.args = {"-c",
                    "ulimit -c 0; exec 3<&0; \"$0\" \"$1\" <&3 3<&- & echo \"pid=$!.\"; "
                    "wait $!; echo \"rc=$?.\"; stty -a",
                    Program("morvanti-nc").string(), site.chain.string()};
    options.working_dir = site.data;
    test_support::PtySession shell("/bin/sh", options);
    std::size_t pid_at = std::string::npos;
    for (int tries = 0; tries < 250; ++tries) {
      pid_at = shell.output().find("pid=");
      if (pid_at != std::string::npos && shell.output().find('.', pid_at) != std::string::npos)
        break;
      shell.ReadFor(20);
    }
    ASSERT_NE(pid_at, std::string::npos) << c.name;
    const int door_pid = std::stoi(shell.output().substr(pid_at + 4));
    if (c.chain.empty()) {
      ASSERT_TRUE(shell.WaitFor("Command(")) << c.name;
      if (c.signal_number != 0) {
        kill(door_pid, c.signal_number);
      } else {
        shell.Send(c.keys);
      }
    }
    ASSERT_TRUE(shell.WaitFor("rc=" + std::to_string(c.exit_code) + ".")) << c.name;
    EXPECT_EQ(shell.Wait(), 0) << c.name;
    const std::string settings = shell.output().substr(shell.output().find("rc="));
    for (const char* flag : {"icanon", "echo", "isig", "icrnl", "opost", "ixon"}) {
      EXPECT_TRUE(HasSetting(settings, flag)) << c.name << ": " << flag << " not restored\n"
                                              << settings;
    }
  }
}

#endif

// The sample users go by upper-case aliases, as a BBS passes them, so V
// (which takes the typed name in upper case) finds them.
TEST(ConsoleProgram, ViewFindsASampleUser) {
  test_support::TempDir dir;
  std::filesystem::copy(test_support::BuildDir() / "sample-data", dir.path());
  ProgramOptions options;
  options.args = {(dir / "CHAIN.TXT").string(), dir.path().string()};
  const auto result = RunWithPipes(Program("morvanti-nc"), options,
                                   console_test::AnswerAllKeys() + "Vgary p\r      Q ");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.out.find("Reno"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Guitar and songwriting"), std::string::npos);
}

// Each edition's sample directory has the help text that suits it: the
// console edition's shows no colour codes, which it would send unchanged.
TEST(ConsoleProgram, TheConsoleSampleDataShowsPlainHelp) {
  test_support::TempDir dir;
  std::filesystem::copy(test_support::BuildDir() / "sample-data-nc", dir.path());
  ProgramOptions options;
  options.args = {(dir / "CHAIN.TXT").string(), dir.path().string()};
  const auto result = RunWithPipes(Program("morvanti-nc"), options, "H Q ");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.out.find("Morvanti Help"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find('\x03'), std::string::npos) << result.out;
  EXPECT_NE(ReadFile(test_support::BuildDir() / "sample-data" / "MORVANTI.HLP").find('\x03'),
            std::string::npos)
      << "the serial edition's sample help is coloured";
}

#ifndef _WIN32
// A chain file that is no regular file would keep the door reading (a link
// to /dev/zero) or waiting for a writer (a FIFO): it is refused at once, as
// a missing one is, and the user file stays as it was.
TEST(ConsoleProgram, AChainFileThatIsNoRegularFileIsRefused) {
  for (const bool fifo : {false, true}) {
    DoorSite site;
    const std::string users_before = ReadFile(site.UserFile());
    std::filesystem::remove(site.chain);
    if (fifo) {
      ASSERT_EQ(mkfifo(site.chain.c_str(), 0600), 0);
    } else {
      std::filesystem::create_symlink("/dev/zero", site.chain);
    }
    test_support::PtySession door(Program("morvanti-nc"), InDataDirectory(site));
    EXPECT_TRUE(door.WaitFor("Parameter file not found.")) << fifo << door.output();
    EXPECT_EQ(door.Wait(), 0) << fifo;
    EXPECT_EQ(ReadFile(site.UserFile()), users_before) << fifo;
  }
}

#endif

}  // namespace
