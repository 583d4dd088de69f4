// What the fuzz targets share: a scratch directory for the whole process,
// whole files written and read there, program ends caught as values, and a
// check that stops the run with a message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fuzz {

// For LLVMFuzzerInitialize: makes the scratch directory, catches program
// ends, and has libFuzzer write its crash and timeout files where it was
// started (it writes them while a run may be in the scratch directory)
// unless the command line names a place with -artifact_prefix.
void Initialize(int* argc, char*** argv);

// The process's scratch directory, made once and removed with its files
// when the process exits normally. Every target reuses it from one input to
// the next.
const std::string& ScratchDirectory();

// While it lives, the scratch directory is current, where the programs
// under test take their files from; libFuzzer's own paths (the corpus) stay
// relative to where it was started.
class InScratchDirectory {
 public:
  InScratchDirectory();
  ~InScratchDirectory();
  InScratchDirectory(const InScratchDirectory&) = delete;
  InScratchDirectory& operator=(const InScratchDirectory&) = delete;
};

void WriteFile(std::string_view name, std::string_view bytes);
std::string ReadFile(std::string_view name);  // "" when missing
// The file exists and holds exactly these bytes (read without a copy).
bool FileHolds(std::string_view name, std::string_view bytes);
bool FileExists(std::string_view name);
void RemoveFile(std::string_view name);

// How the program under test ended: Halt or RunError, caught instead of
// ending the process (dos::SetEndHookForTesting).
struct ProgramEnd {
  int exit_code = 0;
  std::string report;  // the run-time error report, "" for a Halt
};

// A broken invariant: prints `what` and aborts, which libFuzzer reports as a
// crash and keeps the input for.
[[noreturn]] void Fail(std::string_view what);
inline void Check(bool condition, std::string_view what) {
  if (!condition) Fail(what);
}

// `size` bytes made of `pattern` repeated (zeros for an empty pattern), into
// `bytes`, whose storage is reused: a few fuzzer bytes spread over a file of
// many records.
void Tile(std::string_view pattern, std::size_t size, std::string& bytes);

}  // namespace fuzz
