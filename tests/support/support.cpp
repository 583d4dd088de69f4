#include "tests/support/support.h"

#include <fstream>
#include <sstream>

namespace test_support {

std::filesystem::path BuildDir() {
  return MORVANTI_BUILD_DIR;
}
std::filesystem::path SourceDir() {
  return MORVANTI_SOURCE_DIR;
}
std::filesystem::path Program(std::string_view name) {
  std::filesystem::path program = BuildDir() / name;
  program += MORVANTI_PROGRAM_SUFFIX;
  return program;
}

// ---------------------------------------------------------------------------
TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace test_support
