// morvanti-nc: the door over standard input and output, or the caller's
// telnet socket.
#include "console_edition/console_edition.h"
#include "door/door.h"
#include "platform/dos/dos.h"

namespace {
void ConsoleDoor() {
  if (console_edition::AnsweredAnOption()) dos::Halt(0);
  console_edition::ConsoleProgram program;
  door::Start(program);
}
}  // namespace

int main(int argc, char** argv) {
  dos::RunProgram(argc, argv, ConsoleDoor);
}
