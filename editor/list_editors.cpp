// The list editors: the yes/no and rating questions of MORVANTI.KEY and the
// personal-information prompts of MORVANTI.FIB, twenty lettered texts each.
#include <string>

#include "editor/editor.h"
#include "editor/editor_state.h"
#include "platform/pc_console/pc_console.h"

namespace editor {
namespace {

constexpr std::string_view kShortEditorKeys = "ABCDEFGHIJKLMNOPQRSTX";
constexpr int kListLength = 20;

template <class TextOf>
void ShowList(const TextOf& text_of, std::string_view prompt) {
  pc::ClrScr();
  for (int i = 0; i < kListLength; ++i) {
    PutKeyLine(std::string(1, static_cast<char>('A' + i)) + "> ", text_of(i));
  }
  NewLine();
  Put(AttrPrompt, prompt);
}

// Reads a letter or X. For X sets ExitRequested and gives false; for a
// letter the new text is typed into InputText.
bool ReadListCommand(EditorState& state) {
  state.CommandKey = ReadCommandKey(kShortEditorKeys);
  NewLine();
  if (state.CommandKey == 'X') {
    state.ExitRequested = true;
    return false;
  }
  NewLine();
  pc::Write("> ");
  ReadTextLine(state);
  return true;
}

void LoadOrSaveShortQuestions(EditorState& state, bool save) {
  OpenOrCreateShortFile(state);
  for (state.CurrentRecord = 0; state.CurrentRecord < datafiles::kShortQuestionCount;
       ++state.CurrentRecord) {
    state.ShortFile.Seek(state.CurrentRecord);
    auto& question = state.ShortQuestions[state.CurrentRecord];
    if (save) {
      datafiles::WriteRecord(state.ShortFile, question);
    } else {
      datafiles::ReadRecord(state.ShortFile, question);
    }
  }
  state.ShortFile.Close();
}

// The yes/no editor shows records 0-19, the rating editor 20-39; both load
// and save all forty.
void ShortQuestionEditor(EditorState& state, int first_record) {
  state.RecordChanged = false;
  LoadOrSaveShortQuestions(state, false);
  auto text_of = [&](int i) { return state.ShortQuestions[first_record + i].Text.View(); };
  while (!state.ExitRequested) {
    ShowList(text_of, "Change A-T or X to Exit: ");
    if (!ReadListCommand(state)) continue;
    state.ShortQuestions[first_record + state.CommandKey - 'A'].Text.Assign(state.InputText.View());
    state.RecordChanged = true;
  }
  // Without a change the file is only read again: nothing is written.
  LoadOrSaveShortQuestions(state, state.RecordChanged);
  state.ExitRequested = false;
}

void ReadPromptCommand(EditorState& state) {
  if (!ReadListCommand(state)) return;
  state.CurrentRecord = static_cast<std::int16_t>(state.CommandKey - 'A');
  state.InfoPrompts[state.CurrentRecord].Label.Assign(state.InputText.View());
}

void ShowPromptScreen(EditorState& state) {
  ShowList([&](int i) { return state.InfoPrompts[i].Label.View(); },
           "change(A-T)  e(x)it  Command: ");
  ReadPromptCommand(state);
}

void WriteAllPrompts(EditorState& state) {
  for (int record = 0; record < datafiles::kPromptCount; ++record) {
    state.PromptFile.Seek(record);
    datafiles::WriteRecord(state.PromptFile, state.InfoPrompts[record]);
  }
}

}  // namespace

void YesNoEditor(EditorState& state) {
  ShortQuestionEditor(state, 0);
}

void RatingEditor(EditorState& state) {
  ShortQuestionEditor(state, datafiles::kYesNoCount);
}

void PromptEditor(EditorState& state) {
  pc::ClrScr();
  OpenOrCreatePromptFile(state);
  for (int record = 0; record < datafiles::kPromptCount; ++record) {
    state.PromptFile.Seek(record);
    datafiles::ReadRecord(state.PromptFile, state.InfoPrompts[record]);
  }
  while (!state.ExitRequested) ShowPromptScreen(state);
  // Written whether or not anything changed.
  WriteAllPrompts(state);
  state.PromptFile.Close();
  state.ExitRequested = false;
}

}  // namespace editor
