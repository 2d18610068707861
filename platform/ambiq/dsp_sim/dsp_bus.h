#pragma once

// What the simulated DSP needs of the bus to the MCU: its own ready line,
// the MCU's ready line, and clocking one transfer on IOS 0. Two ends:
// InProcessDspBus drives the HAL simulator of this process (tests), and
// SocketDspBus reaches the MCU of another process (the simulated watch's
// host image) over a Unix socket served by ServeDspWire.
//
// The wire: each message is a type byte, a 16-bit little-endian length and
// the payload.
//   'R' (DSP -> MCU) 1 byte: the DSP's ready line; answered by 'A'
//   'A' (MCU -> DSP) 1 byte: the MCU's ready line once the edge was taken
//   'T' (DSP -> MCU) the bytes clocked out to the MCU; answered by
//   'X' (MCU -> DSP) 1 byte clock result, 1 byte MCU line, the MISO bytes
//   'M' (MCU -> DSP) 1 byte: the MCU's ready line, on connection and on
//       every change

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vek::sim::dsp {

enum class BusClock : uint8_t { kDelivered = 0, kFailed = 1 };

class DspBus {
 public:
  virtual ~DspBus() = default;
  virtual void SetDspReady(bool active) = 0;
  virtual bool McuReady() = 0;
  // `mcu_ready_after`: the MCU's line once the transfer was clocked (it
  // drops when the MCU completed the transfer).
  virtual BusClock Clock(const uint8_t* mosi, uint8_t* miso, size_t size,
                         bool& mcu_ready_after) = 0;
  // Time passing between the rising edge and the clocking.
  virtual void Stall(uint64_t ticks) = 0;
  // Called (any thread) when the MCU's line changes; may be empty.
  virtual void SetMcuReadyListener(std::function<void(bool)> listener) = 0;
};

class InProcessDspBus final : public DspBus {
 public:
  InProcessDspBus(uint32_t dsp_ready_pin, uint32_t mcu_ready_pin, uint32_t ios_module);
  ~InProcessDspBus() override;
  void SetDspReady(bool active) override;
  bool McuReady() override;
  BusClock Clock(const uint8_t* mosi, uint8_t* miso, size_t size, bool& mcu_ready_after) override;
  void Stall(uint64_t ticks) override;
  void SetMcuReadyListener(std::function<void(bool)> listener) override;

 private:
  uint32_t dsp_ready_pin_;
  uint32_t mcu_ready_pin_;
  uint32_t ios_module_;
};

// "<path root>/run/adsp_spi.sock", or VEK_ADSP_BUS when set.
std::string DefaultDspBusPath();

class SocketDspBus final : public DspBus {
 public:
  ~SocketDspBus() override;
  // False when nobody serves `path`.
  bool Connect(const std::string& path);
  bool connected() const { return fd_ >= 0; }

  void SetDspReady(bool active) override;
  bool McuReady() override { return mcu_ready_.load(); }
  BusClock Clock(const uint8_t* mosi, uint8_t* miso, size_t size, bool& mcu_ready_after) override;
  void Stall(uint64_t ticks) override;
  void SetMcuReadyListener(std::function<void(bool)> listener) override;

 private:
  std::optional<std::vector<uint8_t>> Request(char type, const uint8_t* data, size_t size,
                                              char answer);
  void Read();

  int fd_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable answered_;
  char awaited_ = 0;
  std::optional<std::vector<uint8_t>> answer_;
  bool closed_ = false;
  std::atomic<bool> mcu_ready_{false};
  std::mutex listener_mutex_;
  std::function<void(bool)> listener_;
};

// The MCU's end, in the host image: serves the DSP's wire on `path` with the
// HAL simulator's pads and IOS 0. Returns false when it cannot listen.
bool ServeDspWire(const std::string& path, uint32_t dsp_ready_pin, uint32_t mcu_ready_pin,
                  uint32_t ios_module);

namespace wire {
bool Send(int fd, std::mutex& mutex, char type, const uint8_t* data, size_t size);
// The same with the caller holding the send lock.
bool SendLocked(int fd, char type, const uint8_t* data, size_t size);
// One message; false when the peer went away.
bool Receive(int fd, char& type, std::vector<uint8_t>& payload);
}  // namespace wire

}  // namespace vek::sim::dsp
