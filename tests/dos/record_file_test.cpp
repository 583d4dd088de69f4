#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "tests/dos/end_catcher.h"
#include "tests/support/doubles/doubles.h"
#include "tests/support/support.h"

namespace {

using Record = std::array<std::uint8_t, 17>;

Record Filled(std::uint8_t value) {
  Record record;
  record.fill(value);
  return record;
}

class RecordFileTest : public ::testing::Test {
 protected:
  void TearDown() override { dos::ClearFaults(); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }

  // A file of `count` records, record i filled with byte i.
  std::string MakeFile(const char* name, int count) {
    dos::RecordFile file;
    EXPECT_EQ(file.TryCreate(Path(name), 17), dos::kOk);
    for (int i = 0; i < count; ++i) file.Write(Filled(static_cast<std::uint8_t>(i)));
    file.Close();
    return Path(name);
  }

  test_support::TempDir dir_;
};

TEST_F(RecordFileTest, WritesAndReadsRecordsByNumber) {
  const std::string path = MakeFile("DATA.BIN", 3);
  EXPECT_EQ(test_support::ReadFile(path).size(), 3u * 17);

  dos::RecordFile file;
  ASSERT_EQ(file.TryOpen(path, 17), dos::kOk);
  EXPECT_EQ(file.Size(), 3);
  Record record{};
  file.Seek(2);
  file.Read(record);
  EXPECT_EQ(record, Filled(2));
  EXPECT_TRUE(file.Eof());
  file.Seek(1);
  EXPECT_FALSE(file.Eof());
  file.Write(Filled(0xAA));
  EXPECT_EQ(file.Position(), 2);
  file.Close();
  EXPECT_EQ(test_support::ReadFile(path).substr(17, 17), std::string(17, '\xAA'));
}

TEST_F(RecordFileTest, CreateTruncatesAnExistingFile) {
  const std::string path = MakeFile("DATA.BIN", 5);
  dos::RecordFile file;
  ASSERT_EQ(file.TryCreate(path, 17), dos::kOk);
  EXPECT_EQ(file.Size(), 0);
}

TEST_F(RecordFileTest, PartialTailIsNotARecord) {
  const std::string path = MakeFile("DATA.BIN", 2);
  test_support::WriteFile(path, test_support::ReadFile(path) + "12345");
  dos::RecordFile file;
  file.Open(path, 17);
  EXPECT_EQ(file.Size(), 2);
  Record record{};
  file.Seek(1);
  file.Read(record);
  EXPECT_TRUE(file.Eof());
  const ProgramEnded end = EndOf([&] { file.Read(record); });
  EXPECT_EQ(end.exit_code, dos::kDiskReadError);
}

// The read-ahead buffer must never hide a write: in place, appended, or
// after a failed one.
TEST_F(RecordFileTest, ReadsAfterWritesSeeTheNewRecords) {
  const std::string path = MakeFile("DATA.BIN", 1000);
  dos::RecordFile file;
  file.Open(path, 17);
  Record record{};
  for (int i = 0; i < 1000; ++i) {
    file.Read(record);
    ASSERT_EQ(record, Filled(static_cast<std::uint8_t>(i))) << i;
  }
  file.Seek(3);
  file.Write(Filled(0xEE));  // inside the buffered run
  file.Seek(1000);
  file.Write(Filled(0xDD));  // behind what was read ahead
  file.Seek(3);
  file.Read(record);
  EXPECT_EQ(record, Filled(0xEE));
  file.Seek(1000);
  file.Read(record);
  EXPECT_EQ(record, Filled(0xDD));
  EXPECT_EQ(file.Size(), 1001);

  std::vector<std::uint8_t> run(3 * 17, 0xBB);  // several records in one write
  file.Seek(5);
  file.Write(run);
  EXPECT_EQ(file.Position(), 8);
  for (const int i : {4, 5, 7, 8}) {
    file.Seek(i);
    file.Read(record);
    EXPECT_EQ(record, Filled(i == 4 || i == 8 ? static_cast<std::uint8_t>(i) : 0xBB)) << i;
  }
  EXPECT_EQ(file.TryWrite(std::vector<std::uint8_t>(20, 0)), dos::kDiskWriteError);
}

// A run is read where it lies in the read-ahead buffer: no more than asked
// for, no further than the buffer holds, never the partial tail.
TEST_F(RecordFileTest, ReadRunGivesWholeBufferedRecordsInPlace) {
  constexpr int kPerBuffer = static_cast<int>(dos::RecordFile::kReadAheadBytes / 17);
  constexpr int kCount = kPerBuffer + 10;
  std::string bytes;
  for (int i = 0; i < kCount; ++i) bytes.append(17, static_cast<char>(i & 0xFF));
  test_support::WriteFile(Path("DATA.BIN"), bytes + "12345");
  dos::RecordFile file;
  file.Open(Path("DATA.BIN"), 17);
  const auto record_at = [](std::span<const std::uint8_t> run, int k) {
    Record record{};
    std::copy_n(run.begin() + k * 17, 17, record.begin());
    return record;
  };

  file.Seek(1);
  std::span<const std::uint8_t> run = file.ReadRun(3);
  ASSERT_EQ(run.size(), 3U * 17);
  EXPECT_EQ(record_at(run, 2), Filled(3));
  EXPECT_EQ(file.Position(), 4);

  run = file.ReadRun(kCount);
  ASSERT_EQ(run.size(), static_cast<std::size_t>(kPerBuffer - 3) * 17);
  EXPECT_EQ(record_at(run, 0), Filled(4));
  EXPECT_EQ(file.Position(), 1 + kPerBuffer);

  run = file.ReadRun(kCount);
  ASSERT_EQ(run.size(), static_cast<std::size_t>(kCount - 1 - kPerBuffer) * 17);
  EXPECT_EQ(record_at(run, static_cast<int>(run.size() / 17) - 1),
            Filled(static_cast<std::uint8_t>((kCount - 1) & 0xFF)));
  EXPECT_TRUE(file.Eof());
  EXPECT_EQ(EndOf([&] { file.ReadRun(1); }).exit_code, dos::kDiskReadError);
  file.Seek(0);
  EXPECT_EQ(EndOf([&] { file.ReadRun(0); }).exit_code, dos::kDiskReadError);
}

TEST_F(RecordFileTest, OpenAndEraseErrorsAreDosNumbers) {
  dos::RecordFile file;
  EXPECT_EQ(file.TryOpen(Path("MISSING.BIN"), 17), dos::kFileNotFound);
  EXPECT_EQ(file.TryOpen(Path("NODIR/DATA.BIN"), 17), dos::kPathNotFound);
  EXPECT_EQ(file.TryCreate(Path("NODIR/DATA.BIN"), 17), dos::kPathNotFound);
  EXPECT_EQ(file.TryOpen(dir_.path().string(), 17), dos::kAccessDenied);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(dos::RecordFile::TryErase(Path("MISSING.BIN")), dos::kFileNotFound);

  const std::string path = MakeFile("DATA.BIN", 1);
  EXPECT_TRUE(dos::FileExists(path));
  dos::RecordFile::Erase(path);
  EXPECT_FALSE(dos::FileExists(path));

  const ProgramEnded end = EndOf([&] { dos::RecordFile::Erase(path); });
  EXPECT_EQ(end.exit_code, dos::kFileNotFound);
}

TEST_F(RecordFileTest, OperationsOnAClosedFileAreError103) {
  dos::RecordFile file;
  Record record{};
  EXPECT_EQ(EndOf([&] { file.Read(record); }).exit_code, dos::kFileNotOpen);
  EXPECT_EQ(EndOf([&] { file.Write(record); }).exit_code, dos::kFileNotOpen);
  EXPECT_EQ(EndOf([&] { file.Size(); }).exit_code, dos::kFileNotOpen);
  EXPECT_EQ(EndOf([&] { file.Close(); }).exit_code, dos::kFileNotOpen);
  EXPECT_EQ(file.TryWrite(record), dos::kFileNotOpen);
}

TEST_F(RecordFileTest, AFullDiskKeepsThePartialBytesAndReports101) {
  const std::string path = MakeFile("DATA.BIN", 2);
  dos::InjectFault({.file_name = "data.bin",  // names match whatever their case
                    .operation = dos::FileOperation::kWrite,
                    .error = dos::kDiskWriteError,
                    .skip = 1,
                    .times = 1,
                    .partial_bytes = 5});
  dos::RecordFile file;
  file.Open(path, 17);
  file.Seek(2);
  EXPECT_EQ(file.TryWrite(Filled(7)), dos::kOk);  // skipped
  EXPECT_EQ(file.TryWrite(Filled(8)), dos::kDiskWriteError);
  EXPECT_EQ(file.Position(), 3);  // a failed write does not advance
  EXPECT_EQ(file.Size(), 3);
  // The five bytes are cut off again, so the next append is a whole record
  // at a whole-record offset.
  EXPECT_EQ(test_support::ReadFile(path).size(), 3u * 17);
  EXPECT_EQ(file.TryWrite(Filled(9)), dos::kOk);  // only once
  EXPECT_EQ(test_support::ReadFile(path).substr(3 * 17), std::string(17, '\x09'));
}

TEST_F(RecordFileTest, OpenOrCreateMakesAMissingFileAndKeepsAnExistingOne) {
  dos::RecordFile file;
  ASSERT_EQ(file.TryOpenOrCreate(Path("NEW.BIN"), 17), dos::kOk);
  EXPECT_EQ(file.Size(), 0);
  const std::string path = MakeFile("DATA.BIN", 3);
  ASSERT_EQ(file.TryOpenOrCreate(path, 17), dos::kOk);
  EXPECT_EQ(file.Size(), 3);
  dos::InjectFault({.file_name = "DATA.BIN", .operation = dos::FileOperation::kCreate});
  EXPECT_EQ(file.TryOpenOrCreate(path, 17), dos::kDiskWriteError);
}

TEST_F(RecordFileTest, FaultsHitTheNamedFileAfterSkipForTimes) {
  const std::string path = MakeFile("DATA.BIN", 1);
  MakeFile("OTHER.BIN", 1);
  dos::InjectFault({.file_name = "DATA.BIN",
                    .operation = dos::FileOperation::kOpen,
                    .error = dos::kAccessDenied,
                    .skip = 1,
                    .times = 2});
  dos::RecordFile file;
  const std::vector<int> expected = {dos::kOk, dos::kAccessDenied, dos::kAccessDenied, dos::kOk};
  for (const int error : expected) {
    EXPECT_EQ(file.TryOpen(Path("OTHER.BIN"), 17), dos::kOk);
    EXPECT_EQ(file.TryOpen(path, 17), error);
  }
  dos::ClearFaults();
  dos::InjectFault({.file_name = "",
                    .operation = dos::FileOperation::kRead,
                    .error = dos::kDiskReadError,
                    .times = 0});
  Record record{};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(EndOf([&] {
                file.Seek(0);
                file.Read(record);
              }).exit_code,
              dos::kDiskReadError);
  }
}

TEST_F(RecordFileTest, CreateCloseAndEraseFaults) {
  const std::string path = MakeFile("DATA.BIN", 1);
  for (const auto operation :
       {dos::FileOperation::kCreate, dos::FileOperation::kClose, dos::FileOperation::kErase}) {
    dos::InjectFault(
        {.file_name = "DATA.BIN", .operation = operation, .error = dos::kAccessDenied});
  }
  dos::RecordFile file;
  EXPECT_EQ(file.TryCreate(path, 17), dos::kAccessDenied);
  EXPECT_EQ(test_support::ReadFile(path).size(), 17u);  // not truncated
  file.Open(path, 17);
  EXPECT_EQ(EndOf([&] { file.Close(); }).exit_code, dos::kAccessDenied);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(dos::RecordFile::TryErase(path), dos::kAccessDenied);
  EXPECT_TRUE(dos::FileExists(path));
}

// Other processes made by fork, and links and FIFOs at a file's name, are
// the POSIX host's. (tests/windows holds the Windows programs and the Linux
// ones to each other's locks.)
#ifndef _WIN32
// Another process waits for a locked run of records and gets a free one;
// asking with TryLock, it gives up at once where Lock would wait.
TEST_F(RecordFileTest, LockExcludesOtherProcessesFromTheRegion) {
  const std::string path = MakeFile("DATA.BIN", 4);
  dos::RecordFile file;
  file.Open(path, 17);
  file.Lock(0, 2, dos::RecordFile::LockKind::kExclusive);
  constexpr int kRefused = 3;
  const auto child_locks = [&](std::int64_t first, bool wait) {
    const pid_t pid = fork();
    if (pid == 0) {
      alarm(1);
      dos::RecordFile other;
      other.Open(path, 17);
      if (wait) {
        other.Lock(first, 1, dos::RecordFile::LockKind::kShared);
      } else if (!other.TryLock(first, 1, dos::RecordFile::LockKind::kShared)) {
        _exit(kRefused);
      }
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  };
  const auto exited = [](int status, int code) {
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
  };
  EXPECT_TRUE(exited(child_locks(2, true), 0));
  EXPECT_TRUE(exited(child_locks(2, false), 0));
  const int locked_region = child_locks(1, true);
  EXPECT_TRUE(WIFSIGNALED(locked_region) && WTERMSIG(locked_region) == SIGALRM);
  EXPECT_TRUE(exited(child_locks(1, false), kRefused));
  file.Unlock(0, 2);
  EXPECT_TRUE(exited(child_locks(1, true), 0));
  EXPECT_TRUE(exited(child_locks(1, false), 0));
}

// One program at a time: a second CreateLocked waits, leaves the first
// holder's records alone, and when the first erases the file on its way out
// the second makes a new one under the name instead of using the erased one.
TEST_F(RecordFileTest, CreateLockedWaitsForTheHolderAndSurvivesItsErase) {
  const std::string path = Path("WORK.TMP");
  dos::RecordFile first;
  first.CreateLocked(path, 17);
  first.Write(Filled(1));
  first.Write(Filled(2));

  const pid_t pid = fork();
  if (pid == 0) {
    alarm(5);
    dos::RecordFile second;
    if (second.TryCreateLocked(path, 17) != dos::kOk) _exit(1);
    second.Write(Filled(3));
    second.Close();
    _exit(0);
  }
  usleep(200 * 1000);
  // Looked at without opening it: any close of the file here would give the
  // lock away.
  EXPECT_EQ(std::filesystem::file_size(path), 2u * 17) << "the waiting one truncated it";
  EXPECT_TRUE(first.StillNamed());
  dos::RecordFile::Erase(path);
  EXPECT_FALSE(first.StillNamed());
  first.Close();

  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(test_support::ReadFile(path), std::string(17, '\x03'));
}

// A program's own file is a regular file under its name and nothing else:
// every way of opening or creating one refuses a link (to a file or to
// nothing), a directory or a pipe, without waiting and without touching
// what a link points to. Other opens still follow links.
TEST_F(RecordFileTest, AnOwnFileIsOnlyARegularFileUnderItsName) {
  constexpr auto kOwn = dos::OpenRule::kOwnFile;
  const std::string victim = MakeFile("VICTIM.BIN", 2);
  const std::string victim_bytes = test_support::ReadFile(victim);
  const std::string nowhere = Path("NOWHERE.BIN");
  std::filesystem::create_symlink(victim, Path("LINKED.BIN"));
  std::filesystem::create_symlink(nowhere, Path("DANGLING.BIN"));
  std::filesystem::create_directory(Path("FOLDER.BIN"));
  ASSERT_EQ(mkfifo(Path("PIPE.BIN").c_str(), 0666), 0);

  for (const char* name : {"LINKED.BIN", "DANGLING.BIN", "FOLDER.BIN", "PIPE.BIN"}) {
    SCOPED_TRACE(name);
    const std::string path = Path(name);
    dos::RecordFile record_file;
    EXPECT_EQ(record_file.TryOpen(path, 17, kOwn), dos::kAccessDenied);
    EXPECT_EQ(record_file.TryOpenOrCreate(path, 17, kOwn), dos::kAccessDenied);
    EXPECT_EQ(record_file.TryCreateLocked(path, 17), dos::kAccessDenied);
    dos::TextFile text_file;
    EXPECT_EQ(text_file.TryOpenRead(path, kOwn), dos::kAccessDenied);
    EXPECT_EQ(text_file.TryCreate(path, kOwn), dos::kAccessDenied);
  }
  EXPECT_EQ(test_support::ReadFile(victim), victim_bytes);
  EXPECT_FALSE(std::filesystem::exists(nowhere));

  dos::RecordFile file;
  EXPECT_EQ(file.TryOpen(victim, 17, kOwn), dos::kOk);
  EXPECT_EQ(file.TryOpenOrCreate(Path("NEW.BIN"), 17, kOwn), dos::kOk);
  EXPECT_TRUE(std::filesystem::is_regular_file(Path("NEW.BIN")));
  ASSERT_EQ(file.TryOpen(Path("LINKED.BIN"), 17), dos::kOk);
  EXPECT_EQ(file.Size(), 2);
  file.Close();

  // A link put in a work file's place names another file, even when it
  // points to this one.
  dos::RecordFile work;
  work.CreateLocked(Path("WORK.TMP"), 17);
  std::filesystem::rename(Path("WORK.TMP"), Path("HELD.TMP"));
  std::filesystem::create_symlink(Path("HELD.TMP"), Path("WORK.TMP"));
  EXPECT_FALSE(work.StillNamed());
}

#endif

TEST_F(RecordFileTest, CreateLockedTruncatesAFileNobodyHolds) {
  const std::string path = MakeFile("WORK.TMP", 4);
  dos::RecordFile file;
  file.CreateLocked(path, 17);
  EXPECT_EQ(file.Size(), 0);
  file.Close();
  dos::InjectFault({.file_name = "WORK.TMP", .operation = dos::FileOperation::kCreate});
  EXPECT_EQ(EndOf([&] { file.CreateLocked(path, 17); }).exit_code, dos::kDiskWriteError);
}

}  // namespace

// A lock file's locks stay with their handle whatever else the process opens
// and closes, and another handle meets them as another program would.
TEST_F(RecordFileTest, LockFileLocksBelongToTheirHandle) {
  using Kind = dos::LockFile::LockKind;
  const std::string path = Path("MORVANTI.LCK");
  dos::LockFile held;
  dos::LockFile other;
  ASSERT_EQ(held.TryOpen(path), dos::kOk);
  ASSERT_EQ(other.TryOpen(path), dos::kOk);
  ASSERT_EQ(held.Lock(5, 1, Kind::kShared), dos::kOk);
  {
    // Closing it would give back every record-file lock of the process.
    dos::RecordFile file;
    ASSERT_EQ(file.TryOpen(path, 1), dos::kOk);
    file.Close();
  }
  EXPECT_TRUE(other.IsHeld(5, 1));
  EXPECT_TRUE(other.IsHeld(0, 0));
  EXPECT_FALSE(other.IsHeld(6, 1));
#ifndef _WIN32
  // A handle's own lock is not in its way. On Windows it is in the way of
  // the handle's LockFileEx, so it cannot be asked about and counts as held.
  EXPECT_FALSE(held.IsHeld(5, 1));
#endif
  EXPECT_EQ(other.TryLock(0, 0, Kind::kExclusive), dos::kLockViolation);
  EXPECT_EQ(other.TryLock(5, 1, Kind::kShared), dos::kOk);
  held.Close();
  EXPECT_EQ(held.TryOpen(path), dos::kOk);
  EXPECT_EQ(held.TryLock(5, 1, Kind::kExclusive), dos::kLockViolation);
  other.Close();
  EXPECT_EQ(held.TryLock(0, 0, Kind::kExclusive), dos::kOk);
}
