// The editor's start, main menu, shared input operations and the opening and
// creating of the three question files.
#include "editor/editor.h"

#include <string>

#include "editor/editor_state.h"
#include "platform/pc_console/pc_console.h"
#include "text/text.h"

namespace editor {
namespace {

constexpr std::string_view kEditorMenuKeys = "MPQRY";

using text::UpCase;

void ShowEditorMenu() {
  pc::ClrScr();
  Put(AttrTitle, "Morvanti Edit v1.00  by the Morvanti developers");
  NewLine();
  NewLine();
  struct MenuItem {
    std::string_view key;
    std::string_view rest;
  };
  static constexpr MenuItem kItems[] = {
      {"[M]", "ultiple choice questions"},  {"[P]", "ersonal information questions"},
      {"[Q]", "uit Morvanti Edit program"}, {"[R]", "ate on a scale of 1-5 questions"},
      {"[Y]", "es/no questions"},
  };
  for (const MenuItem& item : kItems) PutKeyLine(item.key, item.rest);
  NewLine();
  Put(AttrPrompt, "Command: ");
}

void ReadMenuCommand(EditorState& state) {
  state.CommandKey = ReadCommandKey(kEditorMenuKeys);
  NewLine();
}

// How each question file is made when it cannot be opened.
struct QuestionFile {
  std::string_view name;
  std::size_t record_size;
  int records;
  std::string_view error_message;
};
constexpr QuestionFile kChoiceFile = {datafiles::kChoiceFileName, datafiles::kChoiceQuestionSize,
                                      datafiles::kChoiceQuestionCount,
                                      "ERROR: Unable to create MORVANTI.MC"};
constexpr QuestionFile kShortFile = {datafiles::kShortFileName, datafiles::kShortQuestionSize,
                                     datafiles::kShortQuestionCount,
                                     "ERROR: Unable to create MORVANTI.KEY"};
constexpr QuestionFile kPromptFile = {datafiles::kPromptFileName, datafiles::kInfoPromptSize,
                                      datafiles::kPromptCount,
                                      "ERROR:  Unable to create MORVANTI.FIB"};

// Creates the file with its empty records, or ends the program. An empty
// record is all zeros: every length byte 0, and nothing behind it.
void CreateQuestionFile(EditorState& state, dos::RecordFile& file, const QuestionFile& spec) {
  Put(AttrMessage, std::string(spec.name) + " not found.  Creating....");
  NewLine();
  if (file.TryCreate(spec.name, spec.record_size) != dos::kOk) {
    Put(AttrError, spec.error_message);
    NewLine();
    pc::TextAttr(AttrNormal);
    dos::Halt(0);
  }
  const std::vector<std::uint8_t> empty_record(spec.record_size, 0);
  for (state.CurrentRecord = 0; state.CurrentRecord < spec.records; ++state.CurrentRecord) {
    file.Seek(state.CurrentRecord);
    file.Write(empty_record);
  }
}

void CreateChoiceFile(EditorState& state) {
  CreateQuestionFile(state, state.ChoiceFile, kChoiceFile);
}

void CreateShortFile(EditorState& state) {
  CreateQuestionFile(state, state.ShortFile, kShortFile);
  // This one is opened afresh once its records are written.
  state.ShortFile.Close();
  state.ShortFile.Open(kShortFile.name, kShortFile.record_size);
}

void CreatePromptFile(EditorState& state) {
  CreateQuestionFile(state, state.PromptFile, kPromptFile);
}

}  // namespace

void Put(std::uint8_t attr, std::string_view text) {
  pc::TextAttr(attr);
  pc::Write(text);
}

void NewLine() {
  pc::Write("\r\n");
}

void PutKeyLine(std::string_view key, std::string_view rest) {
  Put(AttrKey, key);
  Put(AttrText, rest);
  NewLine();
}

char ReadCommandKey(std::string_view accepted) {
  for (;;) {
    const char key = pc::ReadKey();
    if (key == 0) {
      (void)pc::ReadKey();  // the scan code of a key without a character
      continue;
    }
    const char command = UpCase(key);
    if (accepted.find(command) != std::string_view::npos) return command;
  }
}

void EditorPause() {
  NewLine();
  Put(AttrMessage, "[PAUSE]");
  pc::WaitForKey();
  NewLine();
  // The whole key is taken, so a cursor key's scan code is no command later.
  if (pc::ReadKey() == 0) (void)pc::ReadKey();
}

void ReadTextLine(EditorState& state) {
  state.InputText.Assign(pc::ReadLine());  // the first 72 characters
}

// A file that cannot be opened, for whatever reason, is made anew.
void OpenOrCreateChoiceFile(EditorState& state) {
  if (state.ChoiceFile.TryOpen(kChoiceFile.name, kChoiceFile.record_size) != dos::kOk) {
    CreateChoiceFile(state);
  }
}

void OpenOrCreateShortFile(EditorState& state) {
  if (state.ShortFile.TryOpen(kShortFile.name, kShortFile.record_size) != dos::kOk) {
    CreateShortFile(state);
  }
}

void OpenOrCreatePromptFile(EditorState& state) {
  if (state.PromptFile.TryOpen(kPromptFile.name, kPromptFile.record_size) != dos::kOk) {
    CreatePromptFile(state);
  }
}

void EditorMain() {
  EditorState state;
  pc::TextMode();
  state.ExitRequested = false;
  while (!state.ExitRequested) {
    ShowEditorMenu();
    ReadMenuCommand(state);
    switch (state.CommandKey) {
      case 'M':
        ChoiceEditor(state);
        break;
      case 'P':
        PromptEditor(state);
        break;
      case 'R':
        RatingEditor(state);
        break;
      case 'Y':
        YesNoEditor(state);
        break;
      case 'Q':
        state.ExitRequested = true;
        break;
      default:
        break;
    }
  }
  pc::TextAttr(AttrNormal);
  dos::Halt(0);
}

}  // namespace editor
