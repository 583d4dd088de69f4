// The serial edition's line over the serial driver, and the PC console as
// the sysop's screen.
#include "terminal/terminal.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/dos/dos.h"
#include "platform/pc_console/pc_console.h"
#include "serial/serial.h"

namespace terminal {
namespace {

constexpr std::size_t kStatusNameLength = 25;
constexpr int kWindowBottom = 24;

}  // namespace

// ---------------------------------------------------------------------------
// The line.

door::CallerLine::Opened SerialLine::Open() {
  std::uint16_t result = serial::ComOk;
  serial::ComOpen(port_, result);
  if (result == serial::ComBadPort || result == serial::ComNoUart) return Opened::kUnusable;
  // A good port without carrier: the sysop is trying the door at the PC.
  return serial::ComCarrier() ? Opened::kCaller : Opened::kNoCaller;
}

void SerialLine::Send(std::string_view bytes) {
  for (const char byte : bytes) serial::ComSend(static_cast<std::uint8_t>(byte));
}

bool SerialLine::ByteWaiting() {
  return !serial::ComRxEmpty();
}

bool SerialLine::Receive(char& byte) {
  while (serial::ComRxEmpty()) {
    if (!serial::ComCarrier()) return false;
    dos::ReleaseTimeSlice();
  }
  byte = static_cast<char>(serial::ComReceive());
  return true;
}

bool SerialLine::LineUp() {
  return serial::ComCarrier();
}

// ---------------------------------------------------------------------------
// The local screen.

void PcScreen::Write(std::string_view text) {
  pc::Write(text);
}

void PcScreen::WriteLine(std::string_view text) {
  pc::WriteLine(text);
}

void PcScreen::SetColor(int foreground, int background) {
  pc::TextBackground(background);
  pc::TextColor(foreground & 0x0F);
}

void PcScreen::Clear() {
  pc::ClrScr();
}

void PcScreen::ShowStatusLine(std::string_view name) {
  pc::TextScreen& screen = pc::Screen();
  const int column = screen.CursorColumn();
  const int row = std::min(screen.CursorRow(), kWindowBottom);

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

}  // namespace terminal
