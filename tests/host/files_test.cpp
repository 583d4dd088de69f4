// The host seam's files, held to what host.h promises, on whichever host the
// test is built for (on Windows it runs under Wine).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

#include "platform/host/host.h"

namespace {

namespace fs = std::filesystem;

class HostFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           (std::string("morvanti-host-") + test->name() + "-" + host::UnguessableSuffix());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string Path(std::string_view name) const { return (dir_ / name).string(); }

  static host::Handle OpenOrFail(const std::string& path, host::OpenOptions options) {
    host::Handle handle;
    EXPECT_EQ(host::Open(path, options, handle), dos::kOk) << path;
    return handle;
  }
  static void WriteAll(host::Handle handle, std::int64_t offset, std::string_view text) {
    std::size_t written = 0;
    ASSERT_EQ(
        host::WriteAt(handle, offset,
                      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                      written),
        dos::kOk);
    ASSERT_EQ(written, text.size());
  }
  static std::string ReadAll(host::Handle handle, std::int64_t offset, std::size_t size) {
    std::string bytes(size, '\0');
    std::size_t got = 0;
    EXPECT_EQ(host::ReadAt(handle, offset,
                           std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), size), got),
              dos::kOk);
    bytes.resize(got);
    return bytes;
  }
  static void Put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  fs::path dir_;
};

constexpr host::OpenOptions kReadWriteNew{.access = host::Access::kReadWrite,
                                          .creation = host::Creation::kNew,
                                          .rule = host::NameRule::kNoLink};

// Bytes as they are written, at offsets past 4 GB too (a data file's records
// are read at offsets, and a byte count is never a text line's).
TEST_F(HostFiles, BytesAtOffsetsComeBackAsWritten) {
  host::Handle file = OpenOrFail(Path("MORVANTI.USR"), kReadWriteNew);
  const std::string bytes("a\r\nb\n\x1a\0\xff", 8);
  WriteAll(file, 0, bytes);
  constexpr std::int64_t kFarOut = (std::int64_t{5} << 30) + 3;
  WriteAll(file, kFarOut, "far");
  std::int64_t size = 0;
  ASSERT_EQ(host::SizeOf(file, size), dos::kOk);
  EXPECT_EQ(size, kFarOut + 3);
  EXPECT_EQ(ReadAll(file, 0, bytes.size()), bytes);
  EXPECT_EQ(ReadAll(file, kFarOut, 10), "far") << "a read past the end gives what is there";
  EXPECT_EQ(ReadAll(file, kFarOut + 3, 10), "") << "a read at the end gives nothing";
  ASSERT_EQ(host::Truncate(file, 3), dos::kOk);
  ASSERT_EQ(host::SizeOf(file, size), dos::kOk);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(host::Commit(file), dos::kOk);
  EXPECT_EQ(host::Close(file), dos::kOk);
  EXPECT_FALSE(file.IsOpen());
}

TEST_F(HostFiles, OpensFailAsDosWould) {
  host::Handle handle;
  EXPECT_EQ(host::Open(Path("NONE.DAT"), {}, handle), dos::kFileNotFound);
  EXPECT_EQ(host::Open(Path("no-such-dir/NONE.DAT"), {}, handle), dos::kPathNotFound);
  Put(Path("THERE.DAT"), "x");
  EXPECT_EQ(host::Open(Path("THERE.DAT"), kReadWriteNew, handle), dos::kAccessDenied)
      << "kNew makes only what is not there";
  fs::create_directory(dir_ / "DIR");
  for (const auto rule :
       {host::NameRule::kAny, host::NameRule::kNoLink, host::NameRule::kRegular}) {
    EXPECT_EQ(host::Open(Path("DIR"), {.rule = rule}, handle), dos::kAccessDenied);
  }
  EXPECT_FALSE(handle.IsOpen());
}

// A rename replaces a file in one step. The sysop's tool does so while a
// door holds the old file open: on a POSIX host (and on Windows with POSIX
// rename semantics) the door reads on in the old file and can tell; where
// Windows refuses to replace an open file, nothing changes.
TEST_F(HostFiles, ARenameReplacesAFileInOneStep) {
  Put(Path("MORVANTI.USR"), "old");
  Put(Path("MORVANTI.NEW"), "new!");
  host::Handle held = OpenOrFail(Path("MORVANTI.USR"), {.rule = host::NameRule::kNoLink});
  EXPECT_TRUE(host::StillNamed(held, Path("MORVANTI.USR")));
  const int renamed = host::Rename(Path("MORVANTI.NEW"), Path("MORVANTI.USR"));
#ifdef _WIN32
  if (renamed == dos::kAccessDenied) {
    EXPECT_TRUE(host::StillNamed(held, Path("MORVANTI.USR")));
    EXPECT_EQ(host::KindOf(Path("MORVANTI.NEW"), false), host::FileKind::kRegular);
    host::Close(held);
    ASSERT_EQ(host::Rename(Path("MORVANTI.NEW"), Path("MORVANTI.USR")), dos::kOk);
  }
#endif
  if (held.IsOpen()) {
    ASSERT_EQ(renamed, dos::kOk);
    EXPECT_FALSE(host::StillNamed(held, Path("MORVANTI.USR")));
    EXPECT_EQ(ReadAll(held, 0, 10), "old");
    host::Close(held);
  }
  host::Handle fresh = OpenOrFail(Path("MORVANTI.USR"), {});
  EXPECT_EQ(ReadAll(fresh, 0, 10), "new!");
  EXPECT_EQ(host::KindOf(Path("MORVANTI.NEW"), false), host::FileKind::kMissing);
  EXPECT_TRUE(host::SameFile(Path("MORVANTI.USR"), (dir_ / "." / "MORVANTI.USR").string()));
  host::Close(fresh);
  EXPECT_EQ(host::Erase(Path("MORVANTI.USR")), dos::kOk);
  EXPECT_EQ(host::Erase(Path("MORVANTI.USR")), dos::kFileNotFound);
}

// A link planted at a data file's name is never followed where the rule
// says so, and a link to nothing makes nothing.
TEST_F(HostFiles, ALinkIsRefusedWhereOnlyTheNameItselfWillDo) {
  Put(Path("target"), "secret");
  std::error_code made;
  fs::create_symlink(dir_ / "target", dir_ / "MORVANTI.USR", made);
  fs::create_symlink(dir_ / "nowhere", dir_ / "MORVANTI.TMP", made);
  if (made) GTEST_SKIP() << "no links here: " << made.message();
  EXPECT_EQ(host::KindOf(Path("MORVANTI.USR"), false), host::FileKind::kLink);
  EXPECT_EQ(host::KindOf(Path("MORVANTI.USR"), true), host::FileKind::kRegular);
  EXPECT_EQ(host::KindOf(Path("MORVANTI.TMP"), true), host::FileKind::kMissing);
  host::Handle handle;
  EXPECT_EQ(host::Open(Path("MORVANTI.USR"), {.rule = host::NameRule::kNoLink}, handle),
            dos::kAccessDenied);
  EXPECT_EQ(host::Open(Path("MORVANTI.TMP"), kReadWriteNew, handle), dos::kAccessDenied);
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
  ASSERT_EQ(host::Open(Path("MORVANTI.USR"), {.rule = host::NameRule::kRegular}, handle), dos::kOk);
  EXPECT_EQ(ReadAll(handle, 0, 10), "secret");
  host::Close(handle);
}

TEST(HostTime, ClocksAgree) {
  const double since_midnight = host::LocalSecondsSinceMidnight();
  EXPECT_GE(since_midnight, 0);
  EXPECT_LT(since_midnight, 24 * 3600);
  const double before = host::MonotonicSeconds();
  host::Sleep(50);
  EXPECT_GE(host::MonotonicSeconds() - before, 0.03);
  const host::LocalDate date = host::LocalDateOf(host::WallClockSeconds());
  EXPECT_GE(date.year, 2024);
  EXPECT_GE(date.month, 1);
  EXPECT_LE(date.month, 12);
}

}  // namespace
