// The editor's one set of state and the operations its editors share.
// Private to the editor.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "datafiles/datafiles.h"
#include "platform/dos/dos.h"

namespace editor {

struct EditorState {
  std::int16_t CurrentRecord = 0;  // shown or edited; also the load and save loops' counter
  char CommandKey = 0;             // the last accepted command, in upper case
  bool RecordChanged = false;      // the records in memory differ from the file
  bool ExitRequested = false;
  datafiles::PString<72> InputText;  // the last line typed
  datafiles::ChoiceQuestion ChoiceBuffer;
  std::array<datafiles::ShortQuestion, datafiles::kShortQuestionCount> ShortQuestions;
  std::array<datafiles::InfoPrompt, datafiles::kPromptCount> InfoPrompts;
  dos::RecordFile ChoiceFile;
  dos::RecordFile ShortFile;
  dos::RecordFile PromptFile;
};

// Screen output in one attribute.
void Put(std::uint8_t attr, std::string_view text);
void NewLine();
// A key part in AttrKey, the rest of its line in AttrText, and a line break.
void PutKeyLine(std::string_view key, std::string_view rest);

// Reads keys until one, in upper case, is among `accepted`; nothing is echoed.
// Keys without a character code are never commands.
char ReadCommandKey(std::string_view accepted);

void EditorPause();
void ReadTextLine(EditorState& state);

void OpenOrCreateChoiceFile(EditorState& state);
void OpenOrCreateShortFile(EditorState& state);
void OpenOrCreatePromptFile(EditorState& state);

void ChoiceEditor(EditorState& state);
void YesNoEditor(EditorState& state);
void RatingEditor(EditorState& state);
void PromptEditor(EditorState& state);

}  // namespace editor
