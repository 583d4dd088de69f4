#include <algorithm>
#include <span>

#include "datafiles/datafiles.h"
#include "door/door.h"
#include "platform/dos/dos.h"

namespace door {
namespace {

// A string field in place. As in every reader, a length byte above the
// capacity counts as the capacity.
std::string_view StringAt(const std::uint8_t* bytes, std::size_t offset, std::size_t capacity) {
  const std::size_t length = std::min<std::size_t>(bytes[offset], capacity);
  return {reinterpret_cast<const char*>(bytes + offset + 1), length};
}

}  // namespace

UserScan::UserScan(dos::RecordFile& users) : users_(users), count_(users.Size()) {
  users_.Seek(0);
}

bool UserScan::Next() {
  if (record_ + 1 >= count_) return false;
  if (unvisited_.empty()) unvisited_ = users_.ReadRun(count_ - (record_ + 1));
  bytes_ = unvisited_.data();
  unvisited_ = unvisited_.subspan(datafiles::kUserRecordSize);
  ++record_;
  return true;
}

std::string_view UserScan::Name() const {
  return StringAt(bytes_, datafiles::offsets::kUserName, datafiles::PString<30>::kCapacity);
}

std::string_view UserScan::Answers() const {
  return StringAt(bytes_, datafiles::offsets::kUserAnswers, datafiles::PString<100>::kCapacity);
}

void UserScan::Decode(datafiles::UserRecord& user) const {
  datafiles::Decode(
      std::span<const std::uint8_t, datafiles::kUserRecordSize>(bytes_, datafiles::kUserRecordSize),
      user);
}

}  // namespace door
