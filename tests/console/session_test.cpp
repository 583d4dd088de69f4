// A whole call rendered by a real terminal emulator: the menu, the first
// multiple-choice question and the two matching lists, cell by cell.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/console/fixture.h"
#include "tests/support/terminals.h"

namespace {

using test_support::CallerScreen;

constexpr int kBlue = 1, kCyan = 3, kRed = 4, kMagenta = 5, kLightGrey = 7;

// A BBS caller's terminal (ANSI.SYS and its heirs) homes the cursor when it
// clears the screen; libvterm follows the VT100, which does not.
void Show(CallerScreen& screen, std::string_view bytes) {
  std::string homed(bytes);
  const std::string clear = "\x1b[2J";
  for (std::size_t at = homed.find(clear); at != std::string::npos;
       at = homed.find(clear, at + 1)) {
    homed.insert(at + clear.size(), "\x1b[H");
  }
  screen.Feed(homed);
}

// The first screen showing `marker`, as the caller saw it when it was left.
struct Rendered {
  explicit Rendered(const std::vector<std::string>& screens, std::string_view marker) {
    for (const std::string& part : screens) {
      if (part.find(marker) == std::string::npos) continue;
      Show(screen, part);
      found = true;
      return;
    }
  }
  CallerScreen screen;
  bool found = false;
};

// Checks the colours of a run of cells on one row.
void ExpectColors(const CallerScreen& screen, int row, int first, int last, int fg, int bg) {
  for (int column = first; column <= last; ++column) {
    EXPECT_EQ(screen.Fg(column, row), fg) << "row " << row << " column " << column;
    EXPECT_EQ(screen.Bg(column, row), bg) << "row " << row << " column " << column;
  }
}

TEST(ConsoleSession, WholeCallOnTheCallersScreen) {
  console_test::DoorSite site;
  auto result = site.Run(console_test::AnswerAllKeys() + "F  Q ");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const auto screens = console_test::Screens(result.out);

  Rendered menu(screens, "Morvanti v1.07nc");
  ASSERT_TRUE(menu.found);
  const CallerScreen& m = menu.screen;
  EXPECT_EQ(m.Row(1).rfind("Morvanti v1.07nc  ", 0), 0U) << m.Row(1);
  ExpectColors(m, 1, 1, 16, kRed, kLightGrey);
  EXPECT_EQ(m.Row(2), "");
  const std::vector<std::string> items = {
      "[A]nswer the questions",          "[F]ind matches", "[H]elp",      "[I]nformation",
      "[P]ersonal information registry", "[Q]uit to BBS",  "[U]ser list", "[V]iew answers"};
  for (std::size_t i = 0; i < items.size(); ++i) {
    const int row = 3 + static_cast<int>(i);
    EXPECT_EQ(m.Row(row), items[i]);
    ExpectColors(m, row, 1, 3, kBlue, 0);
    ExpectColors(m, row, 4, static_cast<int>(items[i].size()), kCyan, 0);
  }
  EXPECT_EQ(m.Row(11), "");
  EXPECT_EQ(m.Row(12), "Command(A,F,I,P,Q,U,V):");
  ExpectColors(m, 12, 1, 23, kMagenta, 0);
  // The clear screen's bold stays on under every later colour.
  EXPECT_TRUE(m.Bold(1, 3));
  EXPECT_TRUE(m.Bold(1, 12));

  Rendered question(screens, "Question 1\r");
  ASSERT_TRUE(question.found);
  const CallerScreen& q = question.screen;
  EXPECT_EQ(q.Row(1), "1.  Question 1");
  ExpectColors(q, 1, 1, 14, kRed, kLightGrey);
  EXPECT_EQ(q.Row(2), "");
  // C is absent: the lettering keeps its gap.
  EXPECT_EQ(q.Row(3), "A.  Apple");
  EXPECT_EQ(q.Row(4), "B.  Banana");
  EXPECT_EQ(q.Row(5), "D.  Date");
  for (int row = 3; row <= 5; ++row) {
    ExpectColors(q, row, 1, 4, kBlue, 0);
    ExpectColors(q, row, 5, 8, kCyan, 0);
  }
  EXPECT_EQ(q.Row(6), "");
  EXPECT_EQ(q.Row(7), "Your answer: A");  // 'a' typed, 'A' stored and shown
  ExpectColors(q, 7, 1, 14, kMagenta, 0);

  Rendered female(screens, "Female Compatibility:");
  ASSERT_TRUE(female.found);
  const CallerScreen& f = female.screen;
  EXPECT_EQ(f.Row(1), "Female Compatibility:");
  ExpectColors(f, 1, 1, 21, kRed, kLightGrey);
  EXPECT_EQ(f.Row(3), "ALICE (100%)");
  ExpectColors(f, 3, 1, 5, kBlue, 0);
  ExpectColors(f, 3, 6, 12, kCyan, 0);
  EXPECT_EQ(f.Row(4), "");
  EXPECT_EQ(f.Row(5), "");  // the pause prompt, erased after the key

  Rendered male(screens, "Male Compatibility:");
  ASSERT_TRUE(male.found);
  const CallerScreen& b = male.screen;
  EXPECT_EQ(b.Row(1), "Male Compatibility:");
  // BOB agrees on nothing but is two steps off on every rating: 40 / 4.
  EXPECT_EQ(b.Row(3), "BOB (10%)");
  ExpectColors(b, 3, 1, 3, kBlue, 0);
  ExpectColors(b, 3, 4, 9, kCyan, 0);
  EXPECT_EQ(b.Row(4), "");  // DAVE has not answered; TESTER is the caller
}

}  // namespace
