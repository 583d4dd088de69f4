// morvanti-edit: the sysop's question editor.
#include "editor/editor.h"
#include "platform/dos/dos.h"
#include "platform/pc_console/pc_console.h"

namespace {
void Editor() {
  editor::EditorMain();
}
}  // namespace

int main(int argc, char** argv) {
  // Comes first because EditorMain sets the text mode and draws as soon as it runs.
  pc::ConsoleStart(pc::ConsoleMode::kFullScreen);
  dos::RunProgram(argc, argv, Editor);
}
