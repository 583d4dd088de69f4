// The PC console's display on Windows. The Win32 console's display is still
// to come: until then the console is headless, as on a host with no
// terminal, and the local screen is kept in memory only.
#include "platform/host/host.h"

namespace host::console {

bool Start() {
  return false;
}
bool Active() {
  return false;
}
bool WaitForFullSize(bool (* /*stop_asked*/)()) {
  return true;
}
void Show(const ScreenImage& /*screen*/, bool /*now*/) {}
void ReadKeys(std::deque<std::uint8_t>& /*keys*/, bool /*ctrl_c_breaks*/, bool& break_typed) {
  break_typed = false;
}
void DiscardTypeAhead() {}
void Stop(const ScreenImage& /*screen*/) {}
void RestoreFromSignal() {}
Handle KeyboardHandle() {
  return Handle();
}

}  // namespace host::console
