// Feeds arbitrary bytes to the pack and users file readers. Beyond not
// crashing, a pack that reads cleanly must survive a write and a read again
// unchanged, which is what the sysop's round trips rely on.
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
  for (const auto& error : errors) Check(error.line >= 1);
  return 0;
}
