// Any bytes, read as each kind of record: decoding never reads or writes
// outside the record, never yields a string longer than its capacity, and
// what it yields is written back in the one canonical form.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "datafiles/datafiles.h"

namespace {

template <class Record>
void Check(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kSize = datafiles::kRecordSize<Record>;
  std::array<std::uint8_t, kSize> bytes{};
  std::memcpy(bytes.data(), data, size < kSize ? size : kSize);
  Record record;
  datafiles::Decode(std::span<const std::uint8_t, kSize>(bytes), record);
  std::array<std::uint8_t, kSize> once{};
  datafiles::Encode(record, once);
  Record again;
  datafiles::Decode(std::span<const std::uint8_t, kSize>(once), again);
  std::array<std::uint8_t, kSize> twice{};
  datafiles::Encode(again, twice);
  if (once != twice) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Check<datafiles::UserRecord>(data, size);
  Check<datafiles::ChoiceQuestion>(data, size);
  Check<datafiles::ShortQuestion>(data, size);
  Check<datafiles::InfoPrompt>(data, size);
  Check<datafiles::MatchEntry>(data, size);
  return 0;
}
