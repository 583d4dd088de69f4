// The question editor morvanti-edit: the sysop's full-screen editor for
// MORVANTI.MC, MORVANTI.KEY and MORVANTI.FIB on the PC text console.
#pragma once

namespace editor {

// The program: main menu until Q. Ends the program.
[[noreturn]] void EditorMain();

}  // namespace editor
