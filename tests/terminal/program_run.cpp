#include "tests/terminal/program_run.h"

#include <string>
#include <utility>

#include "door/door.h"
#include "platform/dos/dos.h"
#include "serial/serial.h"
#include "tests/support/doubles/doubles.h"

namespace terminal_test {
namespace {

struct Ended {
  ProgramEnd end;
};

[[noreturn]] void ThrowEnd(int exit_code, const std::string& report) {
  throw Ended{{exit_code, report}};
}

// RunProgram takes a plain function; the scenario reaches it through here.
const std::function<void()>* current_body = nullptr;

void Body() {
  serial::ComInstallExitHandler();
  (*current_body)();
}

}  // namespace

void OpenCall(door::Terminal& term) {
  const door::CallReading reading = door::ReadCall(dos::ParamStr(1), term.edition());
  if (reading.Refused()) {
    term.WriteLocalLine(reading.refusal);
    dos::Halt(0);
  }
  term.Open(reading.call);
}

ProgramEnd RunAsProgram(const std::vector<std::string>& params, const std::function<void()>& body) {
  std::vector<std::string> words = {"morvanti"};
  words.insert(words.end(), params.begin(), params.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  current_body = &body;
  dos::SetEndHookForTesting(&ThrowEnd);
  ProgramEnd end;
  try {
    dos::RunProgram(static_cast<int>(words.size()), argv.data(), &Body);
  } catch (const Ended& ended) {
    end = ended.end;
  }
  current_body = nullptr;
  return end;
}

std::string ChainFile(const std::map<int, std::string>& replaced_lines) {
  std::map<int, std::string> lines = {
      {1, "12"},
      {2, "NIGHTOWL"},
      {3, "Marta Voss"},
      {4, ""},
      {5, "34"},
      {6, "F"},
      {7, "0.00"},
      {8, "03/14/24"},
      {9, "80"},
      {10, "25"},
      {11, "30"},
      {12, "0"},
      {13, "0"},
      {14, "1"},
      {15, "1"},
      {16, "3540.00"},
      {17, "/bbs/gfiles/"},
      {18, "/bbs/data/"},
      {19, "sysop.log"},
  };
  for (const auto& [number, text] : replaced_lines) lines[number] = text;
  std::string file;
  for (const auto& [number, text] : lines) file += text + "\r\n";
  return file;
}

}  // namespace terminal_test
