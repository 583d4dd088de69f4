#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "tests/dos/end_catcher.h"
#include "tests/support/doubles/doubles.h"
#include "tests/support/support.h"

namespace {

class TextFileTest : public ::testing::Test {
 protected:
  void TearDown() override { dos::ClearFaults(); }
  std::string Make(std::string_view bytes) {
    std::string path = (dir_ / "TEXT.TXT").string();
    test_support::WriteFile(path, bytes);
    return path;
  }
  std::vector<std::string> LinesOf(std::string_view bytes, std::size_t max_length = 255) {
    dos::TextFile file;
    file.OpenRead(Make(bytes));
    std::vector<std::string> lines;
    while (!file.Eof()) lines.push_back(file.ReadLine(max_length));
    file.Close();
    return lines;
  }
  test_support::TempDir dir_;
};

using Lines = std::vector<std::string>;

TEST_F(TextFileTest, LinesEndAtLfCrLfOrCrAndTheTextAtCtrlZ) {
  const struct {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"one\ntwo\r\nthree\rfour", {"one", "two", "three", "four"}},
      {"a\r\n\r\nb\n", {"a", "", "b"}},
      {"\r\r\n", {"", ""}},
      {"kept\r\n\x1A"
       "lost\r\n",
       {"kept"}},
      {"mid\x1A"
       "dle",
       {"mid"}},
      {"", {}},
      {"\xB0\xDB\x03"
       "1",
       {"\xB0\xDB\x03"
        "1"}},  // bytes pass unchanged
  };
  for (const auto& c : cases) EXPECT_EQ(LinesOf(c.bytes), c.lines) << c.bytes;
}

TEST_F(TextFileTest, LongLinesKeepTheFirstCharactersAndSkipTheRest) {
  EXPECT_EQ(LinesOf("abcdefghij\r\nk\r\n", 5), (Lines{"abcde", "k"}));
  // A CR LF split across two reads of the file is still one line end.
  const std::string first(4095, 'x');
  EXPECT_EQ(LinesOf(first + "\r\nnext", 5000), (Lines{first, "next"}));
  EXPECT_EQ(LinesOf(std::string(10000, 'y') + "\nz", 160), (Lines{std::string(160, 'y'), "z"}));
}

TEST_F(TextFileTest, NumbersAreReadOneLineEach) {
  dos::TextFile file;
  file.OpenRead(Make("42\r\n  -7  \r\n\r\n+5\r\n      0.00\r\n    3540.00\r\n-1.5e3\r\n7\r\n"));
  EXPECT_EQ(file.ReadInteger(), 42);
  EXPECT_EQ(file.ReadInteger(), -7);
  EXPECT_EQ(file.ReadInteger(), 0);  // an empty line
  EXPECT_EQ(file.ReadInteger(), 5);
  EXPECT_EQ(file.ReadReal(), 0.0);
  EXPECT_EQ(file.ReadReal(), 3540.0);
  EXPECT_EQ(file.ReadReal(), -1500.0);
  EXPECT_EQ(file.ReadReal(), 7.0);
  EXPECT_EQ(file.ReadInteger(), 0);  // the end of the file
  EXPECT_EQ(file.ReadReal(), 0.0);
}

TEST_F(TextFileTest, TextWhereANumberBelongsIsError106AtTheCaller) {
  const struct {
    std::string line;
    bool real;
  } cases[] = {
      {"12abc", false},
      {"abc", false},
      {"1.5", false},
      {"--1", false},
      {"-", false},
      {"1 2", false},
      {"99999999999999999999", false},
      {"inf", true},
      {"nan", true},
      {"0x10", true},
      {"1e", true},
      {".", true},
      {"M", true},
  };
  for (const auto& c : cases) {
    dos::TextFile file;
    file.OpenRead(Make(c.line + "\r\n"));
    const int line = __LINE__ + 1;
    const ProgramEnded end = EndOf([&] { c.real ? file.ReadReal() : file.ReadInteger(); });
    EXPECT_EQ(end.exit_code, dos::kInvalidNumericFormat) << c.line;
    EXPECT_EQ(end.report,
              "Runtime error 106 at tests/dos/text_file_test.cpp:" + std::to_string(line) + ".");
  }
}

TEST_F(TextFileTest, CreateWritesLinesWithCrLf) {
  const std::string path = (dir_ / "NEW.TXT").string();
  dos::TextFile file;
  file.Create(path);
  file.Write("a");
  file.WriteLine("b");
  file.WriteLine("");
  file.Close();
  EXPECT_EQ(test_support::ReadFile(path), "ab\r\n\r\n");
}

// Appending removes an end-of-text mark near the end, so readers see the
// new text; a Ctrl-Z further back is the file's own business.
TEST_F(TextFileTest, AppendReplacesACtrlZInTheLastBlock) {
  const std::string early = "ab\x1A" + std::string(200, 'c');
  const std::string late = std::string(200, 'd') + "\x1A" + std::string(127, 'e');
  const struct {
    std::string before;
    std::string after;
  } cases[] = {
      {"", "new"},
      {"log\r\n", "log\r\nnew"},
      {"log\r\n\x1A", "log\r\nnew"},
      {"x\x1A"
       "y\x1A"
       "z",
       "xnew"},
      {early, early + "new"},
      {late, std::string(200, 'd') + "new"},
  };
  for (const auto& c : cases) {
    const std::string path = Make(c.before);
    dos::TextFile file;
    ASSERT_EQ(file.TryAppend(path, 128), dos::kOk);
    file.Write("new");
    file.Close();
    EXPECT_EQ(test_support::ReadFile(path), c.after) << c.before.size();
  }
  dos::TextFile file;
  EXPECT_EQ(file.TryAppend((dir_ / "MISSING.LOG").string(), 128), dos::kFileNotFound);
  EXPECT_FALSE(dos::FileExists((dir_ / "MISSING.LOG").string()));
}

TEST_F(TextFileTest, OutputWaitsInABufferOfTheGivenSize) {
  const std::string path = Make("");
  dos::TextFile file;
  ASSERT_EQ(file.TryAppend(path, 16), dos::kOk);
  file.Write("0123456789");
  EXPECT_EQ(test_support::ReadFile(path), "");
  file.Write("abcdefghij");
  EXPECT_EQ(test_support::ReadFile(path), "0123456789abcdef");
  file.Flush();
  EXPECT_EQ(test_support::ReadFile(path), "0123456789abcdefghij");
  file.Write("!");
  file.Close();
  EXPECT_EQ(test_support::ReadFile(path), "0123456789abcdefghij!");
}

TEST_F(TextFileTest, MisuseAndFailuresAreRunTimeErrors) {
  dos::TextFile file;
  EXPECT_EQ(file.TryOpenRead((dir_ / "NONE.TXT").string()), dos::kFileNotFound);
  EXPECT_EQ(EndOf([&] { file.ReadLine(10); }).exit_code, dos::kFileNotOpen);
  file.Create((dir_ / "OUT.TXT").string());
  EXPECT_EQ(EndOf([&] { file.ReadLine(10); }).exit_code, dos::kFileNotOpenForInput);
  file.OpenRead(Make("x"));
  EXPECT_EQ(EndOf([&] { file.Write("y"); }).exit_code, dos::kFileNotOpenForOutput);

  dos::InjectFault({.file_name = "OUT.TXT",
                    .operation = dos::FileOperation::kWrite,
                    .error = dos::kDiskWriteError,
                    .partial_bytes = 3});
  file.Create((dir_ / "OUT.TXT").string());
  file.Write("hello");
  EXPECT_EQ(EndOf([&] { file.Close(); }).exit_code, dos::kDiskWriteError);
  EXPECT_EQ(test_support::ReadFile(dir_ / "OUT.TXT"), "hel");
}

}  // namespace
