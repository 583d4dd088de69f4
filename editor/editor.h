// The question editor morvanti-edit: the sysop's full-screen editor for
// MORVANTI.MC, MORVANTI.KEY and MORVANTI.FIB on the PC text console, in the
// current directory.
#pragma once

#include <cstdint>

namespace editor {

// The program: main menu until Q, then exit code 0. A question file that
// cannot be opened is created empty; one that cannot be created ends the
// program with its message (exit code 0).
[[noreturn]] void EditorMain();

// The text attributes of the editor's screens.
inline constexpr std::uint8_t AttrTitle = 0x4F;    // bright white on red: headings
inline constexpr std::uint8_t AttrKey = 0x09;      // light blue: command keys, record letters
inline constexpr std::uint8_t AttrText = 0x0B;     // light cyan: menu, help and stored texts
inline constexpr std::uint8_t AttrPrompt = 0x0E;   // yellow: prompts and typed lines
inline constexpr std::uint8_t AttrMessage = 0x0D;  // light magenta: [PAUSE], "Creating...."
inline constexpr std::uint8_t AttrError = 0x84;    // blinking red: "Unable to create"
inline constexpr std::uint8_t AttrNormal = 0x07;   // light grey: left behind at the end

}  // namespace editor
