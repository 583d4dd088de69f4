// The machine: the I/O port bus with its UARTs and the 8259, the processor's
// interrupt flag, the interrupt vector table and the thread that stands for
// the processor taking interrupts.
#include "platform/pc_serial/pc_serial.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/dos/dos.h"
#include "platform/host/host.h"
#include "platform/pc_serial/lines.h"
#include "platform/pc_serial/pic8259.h"
#include "platform/pc_serial/test_seams.h"
#include "platform/pc_serial/uart8250.h"

namespace pc {
namespace {

struct ComWiring {
  std::uint16_t base;
  int irq;
};
constexpr std::array<ComWiring, 5> kComWiring = {
    {{0, 0}, {0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}}};
constexpr std::uint16_t kUartPorts = 8;
constexpr std::uint8_t kEmptyBus = 0xFF;  // what an ISA bus reads with no device

// Where the interrupt context runs, and whether this thread has done a CLI.
thread_local bool t_in_interrupt = false;
thread_local bool t_interrupts_disabled = false;

struct ComDevice {
  std::unique_ptr<SerialLine> scripted;
  std::unique_ptr<HostSerialLine> host;
  std::unique_ptr<Uart8250> uart;
  // The host device wired to the port; opened at the first access to one of
  // its registers, so that a program touches only the lines it drives.
  std::string host_path;
  bool fifo_enabled = false;
  std::atomic<bool> probed{false};
};

// For the sysop: a device that is there but would not open.
std::string UnopenedDeviceReport(int port, const std::string& path, const std::string& reason) {
  std::string program = std::filesystem::path(dos::ParamStr(0)).filename().string();
  if (!program.empty()) program += ": ";
  return program + "COM" + std::to_string(port) + ": cannot open " + path + ": " + reason + "\n";
}

class Machine final : public BusAccess {
 public:
  Machine() {
    for (auto& vector : vectors_) vector.store(nullptr);
  }
  ~Machine() override { Stop(); }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  void EquipScripted(int port, bool fifo_enabled, ScriptedPortMaker make_port) {
    ComDevice& device = com_[port];
    ScriptedPort scripted = make_port(port, *this, fifo_enabled);
    device.scripted = std::move(scripted.line);
    device.uart = std::move(scripted.uart);
    device.probed = true;
    Connect(port);
  }

  void WireHost(int port, const std::string& path, bool fifo_enabled) {
    com_[port].host_path = path;
    com_[port].fifo_enabled = fifo_enabled;
  }

  void Start() {
    interrupt_thread_ = std::thread([this] { TakeInterrupts(); });
    running_ = true;
  }

  void Stop() {
    if (!running_) return;
    running_ = false;
    {
      // No line opens after this; one opening now finishes first.
      const std::lock_guard probe(probe_mutex_);
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    interrupt_thread_.join();
    for (ComDevice& device : com_) {
      if (device.host) device.host->Stop();
    }
    std::fputs(held_reports_.c_str(), stderr);
    held_reports_.clear();
  }
  bool Running() const { return running_; }

  std::uint8_t In(std::uint16_t port) {
    Probe(port);
    std::unique_lock lock(mutex_);
    WaitWhileInterrupted(lock);
    std::uint8_t value = kEmptyBus;
    int offset = 0;
    if (port == Pic8259::kCommandPort || port == Pic8259::kMaskPort) {
      value = pic_.Read(port);
    } else if (Uart8250* uart = UartAt(port, offset)) {
      value = uart->Read(offset);
    }
    if (logging_) log_.push_back({false, port, value});
    SignalRequest();
    return value;
  }

  void Out(std::uint16_t port, std::uint8_t value) {
    Probe(port);
    std::unique_lock lock(mutex_);
    WaitWhileInterrupted(lock);
    int offset = 0;
    if (port == Pic8259::kCommandPort || port == Pic8259::kMaskPort) {
      pic_.Write(port, value);
    } else if (Uart8250* uart = UartAt(port, offset)) {
      uart->Write(offset, value);
    }
    if (logging_) log_.push_back({true, port, value});
    SignalRequest();
  }

  // CLI: the processor flag is held until STI; an interrupt being serviced
  // finishes first, as the processor is in its handler until IRET.
  void DisableInterrupts() {
    if (t_in_interrupt || t_interrupts_disabled) return;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !interrupts_disabled_ && !in_handler_; });
    interrupts_disabled_ = true;
    t_interrupts_disabled = true;
  }

  void EnableInterrupts() {
    if (t_in_interrupt || !t_interrupts_disabled) return;
    {
      const std::lock_guard lock(mutex_);
      interrupts_disabled_ = false;
      t_interrupts_disabled = false;
    }
    changed_.notify_all();
  }

  InterruptHandler Vector(std::uint8_t vector) const { return vectors_[vector].load(); }
  void SetVector(std::uint8_t vector, InterruptHandler handler) {
    const std::lock_guard lock(mutex_);
    vectors_[vector] = handler;
    if (logging_) log_.push_back({true, vector, 0, true});
  }

  void WithBus(const std::function<void()>& event) override {
    const std::lock_guard lock(mutex_);
    std::array<std::uint8_t, 5> modem_lines{};
    for (std::size_t n = 1; n < com_.size(); ++n) {
      if (com_[n].uart) modem_lines[n] = com_[n].uart->ModemLines();
    }
    event();
    SignalRequest();
    // A program may poll the modem lines with no interrupt for them (the
    // carrier, above all): a change is worth looking at now.
    for (std::size_t n = 1; n < com_.size(); ++n) {
      if (com_[n].uart && com_[n].uart->ModemLines() != modem_lines[n]) {
        dos::WakeIdle();
        break;
      }
    }
  }

  std::vector<PortAccess> TakeLog() {
    const std::lock_guard lock(mutex_);
    return std::exchange(log_, {});
  }
  void SetLogging(bool on) {
    const std::lock_guard lock(mutex_);
    logging_ = on;
  }
  std::uint8_t PicMask() {
    const std::lock_guard lock(mutex_);
    return pic_.Mask();
  }
  void SetPicMask(std::uint8_t mask) {
    const std::lock_guard lock(mutex_);
    pic_.SetMask(mask);
    SignalRequest();
  }

 private:
  // The processor runs the handler until IRET, and the interrupted program
  // only after it: no access of the foreground falls inside a handler's
  // read-modify-write of a register.
  void WaitWhileInterrupted(std::unique_lock<std::mutex>& lock) {
    if (!t_in_interrupt) changed_.wait(lock, [this] { return !in_handler_; });
  }

  // Opens the host device behind a COM port at the first access to its
  // registers. A device that cannot be opened leaves the port without a
  // UART, as an empty slot on the bus.
  void Probe(std::uint16_t port) {
    const int n = ComAt(port);
    if (n == 0 || com_[n].probed.load()) return;
    const std::lock_guard probe(probe_mutex_);
    ComDevice& device = com_[n];
    if (device.probed.load()) return;
    {
      const std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    device.probed = true;
    if (device.host_path.empty()) return;
    std::string reason;
    std::unique_ptr<HostSerialLine> host = HostSerialLine::Open(device.host_path, *this, reason);
    if (!host) {
      // Nothing at that path is an empty slot; anything else the sysop must hear of.
      if (!reason.empty()) Report(UnopenedDeviceReport(n, device.host_path, reason));
      return;
    }
    auto uart = std::make_unique<Uart8250>(*host, device.fifo_enabled, host->InitialModemControl());
    {
      const std::lock_guard lock(mutex_);
      device.host = std::move(host);
      device.uart = std::move(uart);
      Connect(n);
    }
    device.host->Start(*device.uart);
  }

  // Standard error on a terminal is the sysop's screen, which the console
  // owns until the end of the program: the line waits until then.
  void Report(const std::string& line) {
    if (host::IsTerminal(host::StandardError())) {
      held_reports_ += line;
    } else {
      std::fputs(line.c_str(), stderr);
    }
  }

  // The COM port whose registers include `port`, or 0.
  static int ComAt(std::uint16_t port) {
    for (std::size_t n = 1; n < kComWiring.size(); ++n) {
      const std::uint16_t base = kComWiring[n].base;
      if (port >= base && port < base + kUartPorts) return static_cast<int>(n);
    }
    return 0;
  }

  void Connect(int port) {
    const int irq = kComWiring[port].irq;
    com_[port].uart->SetInterruptListener([this, irq](bool) { UpdateIrqLine(irq); });
  }

  Uart8250* UartAt(std::uint16_t port, int& offset) {
    const int n = ComAt(port);
    if (n == 0 || !com_[n].uart) return nullptr;
    offset = port - kComWiring[n].base;
    return com_[n].uart.get();
  }

  // COM1 and COM3 share IRQ 4, COM2 and COM4 IRQ 3.
  void UpdateIrqLine(int irq) {
    bool high = false;
    for (std::size_t n = 1; n < com_.size(); ++n) {
      if (kComWiring[n].irq == irq && com_[n].uart) high = high || com_[n].uart->InterruptLine();
    }
    pic_.SetLine(irq, high);
  }

  // Lock held. Wakes the interrupt context when it could take a request now.
  void SignalRequest() {
    if (!interrupts_disabled_ && !in_handler_ && pic_.Request() >= 0) changed_.notify_all();
  }

  void TakeInterrupts() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] {
        return stopping_ || (!interrupts_disabled_ && !in_handler_ && pic_.Request() >= 0);
      });
      if (stopping_) return;
      const int irq = pic_.Request();
      const std::uint8_t vector = pic_.Acknowledge(irq);
      in_handler_ = true;
      const InterruptHandler handler = vectors_[vector].load();
      if (handler == nullptr) {
        // As the BIOS's handler for an unexpected hardware interrupt does:
        // mask the line so that it cannot come again, and end the interrupt.
        pic_.SetMask(pic_.Mask() | static_cast<std::uint8_t>(1u << irq));
        pic_.Write(Pic8259::kCommandPort, static_cast<std::uint8_t>(0x60 | irq));
      } else {
        lock.unlock();
        t_in_interrupt = true;
        handler();
        t_in_interrupt = false;
        lock.lock();
      }
      in_handler_ = false;
      changed_.notify_all();
      lock.unlock();
      dos::WakeIdle();  // a foreground waiting in ReleaseTimeSlice looks again now
      lock.lock();
    }
  }

  std::mutex probe_mutex_;  // one device opening at a time; taken before the bus
  std::mutex mutex_;        // the bus: one access at a time, and the state below
  std::condition_variable changed_;
  Pic8259 pic_;
  std::array<ComDevice, 5> com_;
  bool interrupts_disabled_ = false;  // the processor's interrupt flag, inverted
  bool in_handler_ = false;
  bool stopping_ = false;
  bool logging_ = false;
  std::vector<PortAccess> log_;
  std::array<std::atomic<InterruptHandler>, 256> vectors_;
  std::thread interrupt_thread_;
  bool running_ = false;      // foreground only
  std::string held_reports_;  // under probe_mutex_, then the foreground's after Stop
};

// The one machine of the program, and its place in the exit-procedure chain.
struct MachineSlot {
  std::unique_ptr<Machine> machine;
  dos::ExitProcedure previous_exit = nullptr;
  bool exit_installed = false;
  ~MachineSlot() {
    if (machine) machine->Stop();
  }
};
MachineSlot slot;

std::string DevicePath(int port) {
  const std::string name = "MORVANTI_COM" + std::to_string(port);
  if (const char* path = std::getenv(name.c_str()); path != nullptr && *path != '\0') return path;
  return host::SerialDevice::DefaultPath(port);
}

void MachineExitProcedure() {
  slot.exit_installed = false;
  dos::SetExitProc(slot.previous_exit);
  MachineStop();
}

// A port access before MachineStart builds the machine from the environment;
// one after MachineStop reaches the stopped machine's registers.
Machine& Current() {
  if (!slot.machine) MachineStart();
  return *slot.machine;
}

}  // namespace

std::uint8_t PortIn(std::uint16_t port) {
  return Current().In(port);
}
void PortOut(std::uint16_t port, std::uint8_t value) {
  Current().Out(port, value);
}
void DisableInterrupts() {
  Current().DisableInterrupts();
}
void EnableInterrupts() {
  Current().EnableInterrupts();
}
InterruptHandler GetInterruptVector(std::uint8_t vector) {
  return Current().Vector(vector);
}
void SetInterruptVector(std::uint8_t vector, InterruptHandler handler) {
  Current().SetVector(vector, handler);
}

void MachineStart() {
  if (slot.machine && slot.machine->Running()) return;
  MachineStop();  // its threads end before the slot lets go of it
  slot.machine.reset();
  auto machine = std::make_unique<Machine>();
  for (int port = 1; port <= 4; ++port) machine->WireHost(port, DevicePath(port), false);
  machine->Start();
  slot.machine = std::move(machine);
  if (!slot.exit_installed) {
    slot.previous_exit = dos::GetExitProc();
    dos::SetExitProc(MachineExitProcedure);
    slot.exit_installed = true;
  }
}

void MachineStop() {
  if (slot.machine) slot.machine->Stop();
}

void MachineStartWith(const TestWiring& wiring) {
  MachineStop();
  slot.machine.reset();
  auto machine = std::make_unique<Machine>();
  for (const int port : wiring.scripted_ports) {
    if (port >= 1 && port <= 4 && wiring.make_scripted_port != nullptr) {
      machine->EquipScripted(port, wiring.fifo_enabled, wiring.make_scripted_port);
    }
  }
  for (const auto& [port, path] : wiring.host_devices) {
    if (port >= 1 && port <= 4) machine->WireHost(port, path, wiring.fifo_enabled);
  }
  machine->Start();
  slot.machine = std::move(machine);
}

std::vector<PortAccess> TakePortLog() {
  return Current().TakeLog();
}
void SetPortLogging(bool on) {
  Current().SetLogging(on);
}
std::uint8_t PicMaskForTesting() {
  return Current().PicMask();
}
void SetPicMaskForTesting(std::uint8_t mask) {
  Current().SetPicMask(mask);
}

}  // namespace pc
