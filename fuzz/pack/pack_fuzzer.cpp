// Feeds arbitrary bytes to the pack and users file readers. Beyond not
// crashing, a pack that reads cleanly must survive a write and a read again
// unchanged, which is what the sysop's round trips rely on. The same bytes
// as a user file must come back from its export byte for byte, and as an
// export they must read without a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "tools/pack/pack.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<question_pack::Error> errors;
  static question_pack::QuestionFiles files;
  static question_pack::QuestionFiles again;
  if (question_pack::ParsePack(text, "fuzz.pack", files, errors)) {
    const std::string written = question_pack::WritePack(files);
    Check(question_pack::ParsePack(written, "written.pack", again, errors));
    Check(question_pack::WritePack(again) == written);
    Check(question_pack::EncodeChoiceFile(again) == question_pack::EncodeChoiceFile(files));
  } else {
    Check(!errors.empty());
  }

  std::vector<datafiles::UserRecord> users;
  question_pack::ParseUsers(text, "fuzz.txt", nullptr, users, errors);
  question_pack::ParseUsers(text, "fuzz.txt", &files.choice, users, errors);
  std::vector<std::uint8_t> file;
  std::vector<question_pack::Error> warnings;
  question_pack::ParseUserText(text, "fuzz.txt", file, errors, warnings);
  for (const auto& error : errors) Check(error.line >= 1);

  // The bytes as a user file: export, import, the same bytes.
  constexpr std::size_t record = datafiles::kUserRecordSize;
  std::string exported = question_pack::UserTextHeader();
  const std::size_t whole = size / record;
  for (std::size_t i = 0; i < whole; ++i) {
    question_pack::AppendUserText(exported, static_cast<std::int64_t>(i + 1),
                                  question_pack::UserBytes(data + i * record, record));
  }
  if (size > whole * record) {
    question_pack::AppendUserTail(exported, {data + whole * record, size - whole * record});
  }
  errors.clear();
  Check(question_pack::ParseUserText(exported, "export.txt", file, errors, warnings));
  Check(file == std::vector<std::uint8_t>(data, data + size));
  return 0;
}
