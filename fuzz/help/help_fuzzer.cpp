// Any bytes as MORVANTI.HLP: the door's help screen shows exactly the lines
// of the text, each cut to 160 characters; the same bytes read with the
// text file's line and number reads, in an order the input picks, give what
// a plain model of DOS text gives; and appending to the file puts the new
// text where a Ctrl-Z near its end was.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "datafiles/datafiles.h"
#include "door/door.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/dos/dos.h"
#include "tests/support/scripted_call/scripted_call.h"

namespace {

using fuzz::Check;

constexpr std::size_t kNumberLineLength = 4096;  // what a number is read from
constexpr std::size_t kAppendTail = 128;         // where append looks for a Ctrl-Z

// DOS text: the bytes up to the first Ctrl-Z, in lines that end at LF,
// CR LF or a lone CR.
class TextModel {
 public:
  explicit TextModel(std::string_view bytes) : text_(bytes.substr(0, bytes.find('\x1a'))) {}

  bool Eof() const { return at_ >= text_.size(); }

  std::string ReadLine(std::size_t max_length) {
    const std::size_t end = std::min(text_.find_first_of("\r\n", at_), text_.size());
    std::string line(text_.substr(at_, std::min(end - at_, max_length)));
    at_ = end;
    if (at_ < text_.size()) {
      const bool cr = text_[at_++] == '\r';
      if (cr && at_ < text_.size() && text_[at_] == '\n') ++at_;
    }
    return line;
  }

  // nullopt where the program must end with run-time error 106.
  std::optional<std::int64_t> ReadInteger() {
    const std::string line = Trimmed(ReadLine(kNumberLineLength));
    if (line.empty()) return 0;
    std::size_t i = (line[0] == '+' || line[0] == '-') ? 1 : 0;
    if (i == line.size()) return std::nullopt;
    const bool negative = line[0] == '-';
    // Accumulated as a negative number, which reaches the most negative
    // value too.
    std::int64_t value = 0;
    for (; i < line.size(); ++i) {
      if (line[i] < '0' || line[i] > '9') return std::nullopt;
      const int digit = line[i] - '0';
      if (value < (INT64_MIN + digit) / 10) return std::nullopt;
      value = value * 10 - digit;
    }
    if (!negative && value == INT64_MIN) return std::nullopt;
    return negative ? value : -value;
  }

  // For a real, the model knows the value only when it is in range; `out_of
  // _range` says the program may give a value or end with 106.
  std::optional<double> ReadReal(bool& out_of_range) {
    out_of_range = false;
    const std::string line = Trimmed(ReadLine(kNumberLineLength));
    if (line.empty()) return 0.0;
    if (!IsDecimalReal(line)) return std::nullopt;
    errno = 0;
    const double value = std::strtod(line.c_str(), nullptr);
    out_of_range = errno == ERANGE;
    return value;
  }

 private:
  static std::string Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
  }

  // A decimal real as a pattern, written apart from the reader it checks:
  // a sign, digits with at most one point (at least one digit), and an
  // exponent with digits.
  static bool IsDecimalReal(const std::string& text) {
    static const std::regex kReal(R"([+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?)");
    return std::regex_match(text, kReal);
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

template <class Read>
bool EndsWithNumericError(Read read) {
  try {
    read();
    return false;
  } catch (const fuzz::ProgramEnd& end) {
    Check(end.exit_code == dos::kInvalidNumericFormat, "a read ended with " + end.report);
    return true;
  }
}

void CheckHelpScreen(std::string_view bytes, bool present) {
  if (present) {
    fuzz::WriteFile(datafiles::kHelpFileName, bytes);
  } else {
    fuzz::RemoveFile(datafiles::kHelpFileName);
  }
  scripted::Call call;
  call.line.Keys("k");  // the key for the pause at the end
  door::State().terminal = &call.terminal;
  door::ShowHelp();
  door::State().terminal = nullptr;
  // The screen cleared, each line without its colour codes (Ctrl-C and the
  // character after it), the empty line and the pause.
  std::string expected = "\f";
  TextModel model(present ? bytes : std::string_view());
  while (!model.Eof()) {
    const std::string line = model.ReadLine(160);
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\x03') {
        ++i;
      } else {
        expected += line[i];
      }
    }
    expected += "\r\n";
  }
  expected += "\r\n[PAUSE]";
  for (int i = 0; i < 7; ++i) expected += "\b \b";
  Check(call.screen.Transcript() == expected, "the help screen is not the help text");
  Check(!call.line.Down(), "the help screen did not take its key");
  if (!present) Check(fuzz::ReadFile(datafiles::kHelpFileName).empty(), "no empty help file");
}

constexpr std::array<std::size_t, 8> kLineLengths = {0, 1, 2, 16, 160, 255, 4095, 10000};
constexpr std::array<std::size_t, 6> kAppendBuffers = {0, 1, 2, 7, 128, 4096};

void CheckReads(std::string_view bytes, const std::vector<std::uint8_t>& operations) {
  dos::TextFile file;
  file.OpenRead(datafiles::kHelpFileName);
  TextModel model(bytes);
  for (const std::uint8_t operation : operations) {
    switch (operation % 4) {
      case 0: {
        const std::size_t length = kLineLengths[(operation / 4) % kLineLengths.size()];
        Check(file.ReadLine(length) == model.ReadLine(length), "ReadLine differs");
        break;
      }
      case 1: {
        const std::optional<std::int64_t> expected = model.ReadInteger();
        std::int64_t value = 0;
        const bool failed = EndsWithNumericError([&] { value = file.ReadInteger(); });
        Check(failed == !expected.has_value(), "ReadInteger takes or refuses wrongly");
        if (expected) Check(value == *expected, "ReadInteger reads a wrong value");
        break;
      }
      case 2: {
        bool out_of_range = false;
        const std::optional<double> expected = model.ReadReal(out_of_range);
        double value = 0;
        const bool failed = EndsWithNumericError([&] { value = file.ReadReal(); });
        if (out_of_range) break;
        Check(failed == !expected.has_value(), "ReadReal takes or refuses wrongly");
        if (expected) Check(value == *expected, "ReadReal reads a wrong value");
        break;
      }
      default:
        Check(file.Eof() == model.Eof(), "Eof differs");
        break;
    }
  }
  file.Close();
}

void CheckAppend(std::string_view bytes, std::size_t buffer_size) {
  dos::TextFile file;
  Check(file.TryAppend(datafiles::kHelpFileName, buffer_size) == dos::kOk, "append fails");
  file.WriteLine("appended");
  file.Close();
  const std::size_t tail_start = bytes.size() - std::min(bytes.size(), kAppendTail);
  const std::size_t mark = bytes.find('\x1a', tail_start);
  const std::string expected = std::string(bytes.substr(0, mark)) + "appended\r\n";
  Check(fuzz::ReadFile(datafiles::kHelpFileName) == expected, "append kept the wrong text");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::Initialize(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::InScratchDirectory here;
  FuzzedDataProvider input(data, size);
  const auto count = input.ConsumeIntegralInRange<std::size_t>(0, 32);
  std::vector<std::uint8_t> operations(count);
  for (auto& operation : operations) operation = input.ConsumeIntegral<std::uint8_t>();
  const std::size_t buffer_size =
      kAppendBuffers[input.ConsumeIntegral<std::uint8_t>() % kAppendBuffers.size()];
  const std::string bytes = input.ConsumeRemainingBytesAsString();

  // An empty input stands for a sysop who has written no help file yet.
  CheckHelpScreen(bytes, !bytes.empty() || count % 2 == 0);
  fuzz::WriteFile(datafiles::kHelpFileName, bytes);
  CheckReads(bytes, operations);
  CheckAppend(bytes, buffer_size);
  return 0;
}
