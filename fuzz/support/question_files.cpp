/*
 * Shapes the three question files for each input and avoids writing a file again when the disk is
 * known to hold the same bytes. Place builds the wanted bytes, from a repeated pattern or from
 * sample records, and writes them if needed. That knowledge is dropped at once and comes back only
 * when LeftAlone has compared the file after the run. Names are relative, so the scratch directory
 * must be current for both calls.
 */
#include "fuzz/support/question_files.h"

#include <string>

#include "datafiles/datafiles.h"
#include "fuzz/support/fuzz_support.h"

namespace fuzz {
namespace {

// Enough for the longest shape.
constexpr int kSampleRecords = 72;

// Encodes each record as the programs store it, so the samples have the true on-disk layout;
// `fill` gets the record's index from 0.
template <class Record, class Fill>
std::string SampleRecords(Fill fill) {
  std::string bytes;
  for (int i = 0; i < kSampleRecords; ++i) {
    Record record;
    fill(record, i);
    std::array<std::uint8_t, datafiles::kRecordSize<Record>> encoded{};
    datafiles::Encode(record, encoded);
    bytes.append(reinterpret_cast<const char*>(encoded.data()), encoded.size());
  }
  return bytes;
}

const std::string& SampleChoiceRecords() {
  static const std::string bytes =
      SampleRecords<datafiles::ChoiceQuestion>([](datafiles::ChoiceQuestion& question, int i) {
        question.Question.Assign("Question " + std::to_string(i + 1));
        for (int j = 0; j < 5; ++j) {
          question.Choices[j].Assign(std::string("Choice ") + static_cast<char>('A' + j));
        }
      });
  return bytes;
}

const std::string& SampleShortRecords() {
  static const std::string bytes =
      SampleRecords<datafiles::ShortQuestion>([](datafiles::ShortQuestion& question, int i) {
        question.Text.Assign("Short " + std::to_string(i));
      });
  return bytes;
}

const std::string& SamplePromptRecords() {
  static const std::string bytes =
      SampleRecords<datafiles::InfoPrompt>([](datafiles::InfoPrompt& prompt, int i) {
        prompt.Label.Assign("Label " + std::to_string(i));
      });
  return bytes;
}

}  // namespace

// Shapes below 200 give the whole file, 200 to 239 a short one, 240 to 247 one to eight records
// too many, and 248 up none.
void QuestionFile::Place(std::uint8_t shape, std::string_view pattern) {
  present = shape < 248;
  if (!present) {
    RemoveFile(name);
    known_on_disk = false;
    return;
  }
  int count = records;
  std::size_t size = 0;
  if (shape >= 240) {
    count += 1 + (shape - 240);
  } else if (shape >= 200) {
    // For a file of 40 records, shape 213 gives 13 records and, being odd, half of a fourteenth;
    // shape 200 gives an empty file.
    count = (shape - 200) * records / 40;
    if (shape % 2 == 1) size = record_size / 2;
  }
  size += record_size * static_cast<std::size_t>(count);
  if (pattern.empty()) {
    bytes.assign(sample(), 0, size);
  } else {
    Tile(pattern, size, bytes);
  }
  if (!known_on_disk || on_disk != bytes) WriteFile(name, bytes);
  known_on_disk = false;  // until the run is found to have left it alone
}

bool QuestionFile::LeftAlone() {
  if (!present) return !FileExists(name);
  if (!FileHolds(name, bytes)) return false;
  // Only a successful comparison may set this, since Place trusts it to skip a write.
  on_disk.assign(bytes);
  known_on_disk = true;
  return true;
}

std::array<QuestionFile, 3>& QuestionFiles() {
  static std::array<QuestionFile, 3> files = {{
      {.name = datafiles::kChoiceFileName,
       .record_size = datafiles::kChoiceQuestionSize,
       .records = datafiles::kChoiceQuestionCount,
       .sample = SampleChoiceRecords},
      {.name = datafiles::kShortFileName,
       .record_size = datafiles::kShortQuestionSize,
       .records = datafiles::kShortQuestionCount,
       .sample = SampleShortRecords},
      {.name = datafiles::kPromptFileName,
       .record_size = datafiles::kInfoPromptSize,
       .records = datafiles::kPromptCount,
       .sample = SamplePromptRecords},
  }};
  return files;
}

}  // namespace fuzz
