// The user file's field views and scans, against records encoded by
// datafiles and files written byte by byte.
#include "userfile/userfile.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "datafiles/datafiles.h"
#include "platform/dos/dos.h"
#include "tests/support/support.h"

namespace {

using datafiles::kUserRecordSize;
using datafiles::UserRecord;
using Bytes = std::array<std::uint8_t, kUserRecordSize>;

Bytes Encoded(const UserRecord& user) {
  Bytes bytes;
  datafiles::Encode(user, bytes);
  return bytes;
}

// Every view reads what Decode reads, from a sound record and from one whose
// length bytes all lie above their capacities.
TEST(FieldViews, ReadWhatDecodeReads) {
  UserRecord sound;
  sound.Name = "JANE CALLER";
  sound.Male = 1;
  sound.Answers = std::string(100, 'A');
  sound.UserNumber = -2;
  sound.LastOn = "12/24/94";
  Bytes overlong = Encoded(sound);
  for (const std::size_t at : {datafiles::offsets::kUserName, datafiles::offsets::kUserAnswers,
                               datafiles::offsets::kUserLastOn}) {
    overlong[at] = 255;
  }
  overlong[datafiles::offsets::kUserMale] = 7;
  for (const Bytes& bytes : {Encoded(sound), overlong}) {
    UserRecord decoded;
    datafiles::Decode(bytes, decoded);
    const userfile::RecordBytes record(bytes);
    EXPECT_EQ(userfile::FieldOf<&UserRecord::Name>(record), decoded.Name.View());
    EXPECT_EQ(userfile::FieldOf<&UserRecord::Male>(record), decoded.Male);
    EXPECT_EQ(userfile::FieldOf<&UserRecord::Answers>(record), decoded.Answers.View());
    EXPECT_EQ(userfile::FieldOf<&UserRecord::UserNumber>(record), decoded.UserNumber);
    EXPECT_EQ(userfile::FieldOf<&UserRecord::LastOn>(record), decoded.LastOn.View());
  }
}

// A file of more records than one read-ahead run holds, and a partial record
// behind them: the scan gives each whole record once, in order, and the tail
// is read apart.
TEST(Scans, WalkEveryWholeRecordAcrossRunsAndLeaveTheTail) {
  test_support::TempDir dir;
  const std::string name = (dir / datafiles::kUserFileName).string();
  constexpr int kCount = 3 * dos::RecordFile::kReadAheadBytes / kUserRecordSize + 7;
  {
    std::ofstream file(name, std::ios::binary);
    for (int i = 0; i < kCount; ++i) {
      UserRecord user;
      user.Name = "USER " + std::to_string(i);
      user.Male = static_cast<std::uint8_t>(i % 2);
      const Bytes bytes = Encoded(user);
      file.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    file.write("tail", 4);
  }
  dos::RecordFile users;
  ASSERT_EQ(userfile::TryOpen(users, name, userfile::Access::kRead), dos::kOk);
  userfile::Scan scan(users);
  int seen = 0;
  while (scan.Next()) {
    ASSERT_EQ(scan.Record(), seen);
    ASSERT_EQ(scan.Name(), "USER " + std::to_string(seen));
    ASSERT_EQ(scan.Male(), seen % 2);
    ++seen;
  }
  EXPECT_EQ(seen, kCount);
  dos::RecordFile tail_file;
  const std::vector<std::uint8_t> tail = userfile::ReadPartialRecord(name, kCount, tail_file);
  EXPECT_EQ(std::string(tail.begin(), tail.end()), "tail");
}

// The programs' own file: a link under the name is refused and left alone,
// whatever the access; only the door's access creates a missing file.
TEST(Opening, RefusesALinkAndCreatesOnlyForTheDoor) {
  test_support::TempDir dir;
  const auto name = dir / datafiles::kUserFileName;
  dos::RecordFile users;
  EXPECT_EQ(userfile::TryOpen(users, name.string(), userfile::Access::kRead), dos::kFileNotFound);
  EXPECT_EQ(userfile::TryOpen(users, name.string(), userfile::Access::kReadWrite),
            dos::kFileNotFound);
  std::error_code made;
  std::filesystem::create_symlink(dir / "elsewhere", name, made);
  if (made) {
    // MinGW's library makes no links on Windows.
    std::printf("not tried: no links here: %s\n", made.message().c_str());
  } else {
    for (const auto access : {userfile::Access::kRead, userfile::Access::kReadWrite,
                              userfile::Access::kReadWriteCreate}) {
      EXPECT_EQ(userfile::TryOpen(users, name.string(), access), dos::kAccessDenied);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
    std::filesystem::remove(name);
  }
  ASSERT_EQ(userfile::TryOpen(users, name.string(), userfile::Access::kReadWriteCreate), dos::kOk);
  EXPECT_EQ(users.Size(), 0);
}

}  // namespace
