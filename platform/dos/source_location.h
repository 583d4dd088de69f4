// std::source_location, which the DOS layer's interface takes so that a
// run-time error names the failing call. Clang 14 with libstdc++ 12 has none
// (the library needs a builtin that clang gained in version 15), which the
// fuzz build and clang-tidy meet; for that pair only, a stand-in with the
// same members, made from the builtins clang 14 does have.
#pragma once

#include <source_location>
#include <version>

#if !defined(__cpp_lib_source_location)
#include <cstdint>
namespace std {  // NOLINT(cert-dcl58-cpp): fills a gap of this compiler pair only
struct source_location {
  static constexpr source_location current(const char* file = __builtin_FILE(),
                                           const char* function = __builtin_FUNCTION(),
                                           std::uint_least32_t line = __builtin_LINE()) noexcept {
    source_location where;
    where.file_ = file;
    where.function_ = function;
    where.line_ = line;
    return where;
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr const char* function_name() const noexcept { return function_; }
  constexpr std::uint_least32_t line() const noexcept { return line_; }
  constexpr std::uint_least32_t column() const noexcept { return 0; }

 private:
  const char* file_ = "";
  const char* function_ = "";
  std::uint_least32_t line_ = 0;
};
}  // namespace std
#endif
