// The question editor run in-process on the scripted keyboard: its screens
// read cell by cell, its files byte by byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "platform/dos/dos.h"
#include "platform/pc_console/pc_console.h"
#include "tests/support/doubles/doubles.h"
#include "tests/support/support.h"

namespace {

using test_support::ReadFile;
using test_support::WriteFile;

constexpr std::size_t kChoiceSize = 1533;
constexpr std::size_t kShortSize = 71;
constexpr std::size_t kPromptSize = 17;

// One string field: the length byte, the text, and `filler` up to the
// capacity. A filler other than 0 shows whether the editor rewrote a record.
std::string Field(std::string_view text, std::size_t capacity, char filler = 0) {
  std::string bytes(1, static_cast<char>(text.size()));
  bytes += text;
  bytes.resize(capacity + 1, filler);
  return bytes;
}

std::string ChoiceRecord(std::string_view question, std::string_view choice_a = "") {
  std::string bytes = Field(question, 72) + Field(choice_a, 72);
  for (int choice = 2; choice <= 20; ++choice) bytes += Field("", 72);
  return bytes;
}

// MORVANTI.MC with questions "Q1", "Q2", ... and choice A "A of n".
std::string ChoiceFile(int records) {
  std::string bytes;
  for (int n = 1; n <= records; ++n) {
    bytes += ChoiceRecord("Q" + std::to_string(n), "A of " + std::to_string(n));
  }
  return bytes;
}

// A file of `records` one-field records "<prefix><number>", with filler
// behind each text.
std::string ListFile(int records, std::size_t capacity, std::string_view prefix) {
  std::string bytes;
  for (int n = 0; n < records; ++n) {
    bytes += Field(std::string(prefix) + std::to_string(n), capacity, '\xAA');
  }
  return bytes;
}

std::string Record(const std::string& file, std::size_t size, int number) {
  return file.substr(size * number, size);
}
std::string Text(const std::string& record) {
  return record.substr(1, static_cast<unsigned char>(record[0]));
}

// ---------------------------------------------------------------------------
// The run: each step's keys are typed once the editor has used up the
// previous ones; what the screen and the files looked like then is kept.

const std::string kBreak = "<Ctrl-Break>";

struct Snapshot {
  pc::TextScreen screen;
  std::string mc, key, fib;

  std::string Row(int row) const {
    std::string text = screen.RowText(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  std::uint8_t Attr(int column, int row) const { return screen.At(column, row).attr; }
};

struct Ended {
  int exit_code;
  std::string report;
};
struct KeyboardRanDry {};

struct RunResult {
  int exit_code = -1;
  std::string report;
  std::vector<Snapshot> after;  // after[k]: once the keys of step k were used up
  Snapshot last;                // at the end of the program
};

struct Script {
  std::vector<std::string> steps;
  std::size_t next = 0;
  std::vector<Snapshot>* snapshots = nullptr;
};
Script* script = nullptr;

Snapshot TakeSnapshot() {
  return Snapshot{pc::Screen(), ReadFile("MORVANTI.MC"), ReadFile("MORVANTI.KEY"),
                  ReadFile("MORVANTI.FIB")};
}

void TypeStep(const std::string& keys) {
  if (keys == kBreak) {
    pc::PushBreakForTesting();
  } else {
    pc::PushKeys(keys);
  }
}

void OnKeyboardEmpty() {
  script->snapshots->push_back(TakeSnapshot());
  if (script->next == script->steps.size()) throw KeyboardRanDry{};
  TypeStep(script->steps[script->next++]);
}

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_directory_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    pc::ResetConsoleForTesting();
    dos::ClearFaults();
    dos::SetEndHookForTesting([](int exit_code, const std::string& report) {
      throw Ended{exit_code, report};
    });
  }
  void TearDown() override {
    std::filesystem::current_path(previous_directory_);
    dos::SetEndHookForTesting(nullptr);
    dos::ClearFaults();
    pc::ResetConsoleForTesting();
  }

  static RunResult RunEditor(std::vector<std::string> steps) {
    RunResult result;
    Script run{std::move(steps), 1, &result.after};
    script = &run;
    TypeStep(run.steps.front());
    pc::SetKeyboardIdleHookForTesting(OnKeyboardEmpty);
    try {
      editor::EditorMain();
    } catch (const Ended& ended) {
      result.exit_code = ended.exit_code;
      result.report = ended.report;
    } catch (const KeyboardRanDry&) {
      ADD_FAILURE() << "the editor wanted more keys than the script has";
    }
    result.last = TakeSnapshot();
    script = nullptr;
    return result;
  }

  static void Inject(std::string_view file, dos::FileOperation operation, int skip = 0,
                     int times = 0) {
    dos::Fault fault;
    fault.file_name = file;
    fault.operation = operation;
    fault.error =
        operation == dos::FileOperation::kWrite ? dos::kDiskWriteError : dos::kAccessDenied;
    fault.skip = skip;
    fault.times = times;
    dos::InjectFault(fault);
  }

 private:
  test_support::TempDir dir_;
  std::filesystem::path previous_directory_;
};

// ---------------------------------------------------------------------------

TEST_F(EditorTest, MenuInItsColoursIgnoresOtherKeysAndQuitsLeavingIt) {
  const RunResult run = RunEditor({std::string("z1\r\x1b\0\x48", 6), "q"});
  ASSERT_EQ(run.exit_code, 0);
  const Snapshot& menu = run.after.at(0);
  const std::vector<std::string> rows = {
      "Morvanti Edit v1.00  by the Morvanti developers",
      "",
      "[M]ultiple choice questions",
      "[P]ersonal information questions",
      "[Q]uit Morvanti Edit program",
      "[R]ate on a scale of 1-5 questions",
      "[Y]es/no questions",
      "",
      "Command:",
  };
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(menu.Row(int(i) + 1), rows[i]);
  EXPECT_EQ(menu.Attr(1, 1), editor::AttrTitle);
  EXPECT_EQ(menu.Attr(47, 1), editor::AttrTitle);
  EXPECT_EQ(menu.Attr(48, 1), 0x07);  // only the written characters are red
  EXPECT_EQ(menu.Attr(3, 3), editor::AttrKey);
  EXPECT_EQ(menu.Attr(4, 3), editor::AttrText);
  EXPECT_EQ(menu.Attr(1, 9), editor::AttrPrompt);
  // The ignored keys left the cursor behind "Command: ".
  EXPECT_EQ(menu.screen.CursorColumn(), 10);
  EXPECT_EQ(menu.screen.CursorRow(), 9);
  // Q leaves the menu standing, in light grey.
  EXPECT_EQ(run.last.Row(3), "[M]ultiple choice questions");
  EXPECT_EQ(run.last.screen.Attribute(), editor::AttrNormal);
  EXPECT_TRUE(run.last.mc.empty() && run.last.key.empty() && run.last.fib.empty());
}

TEST_F(EditorTest, EachMissingFileIsCreatedWithItsEmptyRecords) {
  struct Case {
    std::string menu_key;
    std::string Snapshot::*file;
    std::size_t size;
    std::string first_row;  // of the editor's screen
  };
  const Case cases[] = {
      {"m", &Snapshot::mc, 60 * kChoiceSize, "1."},
      {"Y", &Snapshot::key, 40 * kShortSize, "A>"},
      {"r", &Snapshot::key, 40 * kShortSize, "A>"},
      {"p", &Snapshot::fib, 20 * kPromptSize, "A>"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove("MORVANTI.MC");
    std::filesystem::remove("MORVANTI.KEY");
    std::filesystem::remove("MORVANTI.FIB");
    pc::ResetConsoleForTesting();
    const RunResult run = RunEditor({c.menu_key, "x", "q"});
    EXPECT_EQ(run.exit_code, 0) << c.menu_key;
    const std::string& bytes = run.last.*c.file;
    EXPECT_EQ(bytes, std::string(c.size, '\0')) << c.menu_key;
    EXPECT_EQ(run.after.at(0).Row(1), c.first_row) << c.menu_key;
  }
}

TEST_F(EditorTest, QuestionScreenShowsTheRecordInItsAttributes) {
  WriteFile("MORVANTI.MC", ChoiceFile(60));
  const RunResult run = RunEditor({"M", "x", "q"});
  const Snapshot& screen = run.after.at(0);
  EXPECT_EQ(screen.Row(1), "1.  Q1");
  EXPECT_EQ(screen.Attr(6, 1), editor::AttrTitle);
  EXPECT_EQ(screen.Attr(7, 1), editor::AttrPrompt);  // cleared in the menu's last attribute
  EXPECT_EQ(screen.Row(3), "A>  A of 1");
  EXPECT_EQ(screen.Attr(2, 3), editor::AttrKey);
  EXPECT_EQ(screen.Attr(5, 3), editor::AttrText);
  EXPECT_EQ(screen.Row(22), "T>");
  EXPECT_EQ(screen.Row(24), "Command [? for Help]:");
  EXPECT_EQ(screen.Attr(1, 24), editor::AttrPrompt);
}

TEST_F(EditorTest, PagingIsARingAndWritesNothing) {
  WriteFile("MORVANTI.MC", ChoiceFile(60));
  Inject("MORVANTI.MC", dos::FileOperation::kWrite);  // any write would end the run
  const RunResult run = RunEditor({"m", ",", ">", "<", "<", "5", "x", "q"});
  ASSERT_EQ(run.exit_code, 0) << run.report;
  const std::vector<std::string> headings = {"1.  Q1",   "60.  Q60", "1.  Q1",
                                             "60.  Q60", "59.  Q59", "59.  Q59"};
  for (std::size_t i = 0; i < headings.size(); ++i) EXPECT_EQ(run.after.at(i).Row(1), headings[i]);
  EXPECT_EQ(run.last.mc, ChoiceFile(60));
}

TEST_F(EditorTest, AnEditIsWrittenOnceAtTheNextMove) {
  WriteFile("MORVANTI.MC", ChoiceFile(60));
  Inject("MORVANTI.MC", dos::FileOperation::kWrite, /*skip=*/1);  // a second write fails
  const RunResult run = RunEditor({"m", "a", "new A\r", "?", "X", ">", "<", "x", "q"});
  ASSERT_EQ(run.exit_code, 0) << run.report;
  // Typed on line 25, in the prompt's colour.
  EXPECT_EQ(run.after.at(1).Row(25), ">");
  EXPECT_EQ(run.after.at(1).screen.CursorColumn(), 3);
  EXPECT_EQ(run.after.at(1).Attr(1, 25), editor::AttrPrompt);
  // Edited, not yet written.
  EXPECT_EQ(run.after.at(2).Row(3), "A>  new A");
  EXPECT_EQ(run.after.at(2).mc, ChoiceFile(60));
  EXPECT_EQ(run.after.at(3).Row(1), "Morvanti Edit Commands");
  EXPECT_EQ(run.after.at(3).Row(7), "space    edit question");
  EXPECT_EQ(run.after.at(3).Row(10), "[PAUSE]");
  EXPECT_EQ(run.after.at(3).Attr(1, 10), editor::AttrMessage);
  // The X that ended the pause was swallowed; the edit is still shown.
  EXPECT_EQ(run.after.at(4).Row(3), "A>  new A");
  EXPECT_EQ(run.after.at(4).mc, ChoiceFile(60));
  // Moving wrote record 0, and only it.
  std::string expected = ChoiceFile(60);
  expected.replace(0, kChoiceSize, ChoiceRecord("Q1", "new A"));
  EXPECT_EQ(run.after.at(5).mc, expected);
  EXPECT_EQ(run.after.at(6).Row(3), "A>  new A");  // read back from the file
  EXPECT_EQ(run.last.mc, expected);
}

TEST_F(EditorTest, EditsBeforeXAreWrittenCutTo72AndEmptyLinesEmptyTheText) {
  WriteFile("MORVANTI.MC", ChoiceFile(60));
  const std::string long_line(100, 'w');
  const RunResult run = RunEditor({"m", ">", " ", long_line + "\r", "a", "\r", "x", "q"});
  ASSERT_EQ(run.exit_code, 0) << run.report;
  std::string expected = ChoiceFile(60);
  expected.replace(kChoiceSize, kChoiceSize, ChoiceRecord(std::string(72, 'w'), ""));
  EXPECT_EQ(run.last.mc, expected);
}

TEST_F(EditorTest, CtrlFRetypesThePreviousLine) {
  WriteFile("MORVANTI.MC", ChoiceFile(60));
  const RunResult run = RunEditor({"m", "a", "first text\r", "b", "\x06!\r", "x", "q"});
  ASSERT_EQ(run.exit_code, 0) << run.report;
  const std::string record = Record(run.last.mc, kChoiceSize, 0);
  EXPECT_EQ(Text(record.substr(73 * 1, 73)), "first text");
  EXPECT_EQ(Text(record.substr(73 * 2, 73)), "first text!");
}

TEST_F(EditorTest, ShortQuestionEditorsEachShowAndEditTheirTwenty) {
  struct Case {
    std::string menu_key;
    int first_record;
  };
  for (const Case& c : {Case{"r", 20}, Case{"y", 0}}) {
    const std::string file = ListFile(40, 70, "K");
    WriteFile("MORVANTI.KEY", file);
    const RunResult run =
        RunEditor({c.menu_key, "t", std::string(90, 'x') + "\r", "A", "new\r", "x", "q"});
    ASSERT_EQ(run.exit_code, 0) << run.report;
    const Snapshot& list = run.after.at(0);
    EXPECT_EQ(list.Row(1), "A> K" + std::to_string(c.first_record));
    EXPECT_EQ(list.Row(20), "T> K" + std::to_string(c.first_record + 19));
    EXPECT_EQ(list.Row(22), "Change A-T or X to Exit:");
    EXPECT_EQ(list.Attr(3, 1), editor::AttrKey);
    EXPECT_EQ(list.Attr(4, 1), editor::AttrText);
    // Nothing reaches the file before X.
    EXPECT_EQ(run.after.at(4).key, file);
    // All forty are written: the filler behind every text is gone.
    for (int n = 0; n < 40; ++n) {
      std::string text = "K" + std::to_string(n);
      if (n == c.first_record) text = "new";
      if (n == c.first_record + 19) text = std::string(70, 'x');
      EXPECT_EQ(Record(run.last.key, kShortSize, n), Field(text, 70)) << c.menu_key << n;
    }
  }
}

TEST_F(EditorTest, LeavingAShortQuestionEditorWithoutEditsWritesNothing) {
  WriteFile("MORVANTI.KEY", ListFile(40, 70, "K"));
  Inject("MORVANTI.KEY", dos::FileOperation::kWrite);
  const RunResult run = RunEditor({"y", "9", "x", "r", "x", "q"});
  EXPECT_EQ(run.exit_code, 0) << run.report;
  EXPECT_EQ(run.last.key, ListFile(40, 70, "K"));
}

TEST_F(EditorTest, PromptEditorRewritesAllTwentyOnX) {
  WriteFile("MORVANTI.FIB", ListFile(20, 16, "P"));
  const RunResult run = RunEditor({"p", "c", "Favourite colour here\r", "x", "q"});
  ASSERT_EQ(run.exit_code, 0) << run.report;
  EXPECT_EQ(run.after.at(0).Row(1), "A> P0");
  EXPECT_EQ(run.after.at(0).Row(22), "change(A-T)  e(x)it  Command:");
  std::string expected;
  for (int n = 0; n < 20; ++n)
    expected += Field(n == 2 ? "Favourite colour" : "P" + std::to_string(n), 16);
  EXPECT_EQ(run.last.fib, expected);

  // Without an edit too.
  WriteFile("MORVANTI.FIB", ListFile(20, 16, "P"));
  const RunResult unchanged = RunEditor({"p", "x", "q"});
  ASSERT_EQ(unchanged.exit_code, 0) << unchanged.report;
  expected.clear();
  for (int n = 0; n < 20; ++n) expected += Field("P" + std::to_string(n), 16);
  EXPECT_EQ(unchanged.last.fib, expected);
}

TEST_F(EditorTest, AFileThatCannotBeCreatedGivesItsTwoMessagesAndExitCode0) {
  struct Case {
    std::string menu_key;
    std::string file;
    int message_row;
    std::string error;
  };
  const Case cases[] = {
      {"m", "MORVANTI.MC", 10, "ERROR: Unable to create MORVANTI.MC"},
      {"y", "MORVANTI.KEY", 10, "ERROR: Unable to create MORVANTI.KEY"},
      {"p", "MORVANTI.FIB", 1, "ERROR:  Unable to create MORVANTI.FIB"},
  };
  for (const Case& c : cases) {
    pc::ResetConsoleForTesting();
    dos::ClearFaults();
    WriteFile(c.file, "");  // there, but it will not open, as a read-only file
    Inject(c.file, dos::FileOperation::kOpen);
    Inject(c.file, dos::FileOperation::kCreate);
    const RunResult run = RunEditor({c.menu_key});
    EXPECT_EQ(run.exit_code, 0) << c.file;
    EXPECT_EQ(run.report, "") << c.file;
    const Snapshot& screen = run.last;
    EXPECT_EQ(screen.Row(c.message_row), c.file + " not found.  Creating....");
    EXPECT_EQ(screen.Attr(1, c.message_row), editor::AttrMessage);
    EXPECT_EQ(screen.Row(c.message_row + 1), c.error);
    EXPECT_EQ(screen.Attr(1, c.message_row + 1), editor::AttrError);
    EXPECT_EQ(screen.screen.Attribute(), editor::AttrNormal);
    EXPECT_EQ(run.after.size(), 0u) << "no key was read after the error";
  }
}

TEST_F(EditorTest, CtrlBreakEndsWith255AndLosesTheUnwrittenEdit) {
  WriteFile("MORVANTI.MC", ChoiceFile(60));
  const RunResult run = RunEditor({"m", "a", "lost", kBreak});
  EXPECT_EQ(run.exit_code, 255);
  EXPECT_EQ(run.last.Row(25), "");
  EXPECT_EQ(run.last.Row(24), "> lost^C");
  EXPECT_EQ(run.last.mc, ChoiceFile(60));
}

TEST_F(EditorTest, AShortQuestionFileEndsTheProgramWithARunTimeError) {
  WriteFile("MORVANTI.MC", ChoiceFile(3));
  const RunResult run = RunEditor({"m", "<"});
  EXPECT_EQ(run.exit_code, dos::kDiskReadError);
  EXPECT_TRUE(run.report.starts_with("Runtime error 100 at ")) << run.report;
}

}  // namespace
