// The sysop's PC console as the door's local screen.
#include <algorithm>
#include <string_view>

#include "lines/lines.h"
#include "platform/pc_console/pc_console.h"

namespace lines {
namespace {

constexpr std::size_t kStatusNameLength = 25;
constexpr int kWindowBottom = 24;

}  // namespace

void PcScreen::Write(std::string_view text) {
  pc::Write(text);
}

void PcScreen::WriteLine(std::string_view text) {
  pc::WriteLine(text);
}

// Keeps the low four bits of the foreground, so 30 becomes 14.
void PcScreen::SetColor(int foreground, int background) {
  pc::TextBackground(background);
  pc::TextColor(foreground & 0x0F);
}

void PcScreen::Clear() {
  pc::ClrScr();
}

// Leaves the colours at light grey on black, whatever they were before; the cursor goes back to
// where it stood.
void PcScreen::ShowStatusLine(std::string_view name) {
  pc::TextScreen& screen = pc::Screen();
  const int column = screen.CursorColumn();
  // A cursor on row 25 would lie outside the window set below, so it is put back on row 24.
  const int row = std::min(screen.CursorRow(), kWindowBottom);

  // The status line lies below the window that the rest of the screen uses, so the window must
  // cover the whole screen while it is written.
  pc::Window(1, 1, pc::TextScreen::kColumns, pc::TextScreen::kRows);
  pc::GotoXY(1, pc::TextScreen::kRows);
  pc::TextBackground(pc::kMagenta);
  pc::TextColor(pc::kYellow);
  pc::Write("User: ");
  pc::Write(name.empty() ? std::string_view("???") : name.substr(0, kStatusNameLength));
  pc::TextColor(pc::kLightGray);
  pc::TextBackground(pc::kBlack);

  // From now on everything scrolls and clears above the status line.
  pc::Window(1, 1, pc::TextScreen::kColumns, kWindowBottom);
  pc::GotoXY(column, row);
}

bool PcScreen::KeyWaiting() {
  return pc::KeyPressed();
}

char PcScreen::ReadKey() {
  return pc::ReadKey();
}

}  // namespace lines
