#pragma once

// Doubles for the boot tests: a UART stream that talks to the simulated
// bootloaders' protocol end (or plays scripted answers), and a pump that
// moves the virtual clock while the code under test sleeps.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "hostsim/clock.h"
#include "mcu_boot/wired_bootloader.h"
#include "mcu_supervisord/boot/apollo_wired_update.h"
#include "mcu_supervisord/stats/stats_helper.h"
#include "pw_chrono_stl/time_source.h"
#include "supervisor_test_root.h"

namespace mcu_supervisord::testing {

using Bytes = std::vector<std::byte>;

// Moves virtual time on by about 1 ms whenever at least `waiters` threads
// wait on the virtual clock, pausing a little real time between steps.
class ClockPump {
 public:
  explicit ClockPump(size_t waiters = 1) : waiters_(waiters), thread_([this] { Run(); }) {}
  ~ClockPump() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Run() {
    while (!stop_) {
      if (pw::chrono::stl::VirtualWaiterCount() >= waiters_) {
        hostsim::VirtualClock::Get().AdvanceBy(hostsim::kTicksPerSecond / 1000);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  }
  const size_t waiters_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A stream whose far end is either a simulated bootloader or a script of
// answers (each a whole frame, given out over the protocol's two reads).
// Records every message written (CRC removed) and every answer given.
class FakeUart : public apollo_wired_update::UartStream {
 public:
  explicit FakeUart(mcu_boot::WiredBootloader* bootloader = nullptr) : bootloader_(bootloader) {}

  void Script(Bytes frame) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(frame));
  }
  // Reads block (until Unblock) when nothing is to be answered.
  void set_block_when_silent(bool block) { block_ = block; }

  pw::Status Write(pw::span<const std::byte> bytes) override {
    std::lock_guard lock(mutex_);
    if (bytes.size() != 4) written_.emplace_back(bytes.begin(), bytes.end());
    if (bootloader_ != nullptr) bootloader_->Feed(bytes.data(), bytes.size());
    return pw::OkStatus();
  }
  pw::Result<size_t> Read(pw::span<std::byte> buffer) override {
    std::unique_lock lock(mutex_);
    if (current_.empty()) {
      std::optional<Bytes> next;
      if (!script_.empty()) {
        next = std::move(script_.front());
        script_.pop_front();
      } else if (bootloader_ != nullptr) {
        next = bootloader_->TakeAnswer();
      }
      if (!next.has_value()) {
        if (block_) cv_.wait(lock, [this] { return unblocked_; });
        return pw::Status::DeadlineExceeded();
      }
      answers_.push_back(*next);
      current_ = std::move(*next);
    }
    const size_t n = std::min(buffer.size(), current_.size());
    std::copy(current_.begin(), current_.begin() + static_cast<std::ptrdiff_t>(n), buffer.begin());
    current_.erase(current_.begin(), current_.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
  }
  void Unblock() {
    std::lock_guard lock(mutex_);
    unblocked_ = true;
    cv_.notify_all();
  }

  std::vector<Bytes> written() {
    std::lock_guard lock(mutex_);
    return written_;
  }
  std::vector<Bytes> answers() {
    std::lock_guard lock(mutex_);
    return answers_;
  }

 private:
  mcu_boot::WiredBootloader* bootloader_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool block_ = false;
  bool unblocked_ = false;
  std::deque<Bytes> script_;
  Bytes current_;
  std::vector<Bytes> written_;
  std::vector<Bytes> answers_;
};

// Records the atoms reported: {id, int values...}, and how many were
// reported with a wait for the service.
class RecordingStats : public base_stats_helper::BaseStatsHelper {
 public:
  bool WaitForServiceAndReportVendorAtom(const VendorAtom& atom) override {
    ++waited;
    return ReportVendorAtom(atom);
  }
  bool ReportVendorAtom(const VendorAtom& atom) override {
    std::vector<int32_t> fields{atom.atomId};
    using ::aidl::android::frameworks::stats::VendorAtomValue;
    for (const auto& v : atom.values) fields.push_back(v.get<VendorAtomValue::Tag::intValue>());
    std::lock_guard lock(mutex_);
    atoms_.push_back(std::move(fields));
    return true;
  }
  std::vector<std::vector<int32_t>> Atoms() {
    std::lock_guard lock(mutex_);
    return atoms_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    atoms_.clear();
    waited = 0;
  }
  std::atomic<int> waited{0};

 private:
  std::mutex mutex_;
  std::vector<std::vector<int32_t>> atoms_;
};

// The test images as "/vendor/firmware/boot.elf" and "boot_no_sbl.elf".
inline void InstallBootFixtures(const TestRoot& root) {
  for (const char* name : {"boot.elf", "boot_no_sbl.elf", "boot_gpio_crash.elf"}) {
    std::ifstream in(std::string(BOOT_FIXTURES) + "/" + name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    root.Write(std::string("/vendor/firmware/") + name, bytes.str());
  }
}

inline uint32_t Word(const Bytes& b, size_t offset) {
  return static_cast<uint32_t>(b[offset]) | (static_cast<uint32_t>(b[offset + 1]) << 8) |
         (static_cast<uint32_t>(b[offset + 2]) << 16) |
         (static_cast<uint32_t>(b[offset + 3]) << 24);
}
inline uint16_t Half(const Bytes& b, size_t offset) {
  return static_cast<uint16_t>(static_cast<uint32_t>(b[offset]) |
                               (static_cast<uint32_t>(b[offset + 1]) << 8));
}

}  // namespace mcu_supervisord::testing
