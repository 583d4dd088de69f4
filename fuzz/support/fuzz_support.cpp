/*
 * Gives the fuzz targets one scratch directory per process, helpers for whole files, and program
 * ends turned into exceptions. Initialize comes first: it keeps the start directory open as a
 * descriptor, makes the scratch directory and installs the end hook. An InScratchDirectory object
 * then moves the process in, and its destructor moves it back through that descriptor. The file
 * helpers resolve relative names against the current directory, so they reach the scratch files
 * while such an object lives.
 */
#include "fuzz/support/fuzz_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/test_seams.h"

namespace fuzz {
namespace {

// Empty until mkdtemp has succeeded, which is how ScratchDirectory knows whether to make one.
std::string made_directory;
int start_directory = -1;  // where the process was started, open

void RemoveScratchDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(made_directory, ignored);
}

[[noreturn]] void ThrowEnd(int exit_code, const std::string& report) {
  throw ProgramEnd{exit_code, report};
}

// Memory rather than disk, where the host has it and TMPDIR does not say
// otherwise: every input writes its files anew.
std::filesystem::path ScratchParent() {
  std::error_code ignored;
  if (std::getenv("TMPDIR") == nullptr && std::filesystem::is_directory("/dev/shm", ignored) &&
      ::access("/dev/shm", W_OK) == 0) {
    return "/dev/shm";
  }
  return std::filesystem::temp_directory_path();
}

}  // namespace

void Initialize(int* argc, char*** argv) {
  start_directory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (start_directory < 0) Fail("cannot open the start directory");
  ScratchDirectory();
  dos::SetEndHookForTesting(ThrowEnd);

  // Static because *argv points into both after Initialize has returned.
  static std::vector<char*> arguments;
  static std::string artifact_prefix;
  arguments.assign(*argv, *argv + *argc);
  for (const char* argument : arguments) {
    if (std::string_view(argument).starts_with("-artifact_prefix=")) return;
  }
  // The slash is needed: libFuzzer puts the prefix straight in front of the file name.
  artifact_prefix = "-artifact_prefix=" + std::filesystem::current_path().string() + "/";
  arguments.insert(arguments.begin() + 1, artifact_prefix.data());
  // The closing null stays out of argc: three arguments become four with the prefix, in five
  // entries, and argc is 4.
  arguments.push_back(nullptr);
  *argv = arguments.data();
  *argc = static_cast<int>(arguments.size()) - 1;
}

const std::string& ScratchDirectory() {
  if (made_directory.empty()) {
    // mkdtemp writes the real name over the X's, so the pattern ends up as the directory's path.
    std::string pattern = (ScratchParent() / "morvanti-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot make the scratch directory");
    made_directory = pattern;
    std::atexit(RemoveScratchDirectory);
  }
  return made_directory;
}

InScratchDirectory::InScratchDirectory() {
  if (::chdir(ScratchDirectory().c_str()) != 0) Fail("cannot enter the scratch directory");
}

InScratchDirectory::~InScratchDirectory() {
  if (start_directory >= 0 && ::fchdir(start_directory) != 0)
    Fail("cannot leave the scratch directory");
}

void WriteFile(std::string_view name, std::string_view bytes) {
  std::FILE* file = std::fopen(std::string(name).c_str(), "wb");
  if (file == nullptr) Fail("cannot write a scratch file");
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose goes first so that the file is closed even after a short fwrite; it also reports
  // buffered bytes that could not be written.
  if (std::fclose(file) != 0 || !written) Fail("cannot write a scratch file");
}

std::string ReadFile(std::string_view name) {
  std::string bytes;
  const int fd = ::open(std::string(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  struct stat info {};
  // The size is only an upper limit; the last resize cuts the string to what was really read.
  if (::fstat(fd, &info) == 0) bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  bytes.resize(done);
  return bytes;
}

bool FileHolds(std::string_view name, std::string_view bytes) {
  const int fd = ::open(std::string(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char block[16384];
  std::size_t done = 0;
  bool same = true;
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got <= 0) break;
    const auto count = static_cast<std::size_t>(got);
    // A longer file fails here, a shorter one at the final comparison. With 20000 bytes expected,
    // a file of 20001 passes its first block of 16384 and fails on the next 3617.
    if (done + count > bytes.size() ||
        bytes.substr(done, count) != std::string_view(block, count)) {
      same = false;
      break;
    }
    done += count;
  }
  ::close(fd);
  return same && done == bytes.size();
}

bool FileExists(std::string_view name) {
  std::error_code ignored;
  return std::filesystem::exists(name, ignored);
}

void RemoveFile(std::string_view name) {
  std::error_code ignored;
  std::filesystem::remove(name, ignored);
}

void Fail(std::string_view what) {
  if (start_directory >= 0) (void)::fchdir(start_directory);
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

void Tile(std::string_view pattern, std::size_t size, std::string& bytes) {
  // An empty pattern would never grow in the doubling loop below, which would then not end.
  if (pattern.empty()) {
    bytes.assign(size, '\0');
    return;
  }
  // A pattern longer than `size` is cut here. "ab" for 7 bytes grows from 2 to 4 to 7.
  bytes.assign(pattern.substr(0, size));
  // Doubling: a one-byte pattern over a large file costs a few copies.
  while (bytes.size() < size) bytes.append(bytes, 0, std::min(bytes.size(), size - bytes.size()));
}

}  // namespace fuzz
