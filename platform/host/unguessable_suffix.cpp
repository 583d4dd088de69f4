// A name for a file made beside another, the same on every host: the
// standard library's random device is the host's own source of entropy.
#include <random>
#include <string>

#include "platform/host/host.h"

namespace host {

std::string UnguessableSuffix() {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device source;
  std::string suffix;
  for (int i = 0; i < 10; ++i) suffix += kDigits[source() % (sizeof kDigits - 1)];
  return suffix;
}

}  // namespace host
