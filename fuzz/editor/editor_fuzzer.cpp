// The question editor driven by random keys over random question files;
// the run ends when the keys run out (or at Q, or with the read error of a
// short file, the only ways the editor may end here).
//
// What the editor may do to the files: a missing file is created whole, an
// existing one keeps its size, records beyond those it edits stay as they
// were, and every text it changed is one the sysop could type, within its
// capacity.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "datafiles/datafiles.h"
#include "editor/editor.h"
#include "fuzz/support/fuzz_support.h"
#include "fuzz/support/question_files.h"
#include "platform/dos/dos.h"
#include "platform/pc_console/pc_console.h"
#include "platform/pc_console/test_seams.h"

namespace {

using fuzz::Check;

struct KeysRanOut {};

void EndWhenKeysRunOut() {
  throw KeysRanOut{};
}

bool IsTyped(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 32) return false;
  }
  return true;
}

// The record's strings, as (length byte, text) at their offsets: every
// record kind of the three files is a row of strings of one capacity.
struct Strings {
  std::size_t capacity;
  std::size_t count;
};

Strings StringsOf(std::size_t record_size) {
  if (record_size == datafiles::kChoiceQuestionSize) return {72, 21};
  if (record_size == datafiles::kShortQuestionSize) return {70, 1};
  return {16, 1};
}

void CheckRecord(std::string_view before, std::string_view after, std::size_t record_size) {
  const Strings strings = StringsOf(record_size);
  for (std::size_t i = 0; i < strings.count; ++i) {
    const std::size_t at = i * (strings.capacity + 1);
    const auto length = static_cast<unsigned char>(after[at]);
    Check(length <= strings.capacity, "a written text is longer than its capacity");
    const std::string_view text = after.substr(at + 1, length);
    const auto old_length =
        std::min<std::size_t>(static_cast<unsigned char>(before[at]), strings.capacity);
    if (text != before.substr(at + 1, old_length)) {
      Check(IsTyped(text), "a written text holds what the sysop cannot type");
    }
  }
}

void CheckFile(const fuzz::QuestionFile& file) {
  const std::string after = fuzz::ReadFile(file.name);
  const std::size_t whole = static_cast<std::size_t>(file.records) * file.record_size;
  std::string before = file.bytes;
  if (!file.present) {
    Check(!fuzz::FileExists(file.name) || after.size() == whole,
          "a created question file does not have all its records");
    before.assign(after.size(), '\0');  // what the editor creates
  } else {
    Check(after.size() == before.size(), "an existing question file changed its size");
  }
  for (std::size_t at = 0; at + file.record_size <= after.size(); at += file.record_size) {
    const std::string_view old_record = std::string_view(before).substr(at, file.record_size);
    const std::string_view new_record = std::string_view(after).substr(at, file.record_size);
    if (old_record == new_record) continue;
    Check(at < whole, "a record beyond those the editor edits changed");
    CheckRecord(old_record, new_record, file.record_size);
  }
  Check(after.substr(after.size() - after.size() % file.record_size) ==
            before.substr(before.size() - before.size() % file.record_size),
        "the partial tail changed");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::Initialize(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::InScratchDirectory here;
  FuzzedDataProvider input(data, size);
  const std::array<std::uint8_t, 3> shapes = {input.ConsumeIntegral<std::uint8_t>(),
                                              input.ConsumeIntegral<std::uint8_t>(),
                                              input.ConsumeIntegral<std::uint8_t>()};
  std::array<std::size_t, 3> pattern_lengths{};
  for (auto& length : pattern_lengths) length = input.ConsumeIntegralInRange<std::size_t>(0, 2048);
  const auto keys_length = input.ConsumeIntegralInRange<std::size_t>(0, 8192);
  const std::string keys = input.ConsumeBytesAsString(keys_length);
  std::array<fuzz::QuestionFile, 3>& files = fuzz::QuestionFiles();
  for (std::size_t i = 0; i < files.size(); ++i) {
    files[i].Place(shapes[i], input.ConsumeBytesAsString(pattern_lengths[i]));
  }

  pc::ResetConsoleForTesting();
  pc::PushKeys(keys);
  pc::SetKeyboardIdleHookForTesting(EndWhenKeysRunOut);
  try {
    editor::EditorMain();
  } catch (const KeysRanOut&) {
  } catch (const fuzz::ProgramEnd& end) {
    Check((end.exit_code == 0 && end.report.empty()) || end.exit_code == dos::kDiskReadError,
          "the editor ended with " + end.report);
  }
  const pc::TextScreen& screen = pc::Screen();
  Check(screen.CursorColumn() >= 1 && screen.CursorColumn() <= pc::TextScreen::kColumns &&
            screen.CursorRow() >= 1 && screen.CursorRow() <= pc::TextScreen::kRows,
        "the cursor left the screen");

  for (fuzz::QuestionFile& file : files) {
    CheckFile(file);
    if (!file.LeftAlone()) file.Forget();
  }
  return 0;
}
