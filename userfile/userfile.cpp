/*
 * Opens and scans a file of fixed-size user records and uses advisory locks to keep running doors
 * and record-moving tools apart. A door calls Enter first, since that opens the lock file on which
 * FindOrAppendCaller later takes the caller's slot. FindOrAppendCaller runs a Scan under an
 * exclusive lock on the whole user file, then rewrites or appends one record. DoorWatch reads the
 * same slots and directory lock from the tool's side and tells doors from tools by whether a
 * shared lock can still be had.
 */
#include "userfile/userfile.h"

#include <span>

namespace userfile {

using LockKind = dos::RecordFile::LockKind;
using datafiles::kUserRecordSize;

int TryOpen(dos::RecordFile& users, std::string_view name, Access access) {
  constexpr auto kOwnFile = dos::OpenRule::kOwnFile;
  switch (access) {
    case Access::kRead:
      return users.TryOpenRead(name, kUserRecordSize, kOwnFile);
    case Access::kReadWrite:
      return users.TryOpen(name, kUserRecordSize, kOwnFile);
    case Access::kReadWriteCreate:
      break;
  }
  const int result = users.TryOpen(name, kUserRecordSize, kOwnFile);
  // Only a missing file goes on to the creating open; any other error is returned as it is.
  if (result != dos::kFileNotFound) return result;
  return users.TryOpenOrCreate(name, kUserRecordSize, kOwnFile);
}

Scan::Scan(dos::RecordFile& users, std::source_location where)
    : users_(users), where_(where), count_(users.Size(where)) {
  users_.Seek(0, where);
}

bool Scan::Next() {
  if (record_ + 1 >= count_) return false;
  // A run may be shorter than asked for: with 5 records and a first run of 3, record_ is 2 when
  // the run is used up, and 5 - (2 + 1) = 2 are asked for next. Each run must hold at least one
  // whole record, as the subspan below does not check.
  if (unvisited_.empty()) unvisited_ = users_.ReadRun(count_ - (record_ + 1), where_);
  bytes_ = unvisited_.data();
  unvisited_ = unvisited_.subspan(kUserRecordSize);
  ++record_;
  return true;
}

void Scan::Decode(UserRecord& user) const {
  datafiles::Decode(Bytes(), user);
}

std::vector<std::uint8_t> ReadPartialRecord(std::string_view name, std::int64_t whole_records,
                                            dos::RecordFile& tail_file) {
  std::vector<std::uint8_t> bytes;
  // With a record size of 1, Size, Seek and ReadRun all count in bytes. An empty result means
  // either a failed open or no bytes behind the whole records.
  if (tail_file.TryOpenRead(name, 1) != dos::kOk) return bytes;
  const auto first = whole_records * static_cast<std::int64_t>(kUserRecordSize);
  const std::int64_t size = tail_file.Size();
  if (size <= first) return bytes;
  tail_file.Seek(first);
  while (static_cast<std::int64_t>(bytes.size()) < size - first) {
    const auto run = tail_file.ReadRun(size - first - static_cast<std::int64_t>(bytes.size()));
    bytes.insert(bytes.end(), run.begin(), run.end());
  }
  return bytes;
}

int DoorPresence::Enter() {
  if (const int error = lock_file_.TryOpen(datafiles::kLockFileName); error != dos::kOk) {
    return error;
  }
  if (const int error = lock_file_.Lock(kDoorRunningSlot, 1, LockKind::kShared);
      error != dos::kOk) {
    return error;
  }
  // Where the directory cannot be locked, the lock file alone tells.
  if (directory_.TryOpen(".") == dos::kOk && directory_.Lock(LockKind::kShared) != dos::kOk) {
    directory_.Close();
  }
  return dos::kOk;
}

int DoorPresence::HoldRecord(std::int64_t record) {
  return lock_file_.Lock(CallerSlot(record), 1, LockKind::kShared);
}

std::optional<CallerRecord> FindOrAppendCaller(dos::RecordFile& users, DoorPresence& presence,
                                               std::string_view name, SameUser same_user,
                                               const UserRecord* fresh,
                                               const std::function<void(UserRecord&)>& arrive,
                                               std::source_location where) {
  LockEveryRecord(users, where);
  // Counted under the lock, because this is also the number an appended record gets.
  const std::int64_t count = users.Size(where);
  std::int64_t found = -1;
  std::int64_t found_in_other_case = -1;
  Scan scan(users, where);
  while (scan.Next()) {
    if (name.empty()) continue;
    if (scan.Name() == name) {
      // Later matches overwrite earlier ones: with the exact name on records 2 and 7 and another
      // case on 9, found ends as 7 and 9 is ignored.
      found = scan.Record();
    } else if (same_user(scan.Name(), name)) {
      found_in_other_case = scan.Record();
    }
  }
  if (found < 0) found = found_in_other_case;
  if (found < 0 && fresh == nullptr) {
    users.Unlock(0, 0, where);
    return std::nullopt;
  }
  CallerRecord caller;
  if (found >= 0) {
    caller.index = found;
    users.Seek(found, where);
    datafiles::ReadRecord(users, caller.record, where);
  } else {
    caller.index = count;
    caller.record = *fresh;
  }
  // The slot is taken before the user file is unlocked, so a tool waiting for that lock finds it
  // held.
  if (const int error = presence.HoldRecord(caller.index); error != dos::kOk) {
    dos::RunError(error, where);
  }
  arrive(caller.record);
  users.Seek(caller.index, where);
  datafiles::WriteRecord(users, caller.record, where);
  users.Unlock(0, 0, where);
  return caller;
}

int DoorWatch::TryOpen(std::string_view lock_file_name, std::string_view directory) {
  directory_name_ = directory;
  return lock_file_.TryOpen(lock_file_name);
}

DoorWatch::Holder DoorWatch::DirectoryHolder(dos::DirectoryLock& held) const {
  // A directory that cannot be opened or locked also counts as nobody's.
  if (held.TryOpen(directory_name_) != dos::kOk) return Holder::kNobody;
  if (held.TryLock(LockKind::kExclusive) != dos::kLockViolation) return Holder::kNobody;
  dos::DirectoryLock probe;
  // Shared locks go together, so a probe that succeeds means the holders are doors; one that fails
  // is put down to a tool's exclusive lock.
  if (probe.TryOpen(directory_name_) == dos::kOk && probe.TryLock(LockKind::kShared) == dos::kOk) {
    return Holder::kDoors;
  }
  return Holder::kTool;
}

bool DoorWatch::DoorRunsUnseen() {
  // The slot comes first, since a door that shows there holds the directory too and would
  // otherwise count as unseen.
  if (lock_file_.IsHeld(kDoorRunningSlot, 1)) return false;
  dos::DirectoryLock held;  // given back at once: this tool moves no record
  return DirectoryHolder(held) == Holder::kDoors;
}

bool DoorWatch::DoorHoldsRecord(std::int64_t record) const {
  return lock_file_.IsHeld(CallerSlot(record), 1);
}

DoorWatch::HoldOff DoorWatch::TryHoldOffDoors(int& error) {
  error = lock_file_.TryLock(kDoorRunningSlot, 1, LockKind::kExclusive);
  if (error == dos::kLockViolation) {
    // Doors hold the slot shared; a tool that moves records, exclusive.
    const bool tool = lock_file_.IsHeld(kDoorRunningSlot, 1, LockKind::kShared);
    return tool ? HoldOff::kAnotherTool : HoldOff::kDoorRuns;
  }
  if (error != dos::kOk) return HoldOff::kCannotLock;
  // Passing the member, not a local as in DoorRunsUnseen, keeps the exclusive directory lock after
  // the return.
  switch (DirectoryHolder(directory_)) {
    case Holder::kNobody:
      break;
    case Holder::kTool:
      return HoldOff::kAnotherTool;
    case Holder::kDoors:
      return HoldOff::kDoorRunsUnseen;
  }
  return HoldOff::kHeld;
}

}  // namespace userfile
