// A UART's line side on a host device: received bytes wait in a small
// buffer until the UART takes them; transmitted bytes gather in a buffer that
// an I/O thread writes out in batches.
#include "platform/pc_serial/lines.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace pc {
namespace {

constexpr std::size_t kReceiveBufferSize = 1024;
constexpr std::size_t kSendBufferSize = 4096;
// How long the end of the program waits for the host to take the last bytes.
constexpr auto kFlushLimit = std::chrono::milliseconds(500);

}  // namespace

std::unique_ptr<HostSerialLine> HostSerialLine::Open(const std::string& path, BusAccess& bus,
                                                     std::string& reason) {
  std::unique_ptr<host::SerialDevice> device = host::SerialDevice::Open(path, reason);
  if (!device) return nullptr;
  return std::unique_ptr<HostSerialLine>(new HostSerialLine(std::move(device), bus));
}

HostSerialLine::HostSerialLine(std::unique_ptr<host::SerialDevice> device, BusAccess& bus)
    : device_(std::move(device)), kind_(device_->Kind()), bus_(bus) {
  hung_up_ = device_->FoundHungUp();
}

HostSerialLine::~HostSerialLine() {
  Stop();
}

std::uint8_t HostSerialLine::InitialModemControl() const {
  bool dtr = false;
  bool rts = false;
  // A line without modem lines is held as the BBS holds it: DTR and RTS on.
  if (!device_->Outputs(dtr, rts)) return 0x03;
  return static_cast<std::uint8_t>((dtr ? 0x01 : 0) | (rts ? 0x02 : 0));
}

void HostSerialLine::Start(Uart8250& uart) {
  uart_ = &uart;
  bus_.WithBus([&] { uart_->SetModemInputs(InputsNow()); });
  io_thread_ = std::thread([this] { Run(); });
  if (kind_ == Kind::kModem) modem_thread_ = std::thread([this] { WatchModemLines(); });
}

void HostSerialLine::Stop() {
  if (!io_thread_.joinable()) return;
  stopping_ = true;
  Wake();
  io_thread_.join();
  if (modem_thread_.joinable()) {
    device_->StopModemWaits();
    modem_thread_.join();
  }
}

void HostSerialLine::WatchModemLines() {
  while (!stopping_) {
    const ModemInputs inputs = InputsNow();
    bus_.WithBus([&] { uart_->SetModemInputs(inputs); });
    device_->WaitForModemChange();
  }
}

ModemInputs HostSerialLine::InputsNow() const {
  switch (kind_) {
    case Kind::kModem: {
      const host::ModemLines lines = device_->Inputs();
      return {lines.cts, lines.dsr, lines.ri, lines.dcd};
    }
    case Kind::kPeer:
      // A null-modem cable: the far side's DTR drives our DSR and DCD.
      if (hung_up_) return {};
      return {true, true, false, true};
    case Kind::kSinkOnly:
      return {};
  }
  return {};
}

void HostSerialLine::Wake() const {
  wake_.Set();
}

bool HostSerialLine::TakeReceived(std::uint8_t& byte) {
  if (received_.empty()) return false;
  const bool was_full = received_.size() >= kReceiveBufferSize;
  byte = received_.front();
  received_.pop_front();
  if (was_full) Wake();
  return true;
}

bool HostSerialLine::OfferTransmit(std::uint8_t byte) {
  if (hung_up_) return true;  // nobody on the line: the byte goes nowhere
  if (to_send_.size() >= kSendBufferSize) return false;
  if (to_send_.empty()) Wake();
  to_send_.push_back(byte);
  return true;
}

void HostSerialLine::SetModemOutputs(bool dtr, bool rts) {
  device_->SetOutputs(dtr, rts);
}

void HostSerialLine::Run() {
  while (!stopping_) {
    bool want_read = false;
    bool want_write = false;
    bool alive = false;
    bus_.WithBus([&] {
      alive = !hung_up_;
      want_read = alive && kind_ != Kind::kSinkOnly && received_.size() < kReceiveBufferSize;
      want_write = alive && !to_send_.empty();
    });
    std::array<host::Watch, 2> watches{
        {{.handle = wake_.handle(), .read = true},
         {.handle = device_->handle(), .read = want_read, .write = want_write}}};
    const std::size_t count = (alive && kind_ != Kind::kSinkOnly) || want_write ? 2 : 1;
    const int ready = host::WaitFor(std::span(watches.data(), count), -1);
    if (ready < 0 && ready != host::kInterrupted) break;
    if (watches[0].readable) wake_.Clear();
    if (count == 2) {
      const host::Watch& line = watches[1];
      if (line.readable) ReadFromHost();
      if (line.writable) WriteToHost();
      if (line.hung_up && !line.readable) HangUp();
    }
  }
  FlushBeforeStop();
}

void HostSerialLine::ReadFromHost() {
  std::array<std::uint8_t, kReceiveBufferSize> chunk{};
  std::size_t room = 0;
  bus_.WithBus([&] { room = kReceiveBufferSize - received_.size(); });
  std::size_t n = 0;
  const int error = device_->Receive(std::span(chunk.data(), room), n);
  if (error == host::kWouldBlock) return;
  if (error == dos::kOk && n > 0) {
    bus_.WithBus([&] {
      received_.insert(received_.end(), chunk.begin(), chunk.begin() + static_cast<long>(n));
      uart_->PollLine();
    });
  } else if (error == dos::kOk) {
    HangUp();  // the far side has closed
  }
}

void HostSerialLine::WriteToHost() {
  std::array<std::uint8_t, kSendBufferSize> chunk{};
  std::size_t length = 0;
  bus_.WithBus([&] {
    length = to_send_.size();
    std::copy(to_send_.begin(), to_send_.end(), chunk.begin());
  });
  if (length == 0) return;
  std::size_t n = 0;
  const int error = device_->Send(std::span(chunk.data(), length), n);
  if (error == dos::kOk && n > 0) {
    bus_.WithBus([&] {
      to_send_.erase(to_send_.begin(), to_send_.begin() + static_cast<long>(n));
      uart_->PollLine();
    });
  } else if (error != dos::kOk && error != host::kWouldBlock) {
    HangUp();
  }
}

void HostSerialLine::HangUp() {
  bus_.WithBus([&] {
    hung_up_ = true;
    to_send_.clear();
    uart_->SetModemInputs(InputsNow());
    uart_->PollLine();  // a holding register waiting for room empties now
  });
}

void HostSerialLine::FlushBeforeStop() {
  const auto deadline = std::chrono::steady_clock::now() + kFlushLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    bool pending = false;
    bus_.WithBus([&] { pending = !hung_up_ && !to_send_.empty(); });
    if (!pending) return;
    host::Watch out{.handle = device_->handle(), .write = true};
    if (host::WaitFor(std::span(&out, 1), 20) > 0) {
      if (out.hung_up) return;
      WriteToHost();
    }
  }
}

}  // namespace pc
