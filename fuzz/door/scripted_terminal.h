// The door's terminal operations for the fuzz targets: keys from a script,
// the printed lines kept, the call ended when the keys run out. Line input
// takes what both editions take (printable ASCII, BS, Enter).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace scripted_terminal {

// A fresh call with these keys; `keep_lines` keeps what is printed for
// Lines() (a run that does not look at it is faster without).
void Reset(std::string_view keys, bool keep_lines = false);
bool CallHasEnded();
// Every line the door ended with NewLine or PrintLine, as printed (each
// Print cut to 160 characters), without colours.
const std::vector<std::string>& Lines();

}  // namespace scripted_terminal
