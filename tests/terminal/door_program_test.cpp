// The terminal layer inside the real serial door: the program in a
// pseudo-terminal that stands for the sysop's screen, its COM1 wired to a
// second pseudo-terminal whose far end is the caller.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/terminals.h"
#include "tests/terminal/program_run.h"

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
constexpr bool kThreadSanitizer = __has_feature(thread_sanitizer);
#else
constexpr bool kThreadSanitizer = false;
#endif

using test_support::CallerScreen;
using test_support::PtyPair;
using test_support::PtySession;

bool ScreenShows(CallerScreen& screen, const std::string& text,
                 const std::function<std::string()>& read) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!screen.Contains(text) && std::chrono::steady_clock::now() < deadline) screen.Feed(read());
  return screen.Contains(text);
}

class SerialDoorProgram : public ::testing::Test {
 protected:
  test_support::ProgramOptions Options(const std::vector<std::string>& args) const {
    test_support::ProgramOptions options;
    options.args = args;
    options.working_dir = dir_.path();
    options.env["MORVANTI_COM1"] = line_.slave_path;
    return options;
  }
  test_support::TempDir dir_;
  PtyPair line_;
};

TEST_F(SerialDoorProgram, MissingChainFileIsShownToTheSysopOnly) {
  PtySession door(test_support::Program("morvanti"), Options({"NOPE.TXT", "1"}));
  EXPECT_TRUE(door.WaitFor("ERROR: chain file not found."));
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(line_.ReadFor(100), "");
}

TEST_F(SerialDoorProgram, CallerGetsColourAndKeysSysopSeesTheNameHangUpEndsTheDoor) {
  test_support::WriteFile(dir_ / "CHAIN.TXT", terminal_test::ChainFile({{2, "NIGHTOWL"}}));
  PtySession door(test_support::Program("morvanti"),
                  Options({(dir_ / "CHAIN.TXT").string(), "1", dir_.path().string()}));

  CallerScreen caller;
  auto from_line = [this] { return line_.ReadFor(50); };
  ASSERT_TRUE(ScreenShows(caller, "Command(", from_line)) << caller.Text();
  EXPECT_EQ(caller.Fg(1, 1), 4);  // the title in red on light grey
  EXPECT_EQ(caller.Bg(1, 1), 7);

  CallerScreen sysop(CallerScreen::Encoding::kUtf8);
  ASSERT_TRUE(ScreenShows(sysop, "Command(", [&door] { return door.ReadFor(50); })) << sysop.Text();
  ASSERT_TRUE(ScreenShows(sysop, "User: NIGHTOWL", [&door] { return door.ReadFor(50); }));
  EXPECT_EQ(sysop.Row(25).substr(0, 14), "User: NIGHTOWL");
  EXPECT_EQ(sysop.Bg(1, 25), 5);
  EXPECT_EQ(sysop.Fg(1, 25), 14);

  // Ctrl-C on the sysop's keyboard is an ordinary key, not a break that
  // would end the door. The two keys race: when the caller's wins, the
  // local key answers the information screen's pause at once, so look for
  // the screen in everything the caller was sent.
  door.Send("\x03");
  line_.Send("i");
  std::string sent;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (sent.find("Please e-mail") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    sent += from_line();
  }
  EXPECT_NE(sent.find("Please e-mail"), std::string::npos);

  line_.CloseMaster();
  EXPECT_EQ(door.Wait(10000), 0);
}

// The sysop's local screen on terminals of eight colours: the status line's
// yellow is bold brown, and light grey on black (curses' default pair) is
// sent as colours of its own.
TEST_F(SerialDoorProgram, LocalScreenIsInColourOnEightColourTerminals) {
  test_support::WriteFile(dir_ / "CHAIN.TXT", terminal_test::ChainFile({{2, "NIGHTOWL"}}));
  for (const char* term : {"xterm", "linux"}) {
    SCOPED_TRACE(term);
    PtyPair line;
    auto options = Options({(dir_ / "CHAIN.TXT").string(), "1", dir_.path().string()});
    options.env["MORVANTI_COM1"] = line.slave_path;
    options.term = term;
    options.env["LANG"] = "C.UTF-8";
    PtySession door(test_support::Program("morvanti"), options);
    CallerScreen sysop(CallerScreen::Encoding::kUtf8);
    auto from_door = [&door] { return door.ReadFor(50); };
    ASSERT_TRUE(ScreenShows(sysop, "Command(", from_door)) << sysop.Text();
    ASSERT_TRUE(ScreenShows(sysop, "User: NIGHTOWL", from_door));
    EXPECT_EQ(sysop.Bg(1, 25), 5);
    EXPECT_EQ(sysop.Fg(1, 25), 6);
    EXPECT_TRUE(sysop.Bold(1, 25));
    EXPECT_EQ(sysop.Fg(40, 25), 7);
    EXPECT_EQ(sysop.Bg(40, 25), 0);
    EXPECT_FALSE(sysop.Bold(40, 25));
    // The title: red on light grey, as the caller sees it.
    EXPECT_EQ(sysop.Fg(1, 1), 4);
    EXPECT_EQ(sysop.Bg(1, 1), 7);
    line.CloseMaster();
    EXPECT_EQ(door.Wait(10000), 0);
  }
}

// A BBS hangs up or stops the node with SIGHUP, SIGTERM or SIGINT: the door
// ends as after a lost carrier, exit code 0, its line's settings and the
// sysop's terminal given back, the user file as it was. Any other signal
// ends it with 128 + its number, the same given back.
TEST_F(SerialDoorProgram, SignalsEndTheDoorAndGiveTheLineAndTerminalBack) {
  test_support::WriteFile(dir_ / "CHAIN.TXT", terminal_test::ChainFile({{2, "NIGHTOWL"}}));
  for (const int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGUSR1}) {
    SCOPED_TRACE(signal_number);
    PtyPair line;
    // The line as the BBS left it: 2400 bps, with echo.
    const int slave = open(line.slave_path.c_str(), O_RDWR | O_NOCTTY);
    termios settings{};
    tcgetattr(slave, &settings);
    cfsetspeed(&settings, B2400);
    settings.c_lflag |= ECHO;
    tcsetattr(slave, TCSANOW, &settings);

    auto options = Options({(dir_ / "CHAIN.TXT").string(), "1", dir_.path().string()});
    options.env["MORVANTI_COM1"] = line.slave_path;
    PtySession door(test_support::Program("morvanti"), options);
    CallerScreen caller;
    ASSERT_TRUE(ScreenShows(caller, "Command(", [&line] { return line.ReadFor(50); }));
    const std::string users_before = test_support::ReadFile(dir_ / "MORVANTI.USR");
    kill(door.pid(), signal_number);
    const int expected = signal_number == SIGUSR1 ? 128 + SIGUSR1 : 0;
    EXPECT_EQ(door.Wait(10000), expected);
    EXPECT_EQ(test_support::ReadFile(dir_ / "MORVANTI.USR"), users_before);
    EXPECT_NE(door.output().rfind("\x1b[?1049l"), std::string::npos);  // curses gave it back
    termios after{};
    tcgetattr(slave, &after);
    EXPECT_EQ(cfgetospeed(&after), B2400);
    EXPECT_NE(after.c_lflag & ECHO, 0U);
    close(slave);
  }
}

// A chain file that is no regular file (a link to /dev/zero, a FIFO) would
// keep the door reading or waiting: it is refused at once, as a missing one.
TEST_F(SerialDoorProgram, AChainFileThatIsNoRegularFileIsRefused) {
  const auto chain = dir_ / "CHAIN.TXT";
  for (const bool fifo : {false, true}) {
    std::filesystem::remove(chain);
    if (fifo) {
      ASSERT_EQ(mkfifo(chain.c_str(), 0600), 0);
    } else {
      std::filesystem::create_symlink("/dev/zero", chain);
    }
    PtySession door(test_support::Program("morvanti"),
                    Options({chain.string(), "1", dir_.path().string()}));
    EXPECT_TRUE(door.WaitFor("ERROR: chain file not found.")) << fifo << door.output();
    EXPECT_EQ(door.Wait(), 0) << fifo;
  }
}

// The null-modem trial of docs/serial-door.md, as the guide gives it: socat
// makes the cable, and the caller's terminal program letting go of its end
// is a hang-up that ends the door at once, not after its 5-minute limit.
TEST_F(SerialDoorProgram, TheGuidesNullModemTrialHangsUp) {
  std::istringstream guide(
      test_support::ReadFile(test_support::SourceDir() / "docs" / "serial-door.md"));
  std::string recipe;
  for (std::string line; std::getline(guide, line);) {
    if (line.starts_with("socat pty")) recipe = line;
  }
  ASSERT_FALSE(recipe.empty()) << "no socat line in the guide";
  for (std::size_t at = recipe.find("/tmp/"); at != std::string::npos;
       at = recipe.find("/tmp/", at)) {
    recipe.replace(at, 5, dir_.path().string() + "/");
    at += dir_.path().string().size() + 1;
  }
  if (recipe.ends_with(" &")) recipe.resize(recipe.size() - 2);
  const std::string command = "exec " + recipe;
  const pid_t socat = fork();
  ASSERT_GE(socat, 0);
  if (socat == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!(std::filesystem::exists(dir_ / "com1") && std::filesystem::exists(dir_ / "caller")) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  test_support::WriteFile(dir_ / "CHAIN.TXT", terminal_test::ChainFile({{2, "NIGHTOWL"}}));
  auto options = Options({(dir_ / "CHAIN.TXT").string(), "1", dir_.path().string()});
  options.env["MORVANTI_COM1"] = (dir_ / "com1").string();
  PtySession door(test_support::Program("morvanti"), options);
  const int caller = open((dir_ / "caller").c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(caller, 0);
  CallerScreen screen;
  auto from_caller = [caller] {
    char buffer[4096];
    pollfd ready{caller, POLLIN, 0};
    if (poll(&ready, 1, 50) <= 0) return std::string();
    const ssize_t got = read(caller, buffer, sizeof buffer);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
  };
  EXPECT_TRUE(ScreenShows(screen, "Command(", from_caller)) << screen.Text();
  close(caller);  // the caller quits the terminal program
  EXPECT_EQ(door.Wait(5000), 0);
  kill(socat, SIGTERM);
  waitpid(socat, nullptr, 0);
}

// A door waiting at its menu sleeps: nothing wakes it while nobody types.
// Waking to poll (50 times a second) costs every node of a board all day.
TEST_F(SerialDoorProgram, ADoorWaitingForAKeySleeps) {
  test_support::WriteFile(dir_ / "CHAIN.TXT", terminal_test::ChainFile());
  PtySession door(test_support::Program("morvanti"),
                  Options({(dir_ / "CHAIN.TXT").string(), "1", dir_.path().string()}));
  CallerScreen caller;
  ASSERT_TRUE(ScreenShows(caller, "Command(", [this] { return line_.ReadFor(50); }));
  door.ReadFor(300);  // the local screen's last redraw

  const long before = test_support::VoluntaryContextSwitches(door.pid());
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // ThreadSanitizer's runtime has a thread of its own that wakes several
  // times a second; the door's threads are counted in the other builds.
  if (!kThreadSanitizer) {
    EXPECT_LE(test_support::VoluntaryContextSwitches(door.pid()) - before, 2);
  }

  line_.Send("i");  // and it still wakes for a key at once
  EXPECT_TRUE(ScreenShows(caller, "[PAUSE]", [this] { return line_.ReadFor(50); }));
}

// A COM device that is there but will not open: the caller's line is dead,
// so the door ends at once as after a lost call, and the sysop reads why on
// standard error: in a log, or on the terminal once the last screen is left.
TEST_F(SerialDoorProgram, ADeviceThatWillNotOpenIsNamedOnStandardError) {
  test_support::WriteFile(dir_ / "CHAIN.TXT", terminal_test::ChainFile());
  const std::string device = dir_.path().string();  // a directory
  test_support::ProgramOptions options =
      Options({(dir_ / "CHAIN.TXT").string(), "1", dir_.path().string()});
  options.env["MORVANTI_COM1"] = device;
  const std::string report = "morvanti: COM1: cannot open " + device + ": Is a directory";

  const test_support::RunResult logged =
      test_support::RunWithPipes(test_support::Program("morvanti"), options, "");
  EXPECT_EQ(logged.exit_code, 0);
  EXPECT_EQ(logged.err, report + "\n");

  PtySession door(test_support::Program("morvanti"), options);
  EXPECT_EQ(door.Wait(10000), 0);
  door.ReadFor(100);
  const std::string& shown = door.output();
  const std::size_t screen_left = shown.rfind("\x1b[?1049l");
  ASSERT_NE(screen_left, std::string::npos);
  EXPECT_NE(shown.find(report, screen_left), std::string::npos) << shown;
}

// A board with two serial nodes, every COM device named for both doors as
// one BBS configuration names them: each door opens its own port's line
// only, so every key reaches its own door and no door changes another
// line's settings, while it runs or when it ends.
termios LineSettings(const PtyPair& line) {
  termios settings{};
  tcgetattr(line.master, &settings);
  return settings;
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && cfgetospeed(&a) == cfgetospeed(&b);
}

TEST(TwoSerialNodes, EachDoorOwnsOnlyItsOwnLine) {
  test_support::TempDir dir;
  test_support::WriteFile(dir / "CHAIN.TXT", terminal_test::ChainFile({{2, "NODE"}}));
  std::array<PtyPair, 4> lines;
  for (PtyPair& line : lines) {
    // As the BBS leaves an idle line: cooked, at its own speed.
    termios settings = LineSettings(line);
    settings.c_lflag |= ICANON | ECHO;
    cfsetspeed(&settings, B2400);
    tcsetattr(line.master, TCSANOW, &settings);
  }
  std::array<termios, 4> before{};
  for (std::size_t n = 0; n < 4; ++n) before[n] = LineSettings(lines[n]);

  test_support::ProgramOptions options;
  options.working_dir = dir.path();
  for (std::size_t n = 0; n < 4; ++n) {
    options.env["MORVANTI_COM" + std::to_string(n + 1)] = lines[n].slave_path;
  }
  std::array<std::unique_ptr<PtySession>, 2> doors;
  std::array<std::string, 2> seen;
  // Reads both callers' lines and both local screens until line `n` shows `text`.
  auto show = [&](std::size_t n, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen[n].find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      for (std::size_t k = 0; k < 2; ++k) {
        seen[k] += lines[k].ReadFor(5);
        if (doors[k]) doors[k]->ReadFor(5);
      }
    }
    const bool found = seen[n].find(text) != std::string::npos;
    if (found) seen[n].erase(0, seen[n].find(text) + text.size());
    return found;
  };
  for (std::size_t n = 0; n < 2; ++n) {
    options.args = {(dir / "CHAIN.TXT").string(), std::to_string(n + 1), dir.path().string()};
    doors[n] = std::make_unique<PtySession>(test_support::Program("morvanti"), options);
    ASSERT_TRUE(show(n, "Command(")) << "node " << n + 1;
    for (std::size_t other = n + 1; other < 4; ++other) {
      EXPECT_TRUE(SameSettings(LineSettings(lines[other]), before[other])) << "COM" << other + 1;
    }
  }

  // Keys on both lines in turn, each answered by its own door.
  for (int round = 0; round < 5; ++round) {
    for (std::size_t n = 0; n < 2; ++n) {
      lines[n].Send("i");
      ASSERT_TRUE(show(n, "[PAUSE]")) << "node " << n + 1 << " round " << round;
    }
    for (std::size_t n = 0; n < 2; ++n) {
      lines[n].Send(" ");
      ASSERT_TRUE(show(n, "Command(")) << "node " << n + 1 << " round " << round;
    }
  }

  const termios node2_line = LineSettings(lines[1]);
  lines[0].Send("q");
  ASSERT_TRUE(show(0, "[PAUSE]"));
  lines[0].Send(" ");
  EXPECT_EQ(doors[0]->Wait(10000), 0);
  EXPECT_TRUE(SameSettings(LineSettings(lines[1]), node2_line)) << "node 1's end left COM2 alone";
  for (std::size_t n = 2; n < 4; ++n) {
    EXPECT_TRUE(SameSettings(LineSettings(lines[n]), before[n])) << "COM" << n + 1;
  }
  lines[1].Send("i");
  EXPECT_TRUE(show(1, "[PAUSE]")) << "node 2 still has its line";
  lines[1].CloseMaster();
  EXPECT_EQ(doors[1]->Wait(10000), 0);
}

}  // namespace
