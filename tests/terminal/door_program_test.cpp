// The terminal layer inside the real serial door: the program in a
// pseudo-terminal that stands for the sysop's screen, its COM1 wired to a
// second pseudo-terminal whose far end is the caller.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/support.h"
#include "tests/terminal/program_run.h"

namespace {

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

}  // namespace
