// morvanti-nc: the door over standard input and output.
#include "console/console.h"
#include "platform/dos/dos.h"

namespace {
void ConsoleDoor() {
  console::ConsoleMain();
}
}  // namespace

int main(int argc, char** argv) {
  dos::RunProgram(argc, argv, ConsoleDoor);
}
