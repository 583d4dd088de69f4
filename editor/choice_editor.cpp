// The multiple-choice editor: one question of MORVANTI.MC at a time, paged
// as a ring, with the record in memory written back only when it changed.
#include <string>

#include "editor/editor.h"
#include "editor/editor_state.h"
#include "platform/pc_console/pc_console.h"

namespace editor {
namespace {

// ReadCommandKey upper-cases a key before looking it up here, so only capitals are listed. Paging
// and help each have two keys.
constexpr std::string_view kChoiceCommandKeys = " ,./<>?ABCDEFGHIJKLMNOPQRSTX";
// These keys leave the record in memory, so a changed one must reach the file first.
constexpr std::string_view kChoiceWriteBackKeys = ",.<>X";

bool IsChoiceLetter(char key) {
  return key >= 'A' && key <= 'T';
}

// Paging may leave CurrentRecord one step outside the file, and the wrap happens here: -1 becomes
// the last question, and kChoiceQuestionCount becomes 0.
void LoadChoiceRecord(EditorState& state) {
  if (state.CurrentRecord > datafiles::kChoiceQuestionCount - 1) state.CurrentRecord = 0;
  if (state.CurrentRecord < 0) state.CurrentRecord = datafiles::kChoiceQuestionCount - 1;
  state.ChoiceFile.Seek(state.CurrentRecord);
  datafiles::ReadRecord(state.ChoiceFile, state.ChoiceBuffer);
  state.RecordChanged = false;
}

// CurrentRecord must still number the record in ChoiceBuffer, so this has to run before paging
// moves it.
void WriteBackChoiceRecord(EditorState& state) {
  if (!state.RecordChanged) return;
  state.ChoiceFile.Seek(state.CurrentRecord);
  datafiles::WriteRecord(state.ChoiceFile, state.ChoiceBuffer);
  state.RecordChanged = false;
}

void ShowChoiceScreen(const EditorState& state) {
  pc::ClrScr();
  Put(AttrTitle,
      std::to_string(state.CurrentRecord + 1) + ".  " + state.ChoiceBuffer.Question.Str());
  NewLine();
  NewLine();
  for (int choice = 1; choice <= datafiles::kChoiceCount; ++choice) {
    // 64 is one below 'A', so choice 1 gives 'A' and choice 20 gives 'T'.
    PutKeyLine(std::string(1, static_cast<char>(64 + choice)) + ">  ",
               state.ChoiceBuffer.Choices[choice - 1].View());
  }
  NewLine();
  Put(AttrPrompt, "Command [? for Help]: ");
}

void ReadChoiceCommand(EditorState& state) {
  state.CommandKey = ReadCommandKey(kChoiceCommandKeys);
  NewLine();
  // Help and edit keys write nothing, so several edits to one question gather in memory and go out
  // in one write.
  if (kChoiceWriteBackKeys.find(state.CommandKey) != std::string_view::npos) {
    WriteBackChoiceRecord(state);
  }
}

void ShowChoiceHelp() {
  pc::ClrScr();
  Put(AttrTitle, "Morvanti Edit Commands");
  NewLine();
  NewLine();
  struct HelpLine {
    std::string_view key;
    std::string_view description;
  };
  static constexpr HelpLine kLines[] = {
      {"X", "        exit"},
      {"A-T", "      edit answer A-T"},
      {"> or .", "   goto forward a question"},
      {"< or ,", "   goto backward a question"},
      {"space", "    edit question"},
  };
  for (const HelpLine& line : kLines) PutKeyLine(line.key, line.description);
  NewLine();
  EditorPause();
}

// The typed line replaces a text; the prompt attribute is still current.
void EditText(EditorState& state, datafiles::PString<72>& text) {
  // Set before the line is read and without comparing texts: retyping the same text also counts as
  // a change.
  state.RecordChanged = true;
  pc::Write("> ");
  ReadTextLine(state);
  text.Assign(state.InputText.View());
}

}  // namespace

void ChoiceEditor(EditorState& state) {
  OpenOrCreateChoiceFile(state);
  state.CurrentRecord = 0;
  state.RecordChanged = false;
  do {
    // After an edit the record in memory is shown, not read again.
    if (!state.RecordChanged) LoadChoiceRecord(state);
    ShowChoiceScreen(state);
    ReadChoiceCommand(state);
    const char key = state.CommandKey;
    if (key == '>' || key == '.') {
      // Only the number moves. The write-back has already cleared RecordChanged, so the next pass
      // loads the new record and wraps the number.
      ++state.CurrentRecord;
    } else if (key == '<' || key == ',') {
      --state.CurrentRecord;
    } else if (key == '?' || key == '/') {
      ShowChoiceHelp();
    } else if (key == ' ') {
      EditText(state, state.ChoiceBuffer.Question);
    } else if (IsChoiceLetter(key)) {
      // 'A' is index 0, so 'C' replaces Choices[2].
      EditText(state, state.ChoiceBuffer.Choices[key - 'A']);
    }
  } while (state.CommandKey != 'X');
  // X is a write-back key, so the last edit is already written when the file closes.
  state.ChoiceFile.Close();
}

}  // namespace editor
