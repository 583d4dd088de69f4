// Names as the door stores them and shows them to other callers.
#include <string>
#include <string_view>

#include "door/door.h"
#include "text/text.h"

namespace door {

std::string CleanName(std::string_view name) {
  std::string clean(name);
  for (char& c : clean) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) c = '?';
  }
  return clean;
}

bool SameName(std::string_view a, std::string_view b) {
  return text::EqualsIgnoringCase(a, b);
}

}  // namespace door
