// Catching the program's end inside a test: Halt and RunError call the end
// hook, which throws this to the test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/dos/dos.h"
#include "tests/support/doubles/doubles.h"

struct ProgramEnded {
  int exit_code;
  std::string report;
};

inline void ThrowProgramEnded(int exit_code, const std::string& report) {
  throw ProgramEnded{exit_code, report};
}

// The end that `action` comes to; exit code -1 when it returns.
template <class Action>
ProgramEnded EndOf(Action&& action) {
  dos::SetEndHookForTesting(ThrowProgramEnded);
  try {
    std::forward<Action>(action)();
  } catch (const ProgramEnded& end) {
    dos::SetEndHookForTesting(nullptr);
    return end;
  }
  dos::SetEndHookForTesting(nullptr);
  return {-1, ""};
}
