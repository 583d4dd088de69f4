// Standard input and output as the caller's line.
#include <string_view>

#include "lines/lines.h"
#include "platform/dos/dos.h"

namespace lines {

void StdioLine::Send(std::string_view bytes) {
  dos::WriteStandardOutput(bytes);
}

bool StdioLine::ByteWaiting() {
  // Whoever looks for a key has shown the caller everything first.
  dos::FlushStandardOutput();
  return dos::StandardInputWaiting();
}

bool StdioLine::Receive(char& byte) {
  return dos::ReadStandardInput(byte);
}

bool StdioLine::LineUp() {
  return !dos::StandardLineClosed();
}

void StdioLine::Flush() {
  dos::FlushStandardOutput();
}

}  // namespace lines
