// A modem for the COM ports of the serial door's test copy: Wine's ports on
// pseudo-terminals carry bytes but have no modem lines, so a test stands in
// for them through files in the directory that MORVANTI_TEST_MODEM names:
//   carrier  the modem detects a carrier (DCD) while this file is there;
//   outputs  the door's DTR and RTS ("DTR=1 RTS=1"), written when the port
//            opens and at every change the door makes.
// CTS and DSR are on (the modem is on and ready); RI never is. Without
// MORVANTI_TEST_MODEM the port keeps its own lines.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/host/win32/modem_lines.h"

namespace host::win32 {
namespace {

class StandInModem final : public ModemLines {
 public:
  explicit StandInModem(std::filesystem::path directory) : directory_(std::move(directory)) {
    WriteOutputs();
  }

  bool Status(DWORD& status) override {
    status = MS_CTS_ON | MS_DSR_ON;
    if (std::filesystem::exists(directory_ / "carrier")) status |= MS_RLSD_ON;
    return true;
  }

  bool Outputs(bool& dtr, bool& rts) override {
    dtr = dtr_;
    rts = rts_;
    return true;
  }

  void Escape(DWORD function) override {
    switch (function) {
      case SETDTR:
      case CLRDTR:
        dtr_ = function == SETDTR;
        break;
      case SETRTS:
      case CLRRTS:
        rts_ = function == SETRTS;
        break;
      default:
        return;
    }
    WriteOutputs();
  }

  // The test's files cannot be waited on: the door polls them.
  bool WaitForChange(HANDLE /*stop*/) override { return false; }

 private:
  // Written beside and renamed into place, so that the test never reads half a line.
  void WriteOutputs() const {
    const std::filesystem::path partial = directory_ / "outputs.new";
    std::ofstream(partial, std::ios::binary) << "DTR=" << dtr_ << " RTS=" << rts_ << "\n";
    std::error_code ignored;
    std::filesystem::rename(partial, directory_ / "outputs", ignored);
  }

  std::filesystem::path directory_;
  // As a BBS leaves the port with a call up.
  bool dtr_ = true;
  bool rts_ = true;
};

}  // namespace

std::unique_ptr<ModemLines> TestModemLines(HANDLE /*port*/) {
  const char* directory = std::getenv("MORVANTI_TEST_MODEM");
  if (directory == nullptr || *directory == '\0') return nullptr;
  return std::make_unique<StandInModem>(directory);
}

}  // namespace host::win32
