// The scripted far end of a UART's line, and the machine wired with it.
#include "tests/support/doubles/doubles.h"

namespace pc {

void ScriptedSerialLine::SetCarrier(bool present) {
  bus_.WithBus([&] {
    inputs_.dcd = present;
    uart_->SetModemInputs(inputs_);
  });
}

void ScriptedSerialLine::SetModemInputs(bool cts, bool dsr, bool ri, bool dcd) {
  bus_.WithBus([&] {
    inputs_ = {cts, dsr, ri, dcd};
    uart_->SetModemInputs(inputs_);
  });
}

void ScriptedSerialLine::Receive(const std::string& bytes) {
  bus_.WithBus([&] {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    uart_->PollLine();
  });
}

std::string ScriptedSerialLine::TakeTransmitted() {
  std::string out;
  bus_.WithBus([&] { out.swap(transmitted_); });
  return out;
}

void ScriptedSerialLine::SetAutoDrain(bool on) {
  bus_.WithBus([&] {
    auto_drain_ = on;
    uart_->PollLine();
  });
}

void ScriptedSerialLine::Drain(int bytes) {
  bus_.WithBus([&] {
    drain_credit_ += bytes;
    uart_->PollLine();
  });
}

bool ScriptedSerialLine::TakeReceived(std::uint8_t& byte) {
  if (pending_.empty()) return false;
  byte = pending_.front();
  pending_.pop_front();
  return true;
}

bool ScriptedSerialLine::OfferTransmit(std::uint8_t byte) {
  if (!auto_drain_) {
    if (drain_credit_ <= 0) return false;
    --drain_credit_;
  }
  transmitted_.push_back(static_cast<char>(byte));
  return true;
}

namespace {

std::unique_ptr<ScriptedLineBase> MakeScriptedLine(BusAccess& bus) {
  return std::make_unique<ScriptedSerialLine>(bus);
}

}  // namespace

void MachineStartForTesting(TestWiring wiring) {
  wiring.make_scripted_line = MakeScriptedLine;
  MachineStartWith(wiring);
}

}  // namespace pc
