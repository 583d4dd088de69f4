/*
 * Walks the user records forward, fetching raw bytes in runs and decoding the current record only
 * on request.
 */
#include <span>

#include "datafiles/datafiles.h"
#include "door/door.h"
#include "platform/dos/dos.h"

namespace door {

UserScan::UserScan(dos::RecordFile& users) : users_(users), count_(users.Size()) {
  users_.Seek(0);
}

bool UserScan::Next() {
  if (record_ + 1 >= count_) return false;
  // Asks for all records left; a shorter run is used up first, then the rest is requested.
  if (unvisited_.empty()) unvisited_ = users_.ReadRun(count_ - (record_ + 1));
  bytes_ = unvisited_.data();
  unvisited_ = unvisited_.subspan(datafiles::kUserRecordSize);
  ++record_;
  return true;
}

void UserScan::Decode(datafiles::UserRecord& user) const {
  datafiles::Decode(
      std::span<const std::uint8_t, datafiles::kUserRecordSize>(bytes_, datafiles::kUserRecordSize),
      user);
}

}  // namespace door
