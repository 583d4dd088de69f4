// The three question files as an input shapes them, for the targets that
// read or edit them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

// One question file, kept from one input to the next: most inputs ask for
// the file the last one had (the largest is 90 KB), and then it is not
// written again.
struct QuestionFile {
  std::string_view name;
  std::size_t record_size = 0;
  int records = 0;  // as many as the programs read
  const std::string& (*sample)() = nullptr;

  bool present = true;
  std::string bytes;  // what this input asks for

  // Puts the file in place as `shape` asks: mostly whole, sometimes short
  // by records or by half a record, longer than the programs read, or
  // missing. Its records are `pattern` repeated, or sample-like records
  // ("Question 1" with choices A to E, "Short 0", "Label 0") for an empty
  // pattern.
  void Place(std::uint8_t shape, std::string_view pattern);
  // After a run that must not touch it: it is still exactly as placed.
  bool LeftAlone();
  // After a run that may change it: nothing is known of it any more.
  void Forget() { known_on_disk = false; }

  // What a run was last found to have left in place.
  std::string on_disk;
  bool known_on_disk = false;
};

// MORVANTI.MC, MORVANTI.KEY and MORVANTI.FIB, in this order.
std::array<QuestionFile, 3>& QuestionFiles();

}  // namespace fuzz
