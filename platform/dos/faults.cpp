// Injected file faults, the test seam that makes a disk fail on purpose.
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/internal.h"

namespace dos {
namespace {

struct ArmedFault {
  Fault fault;
  int passed = 0;  // matching operations let through so far
  int hits = 0;
};

std::vector<ArmedFault>& Faults() {
  static std::vector<ArmedFault> faults;
  return faults;
}

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// DOS file names do not care about case.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// A DOS name's directories end at either slash, as on Windows.
std::string_view BaseName(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

void InjectFault(const Fault& fault) {
  Faults().push_back({fault});
}
void ClearFaults() {
  Faults().clear();
}

namespace internal {

int FaultFor(FileOperation operation, std::string_view path, std::size_t* partial_bytes) {
  for (ArmedFault& armed : Faults()) {
    const Fault& fault = armed.fault;
    if (fault.operation != operation) continue;
    if (!fault.file_name.empty() && !SameName(fault.file_name, BaseName(path))) continue;
    if (armed.passed < fault.skip) {
      ++armed.passed;
      continue;
    }
    if (fault.times != 0 && armed.hits >= fault.times) continue;
    ++armed.hits;
    if (partial_bytes != nullptr) *partial_bytes = fault.partial_bytes;
    return fault.error;
  }
  return kOk;
}

}  // namespace internal
}  // namespace dos
