// Writes the golden transcripts of every session into a directory (the
// fixtures' own by default): tests/golden/golden_tool [DIR]
#include <cstdio>
#include <filesystem>

#include "tests/golden/sessions.h"
#include "tests/support/support.h"

int main(int argc, char** argv) {
  const std::filesystem::path dir =
      argc > 1 ? std::filesystem::path(argv[1]) : golden::TranscriptDir();
  std::filesystem::create_directories(dir);
  for (const golden::Session& session : golden::Sessions()) {
    std::vector<golden::Transcript> transcripts = golden::RunSerial(session);
    if (session.console_too) {
      for (golden::Transcript& t : golden::RunConsole(session)) transcripts.push_back(std::move(t));
    }
    for (const golden::Transcript& t : transcripts) {
      test_support::WriteFile(dir / t.name, t.bytes);
      std::printf("%s: %zu bytes\n", t.name.c_str(), t.bytes.size());
    }
  }
  return 0;
}
