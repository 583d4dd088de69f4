// MORVANTI.USR as the doors and the sysop's tool share it: how it is opened,
// scanned, a caller found or appended and one record changed, and the locks
// by which running doors and the tool keep out of each other's way.
//
// The locks, all advisory, are the whole protocol between the programs:
// - The user file's own record locks. A scan holds every record shared, so
//   that no record is read while another program writes it; a change to one
//   record holds that record exclusive; finding or appending a caller, and a
//   change that must look at every record first, hold every record
//   exclusive; a replacement of the whole file holds the old file exclusive
//   until the new one is in its place.
// - MORVANTI.LCK, one byte a slot, never read or written. A door holds slot
//   kDoorRunningSlot shared from before it first opens the user file to its
//   end, and CallerSlot(record) shared from the moment it finds or appends
//   its caller's record (under the user file's lock) to its end, since it
//   keeps that record in memory and writes it back. A tool that changes one
//   record leaves alone a record whose slot is held.
// - The data directory itself: a door holds it shared beside the running
//   slot, so that it still shows when MORVANTI.LCK is removed or replaced
//   under the door. A file system that cannot lock a directory (NFS) tells
//   nothing there, and the lock file alone tells.
// A tool that moves records (replaces or compacts the file) holds the running
// slot and the directory exclusive: no door starts until it ends, and it does
// not start while a door runs. Records are never moved while a door runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "datafiles/datafiles.h"
#include "platform/dos/dos.h"

namespace userfile {

using datafiles::UserRecord;

// ---------------------------------------------------------------------------
// Opening.

enum class Access {
  kRead,             // a command that only reads
  kReadWrite,        // an existing file, to change records of it
  kReadWriteCreate,  // the door's: created empty when missing, never truncated
};
// Opens the user file under `name` as the programs' own file: only a regular
// file under that name, never a link's target, a pipe or a device (each
// refused with kAccessDenied and left as it is). Gives a DOS error number;
// kFileNotFound when there is none, except with kReadWriteCreate, since
// another node may have created it a moment ago and appended its caller.
int TryOpen(dos::RecordFile& users, std::string_view name, Access access);

// ---------------------------------------------------------------------------
// Field views: a field of a record's bytes, read where it lies. Offsets and
// sizes come from the record's field list in datafiles; a string is a view
// of its counted bytes (a length byte above the capacity counts as the
// capacity, as in every reader), a number its value.
using RecordBytes = std::span<const std::uint8_t, datafiles::kUserRecordSize>;

template <auto Member>
auto FieldOf(RecordBytes bytes) {
  using Field = std::remove_cvref_t<decltype(std::declval<UserRecord>().*Member)>;
  constexpr std::size_t kOffset = datafiles::OffsetOf(Member);
  static_assert(kOffset < datafiles::kUserRecordSize, "a field of the user record");
  if constexpr (std::is_same_v<Field, std::uint8_t>) {
    return bytes[kOffset];
  } else if constexpr (std::is_same_v<Field, std::int16_t>) {
    return static_cast<std::int16_t>(bytes[kOffset] | bytes[kOffset + 1] << 8);
  } else {
    const std::size_t length =
        bytes[kOffset] < Field::kCapacity ? bytes[kOffset] : Field::kCapacity;
    return std::string_view(reinterpret_cast<const char*>(bytes.data() + kOffset + 1), length);
  }
}

// ---------------------------------------------------------------------------
// Scans.

// Walks the open user file from its first record to its last, as many as it
// held when the scan began, in runs of records read in place from the file's
// read-ahead buffer. The fields a scan compares are read from the record's
// bytes: copying or decoding every whole record would cost more than reading
// it. The file must not be used otherwise until the scan ends; the caller
// holds the lock the scan needs. A read fault is a run-time error at `where`.
class Scan {
 public:
  explicit Scan(dos::RecordFile& users,
                std::source_location where = std::source_location::current());
  // Moves to the next record; false after the last whole one.
  bool Next();
  // The record's number, from 0.
  std::int64_t Record() const { return record_; }
  RecordBytes Bytes() const { return RecordBytes(bytes_, datafiles::kUserRecordSize); }
  std::string_view Name() const { return FieldOf<&UserRecord::Name>(Bytes()); }
  std::uint8_t Male() const { return FieldOf<&UserRecord::Male>(Bytes()); }
  std::string_view Answers() const { return FieldOf<&UserRecord::Answers>(Bytes()); }
  void Decode(UserRecord& user) const;

 private:
  dos::RecordFile& users_;
  std::source_location where_;
  std::int64_t count_ = 0;
  std::int64_t record_ = -1;
  const std::uint8_t* bytes_ = nullptr;      // the current record
  std::span<const std::uint8_t> unvisited_;  // the rest of the run read
};

// The bytes behind the last whole record of the user file `name`, which the
// door never reads, read through a handle of their own: `tail_file`. The
// caller keeps it open as long as it needs its locks on the user file, since
// closing any handle of the file gives them all back.
std::vector<std::uint8_t> ReadPartialRecord(std::string_view name, std::int64_t whole_records,
                                            dos::RecordFile& tail_file);

// ---------------------------------------------------------------------------
// The user file's own locks, as the protocol above names them. Each waits
// until it can be had; closing any handle of the file gives them all back.

// Every record shared: a scan.
inline void LockForScan(dos::RecordFile& users,
                        std::source_location where = std::source_location::current()) {
  users.Lock(0, 0, dos::RecordFile::LockKind::kShared, where);
}
// Every record exclusive: a change that looks at every record first, or the
// old file while its replacement is written.
inline void LockEveryRecord(dos::RecordFile& users,
                            std::source_location where = std::source_location::current()) {
  users.Lock(0, 0, dos::RecordFile::LockKind::kExclusive, where);
}
// One record exclusive, to change it.
inline void LockRecord(dos::RecordFile& users, std::int64_t number,
                       std::source_location where = std::source_location::current()) {
  users.Lock(number, 1, dos::RecordFile::LockKind::kExclusive, where);
}

// ---------------------------------------------------------------------------
// Records.

// Changes record `number` as the file holds it now, not as it was read some
// time ago: another program may have written it meanwhile, and what it
// wrote to the fields that `change` leaves alone is kept. Under an exclusive
// lock on the record: reads it into `record` (a record the file does not
// hold yet is taken as `record` stands), applies `change` to it and writes
// it back. The lock is given back before it returns.
template <class Change>
void UpdateRecord(dos::RecordFile& users, std::int64_t number, UserRecord& record, Change change,
                  std::source_location where = std::source_location::current()) {
  LockRecord(users, number, where);
  if (number < users.Size(where)) {
    users.Seek(number, where);
    datafiles::ReadRecord(users, record, where);
  }
  change(record);
  users.Seek(number, where);
  datafiles::WriteRecord(users, record, where);
  users.Unlock(number, 1, where);
}

// ---------------------------------------------------------------------------
// The locks of MORVANTI.LCK, one byte each.
inline constexpr std::int64_t kDoorRunningSlot = 0;
constexpr std::int64_t CallerSlot(std::int64_t record) {
  return 1 + record;
}

// What a door holds from start-up to its end: the running slot and the
// directory, then its caller's slot. Each gives a DOS error number.
class DoorPresence {
 public:
  // Opens MORVANTI.LCK in the current directory, the door's data directory,
  // and holds the running slot and the directory shared. Waits while a tool
  // that moves records is at work.
  int Enter();
  // Holds the slot of the caller's record, to the end of the run.
  int HoldRecord(std::int64_t record);

 private:
  dos::LockFile lock_file_;
  dos::DirectoryLock directory_;
};

// Whether two stored names are one user's.
using SameUser = bool (*)(std::string_view, std::string_view);

// The caller's record at start-up, as it was written back.
struct CallerRecord {
  std::int64_t index = 0;
  UserRecord record;
};

// Finds the caller's record in the open user file, or appends `fresh` behind
// the last record when there is none; then `presence` holds it and it is
// written back with `arrive` applied (the new LastOn). Every record is
// looked at: of the records carrying the name the last one is the caller's,
// one spelled exactly so before one that is `same_user` in another case; a
// nameless caller takes no blank record. Every record stays locked from the
// scan to the write: two first calls on two nodes at once would otherwise
// both append at the same number, and a tool that changes this record does
// so before the scan or sees its slot held. Nothing, and nothing written,
// when the name is on no record and there is no `fresh`. A fault (a failed
// write, a failed lock on MORVANTI.LCK) is a run-time error at `where`.
std::optional<CallerRecord> FindOrAppendCaller(
    dos::RecordFile& users, DoorPresence& presence, std::string_view name, SameUser same_user,
    const UserRecord* fresh, const std::function<void(UserRecord&)>& arrive,
    std::source_location where = std::source_location::current());

// ---------------------------------------------------------------------------
// The doors as a sysop's tool meets them.
class DoorWatch {
 public:
  // Opens MORVANTI.LCK of the data directory `directory` (the lock file's
  // name given whole, as the tool names its files).
  int TryOpen(std::string_view lock_file_name, std::string_view directory);
  // A door runs whose MORVANTI.LCK was removed or replaced while it ran: it
  // cannot show which record it holds.
  bool DoorRunsUnseen();
  // A running door holds this record in memory and will write it back.
  bool DoorHoldsRecord(std::int64_t record) const;

  enum class HoldOff {
    kHeld,        // no door can start until this program ends
    kCannotLock,  // `error` tells why
    kDoorRuns,
    kDoorRunsUnseen,  // its MORVANTI.LCK was removed or replaced
    kAnotherTool,     // another tool is moving records
  };
  // Holds the running slot and the directory exclusive, without waiting.
  HoldOff TryHoldOffDoors(int& error);

 private:
  enum class Holder { kNobody, kDoors, kTool };
  // Who holds the directory; with nobody in the way, `held` keeps it
  // exclusive.
  Holder DirectoryHolder(dos::DirectoryLock& held) const;

  std::string directory_name_;
  dos::LockFile lock_file_;
  dos::DirectoryLock directory_;
};

}  // namespace userfile
