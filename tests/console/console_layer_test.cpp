// The console terminal layer in-process, over pipes standing for the
// caller's line, with the DOS test clock for the line input's time limit.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "console_edition/console_edition.h"
#include "door/door.h"
#include "door/terminal.h"
#include "lines/lines.h"
#include "platform/dos/dos.h"
#include "tests/support/doubles/doubles.h"

namespace {

using namespace std::string_literals;

// PrintLine, NewLine and every LF inside printed text send this colour pair just before the LF.
// Printing "a\nb\n" thus gives a, this sequence, LF, b, this sequence, LF.
const std::string kWhite = "\x1b[37;40m";
const std::string kLineEnd = "\r" + kWhite + "\n";
// Step back, overwrite with a space, step back again, so the cursor ends on the blanked cell. One
// of these is expected for each erased character.
const std::string kRubOut = "\b \b";

// The terminal of the test under way.
door::Terminal* term = nullptr;

// The test holds the outer ends of two pipes, keys_[1] to type and screen_[0] to read, and the
// layer under test gets the other two. An end that a test closes early is set to -1.
class ConsoleLayer : public ::testing::Test {
 protected:
  // A fresh call, as at program start.
  void NewCall() {
    // Replacing the terminal gives each case one whose call has not ended. The pipes stay, so a
    // case must read its output before the next one starts.
    terminal_.emplace(door::kConsoleEdition, line_);
    term = &*terminal_;
  }
  void SetUp() override {
    ASSERT_EQ(pipe(keys_), 0);
    ASSERT_EQ(pipe(screen_), 0);
    // ReadScreen reads until nothing is left. On a blocking pipe its last read would hang, as the
    // write end stays open.
    fcntl(screen_[0], F_SETFL, O_NONBLOCK);
    dos::UseStandardLineForTesting(host::Handle::FromNative(keys_[0]),
                                   host::Handle::FromNative(screen_[1]));
    NewCall();
    dos::SetClockForTesting(1000);
  }
  void TearDown() override {
    term = nullptr;
    dos::UseRealClock();
    for (int fd : {keys_[0], keys_[1], screen_[0], screen_[1]}) {
      // Skips the ends that HangUpKeys or StopReadingScreen has already closed. A second close
      // could hit an unrelated descriptor that has since been given the same number.
      if (fd >= 0) close(fd);
    }
  }

  void Type(std::string_view keys) const {
    ASSERT_EQ(write(keys_[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  void HangUpKeys() {
    // The reader still gets the bytes already in the pipe, and only then end of file.
    close(keys_[1]);
    keys_[1] = -1;
  }
  void StopReadingScreen() {
    close(screen_[0]);
    screen_[0] = -1;
  }

  // Everything written so far, after a flush.
  std::string Written() const {
    dos::FlushStandardOutput();
    return ReadScreen();
  }
  // Does not flush, so it shows only what the layer has sent by itself. Written would push out
  // held output and hide a missing flush.
  std::string ReadScreen() const {
    std::string out;
    char buffer[4096];
    ssize_t count = 0;
    while ((count = read(screen_[0], buffer, sizeof buffer)) > 0) out.append(buffer, count);
    return out;
  }
  // Waits (up to five seconds) until the layer has flushed output ending in `tail`.
  void WaitForScreen(std::string& seen, char tail) const {
    // `seen` grows over several calls and its last character may be an old one. The tail waited
    // for must therefore differ from the one before, or the loop ends before the new echo arrives.
    for (int tries = 0; tries < 500 && (seen.empty() || seen.back() != tail); ++tries) {
      pollfd p{screen_[0], POLLIN, 0};
      poll(&p, 1, 10);
      seen += ReadScreen();
    }
    ASSERT_FALSE(seen.empty());
    ASSERT_EQ(seen.back(), tail) << seen;
  }

  int keys_[2] = {-1, -1};
  // Declared before terminal_, which refers to it, so that it is destroyed after it.
  lines::StdioLine line_;
  std::optional<door::Terminal> terminal_;
  int screen_[2] = {-1, -1};
};

TEST_F(ConsoleLayer, OutputBytes) {
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string bytes;
  };
  // SetColor takes PC colour numbers and the output has ANSI ones: blue is 1 in the first and 4 in
  // the second, so SetColor(5, 1) gives 35;44. Yellow 14 comes out as plain 33, without a bold
  // code.
  const std::vector<Case> cases = {
      {"empty print", [] { term->Print(""); }, ""},
      {"white before every LF", [] { term->Print("a\nb\n"); },
       "a" + kWhite + "\nb" + kWhite + "\n"},
      {"Ctrl-C is not a colour code",
       [] {
         // The literal is split after \x03 because a hex escape takes in all hex digits that
         // follow, here 2CD.
         term->Print(
             "AB\x03"
             "2CD\x03");
       },
       "AB\x03"
       "2CD\x03"},
      {"colour pair", [] { term->SetColor(5, 1); }, "\x1b[35;44m"},
      {"yellow on white", [] { term->SetColor(14, 15); }, "\x1b[33;47m"},
      {"clear screen and home", [] { term->ClearScreen(); }, "\x1b[2J\x1b[H\x1b[0;1;37;40m"},
      {"print line", [] { term->PrintLine("x"); }, "x" + kLineEnd},
      {"new line", [] { term->NewLine(); }, kLineEnd},
      {"text cut at 160", [] { term->PrintLine(std::string(200, 'y')); },
       std::string(160, 'y') + kLineEnd},
  };
  for (const Case& c : cases) {
    c.call();
    EXPECT_EQ(Written(), c.bytes) << c.name;
  }
}

TEST_F(ConsoleLayer, PauseWaitsForARealKeyAndErasesItsPrompt) {
  // The s suffix keeps the NUL. As a plain C string the text would end before the k.
  Type("\0k"s);  // a NUL is no key
  Type("z");
  term->Pause();
  // One rub-out for each of the seven characters of "(Pause)".
  std::string erase;
  for (int i = 0; i < 7; ++i) erase += kRubOut;
  EXPECT_EQ(Written(), "\x1b[35;40m(Pause)" + kWhite + erase);
  // Pause took the NUL and the k but left the next key in the pipe.
  EXPECT_EQ(term->GetKey(), 'z');
}

TEST_F(ConsoleLayer, LineEditing) {
  struct Case {
    const char* name;
    std::string keys;
    int max_length;
    bool upper;
    std::string text;
    std::string echo;
  };
  const std::vector<Case> cases = {
      {"as typed", "abc\r", 30, false, "abc", "abc"},
      {"full line drops keys", "abcd\r", 3, false, "abc", "abc"},
      {"full line still edits", "abc\bx\r", 3, false, "abx", "abc" + kRubOut + "x"},
      {"BS on empty line", "\bab\b\r", 30, false, "a", "ab" + kRubOut},
      {"Ctrl-X clears", "abc\x18z\r", 30, false, "z", "abc" + kRubOut + kRubOut + kRubOut + "z"},
      {"Ctrl-U clears", "ab\x15\r", 30, false, "", "ab" + kRubOut + kRubOut},
      {"other keys ignored",
       "a\xe9\x1b\x03"
       "b\r",
       30, false, "ab", "ab"},
      // Today's terminals send DEL for Backspace.
      {"DEL erases as BS", "Jonn\x7f\x7fhn\r", 30, false, "John",
       "Jonn" + kRubOut + kRubOut + "hn"},
      {"Ctrl-N ends the line", "hi\x0e", 30, false, "hi", "hi"},
      {"upper case while typed", "smith\r", 30, true, "SMITH", "SMITH"},
  };
  for (const Case& c : cases) {
    Type(c.keys);
    // The old content must not show up in any result: input starts from an empty line.
    std::string text = "old text";
    if (c.upper) {
      term->InputLineUpper(text, c.max_length);
    } else {
      term->InputLine(text, c.max_length);
    }
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_EQ(Written(), c.echo + kLineEnd) << c.name;
    EXPECT_FALSE(term->CallEnded()) << c.name;
  }
}

// A line input typed in steps: before each step the clock moves on, and the
// layer's echo of the step's last key shows it has been handled.
struct Step {
  // Added to the clock before the keys are typed, so the layer reads them at the later time.
  double advance_seconds;
  std::string keys;
};
struct TimedCase {
  const char* name;
  double start;
  std::vector<Step> steps;
  std::string text;
  bool ended;
};

TEST_F(ConsoleLayer, LineInputTimeLimit) {
  // The limit is 300 seconds from the start or the last Ctrl-A. In the Ctrl-A case c comes 400
  // seconds after the start but only 200 after the restart. In the midnight case 86300 + 250 wraps
  // to 150 on the next day, and 51 more make 301, one too many.
  const std::vector<TimedCase> cases = {
      {"a late key is kept, then the call ends", 1000, {{0, "a"}, {301, "b"}}, "ab", true},
      {"300 seconds are still in time", 1000, {{0, "a"}, {300, "b"}, {0, "\r"}}, "ab", false},
      {"Ctrl-A restarts the clock",
       1000,
       {{0, "a"},
        {200,
         "\x01"
         "b"},
        {200, "c"},
        {0, "\r"}},
       "abc",
       false},
      {"across midnight", 86300, {{0, "a"}, {250, "b"}, {51, "c"}}, "abc", true},
  };
  for (const TimedCase& c : cases) {
    NewCall();
    dos::SetClockForTesting(c.start);
    std::string text = "old";
    // InputLine blocks until the line or the call ends, so it runs on its own thread while this
    // one types and moves the clock.
    std::thread line([&] { term->InputLine(text, 30); });
    std::string seen;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      dos::AdvanceClockForTesting(c.steps[i].advance_seconds);
      Type(c.steps[i].keys);
      // Without this wait the next clock step could overtake keys not yet handled. The last step
      // needs none, since it ends the input and join waits for that.
      if (i + 1 < c.steps.size()) WaitForScreen(seen, c.steps[i].keys.back());
    }
    line.join();
    seen += Written();
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_EQ(term->CallEnded(), c.ended) << c.name;
    // An ended line input writes no line end.
    EXPECT_EQ(seen, c.ended ? c.text : c.text + kLineEnd) << c.name;
  }
}

TEST_F(ConsoleLayer, AfterTheTimeLimitNothingIsWrittenButKeysStillCome) {
  std::string text;
  std::thread line([&] { term->InputLine(text, 30); });
  std::string seen;
  Type("a");
  WaitForScreen(seen, 'a');
  dos::AdvanceClockForTesting(400);
  Type("b");
  line.join();
  ASSERT_TRUE(term->CallEnded());
  // The a was already taken from the pipe by WaitForScreen.
  EXPECT_EQ(Written(), "b");

  term->ClearScreen();
  term->SetColor(1, 0);
  term->PrintLine("more");
  std::string kept = "kept";
  term->InputLine(kept, 30);  // returns at once
  EXPECT_EQ(kept, "kept");
  Type("\0q"s);
  term->Pause();  // waits for the q, shows nothing
  EXPECT_EQ(Written(), "");
  Type("w");
  EXPECT_EQ(term->GetKey(), 'w');
}

TEST_F(ConsoleLayer, ClosedInputEndsTheCall) {
  Type("x");
  HangUpKeys();
  EXPECT_EQ(term->GetKey(), 'x');  // typed before the hang-up
  // End of file shows only when a read finds the pipe empty, so the call goes on until the next
  // GetKey.
  EXPECT_FALSE(term->CallEnded());
  EXPECT_EQ(term->GetKey(), 0);
  EXPECT_TRUE(term->CallEnded());
  EXPECT_EQ(term->GetKey(), 0);
  term->Pause();  // does not wait
  std::string text = "kept";
  term->InputLine(text, 30);
  EXPECT_EQ(text, "kept");
  term->PrintLine("gone");
  EXPECT_EQ(Written(), "");
}

TEST_F(ConsoleLayer, GatheredOutputGoesOutBeforeAWaitAndNothingAfterTheCallEnds) {
  {
    // Holds output back while it lives. The inner block ends it before the last check, which shows
    // that its end sends nothing once the call is over.
    const door::Terminal::GatheredOutput gathered(*term);
    term->SetColor(2, 0);
    term->PrintLine("kept");
    HangUpKeys();
    EXPECT_EQ(term->GetKey(), 0);
    EXPECT_EQ(ReadScreen(), "\x1b[32;40mkept" + kLineEnd);
    term->PrintLine("gone");
  }
  EXPECT_TRUE(term->CallEnded());
  EXPECT_EQ(Written(), "");
}

TEST_F(ConsoleLayer, ClosedInputEndsALineInputWithWhatWasTyped) {
  Type("ab");
  HangUpKeys();
  // Here the call ends during the input, so the typed text replaces the old. In
  // ClosedInputEndsTheCall it had ended before, and the text stayed.
  std::string text = "old";
  term->InputLine(text, 30);
  EXPECT_EQ(text, "ab");
  EXPECT_TRUE(term->CallEnded());
  EXPECT_EQ(Written(), "ab");  // the echo went out before the wait; no line end after
}

TEST_F(ConsoleLayer, FailedWriteEndsTheCall) {
  StopReadingScreen();
  term->PrintLine("nobody reads this");
  dos::FlushStandardOutput();  // EPIPE, not a signal
  EXPECT_TRUE(term->CallEnded());
  // A key is waiting, yet GetKey gives 0: a failed write also stops input, unlike the time limit.
  Type("k");
  EXPECT_EQ(term->GetKey(), 0);
}

}  // namespace
