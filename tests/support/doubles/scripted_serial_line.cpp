// The scripted far end of a UART's line, and the machine wired with it.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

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

// The scripted lines of the machine the last MachineStartForTesting made,
// which owns them.
std::array<ScriptedSerialLine*, 5> scripted_lines{};

ScriptedPort MakeScriptedPort(int port, BusAccess& bus, bool fifo_enabled) {
  auto line = std::make_unique<ScriptedSerialLine>(bus);
  auto uart = std::make_unique<Uart8250>(*line, fifo_enabled, 0);
  line->Attach(*uart);
  scripted_lines[static_cast<std::size_t>(port)] = line.get();
  return {.line = std::move(line), .uart = std::move(uart)};
}

}  // namespace

void MachineStartForTesting(TestWiring wiring) {
  MachineStop();  // before its lines are forgotten here
  scripted_lines.fill(nullptr);
  wiring.make_scripted_port = MakeScriptedPort;
  MachineStartWith(wiring);
}

ScriptedSerialLine& ScriptedLine(int port) {
  ScriptedSerialLine* line =
      port >= 1 && port <= 4 ? scripted_lines[static_cast<std::size_t>(port)] : nullptr;
  if (line == nullptr) {
    std::fprintf(stderr, "COM%d has no scripted line\n", port);
    std::abort();
  }
  return *line;
}

}  // namespace pc
