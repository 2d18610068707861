#pragma once

// The DSP link: the hardware-independent half of the SPI target link to the
// SoC's audio DSP. The DSP is the SPI controller; every transfer moves one
// 264-byte packet in one direction. Two ready lines carry the handshake:
// ours (raised while a transfer is prepared) and the DSP's (raised for the
// transfer, lowered after it).
//
//   idle --Send / DSP line falls with packets queued--> ready (our line up)
//   idle|ready --DSP line rises--> transferring (DMA armed)
//   transferring --good TransferDone--> idle (our line down)
//   transferring --DSP line falls first--> ready or idle (counted as abort)
//
// Send runs on any thread; HandleReady and HandleComplete run in the GPIO
// interrupt, TransferDone in the IOS interrupt. One interrupt spin lock
// guards all state and is never held while a listener runs: listeners run on
// the DSP link thread, one packet at a time, in arrival order.
//
// The wake locks are held exactly while our ready line is up.

#include <array>
#include <atomic>
#include <cstdint>

#include "pw_containers/inline_deque.h"
#include "pw_metric/metric.h"
#include "pw_sync/interrupt_spin_lock.h"
#include "pw_sync/thread_notification.h"
#include "pw_thread_freertos/options.h"
#include "vek/hardware/adsp/log_rate_limiter.h"
#include "vek/hardware/adsp/transport.h"

namespace vek::hardware::adsp {

inline constexpr size_t kTxQueueDepth = 12;
inline constexpr size_t kRxQueueDepth = 12;
// A transfer this long after the DSP's rising edge (just over 12 ms) failed.
inline constexpr int64_t kTransferTimeoutTicks = 394;

enum class AdspState : uint8_t { kIdle = 0, kReady = 1, kTransferring = 2 };

// The "adsp" metric group and the transport's counters.
pw::metric::Group& AdspMetricGroup();

struct AdspMetrics {
  pw::metric::TypedMetric<uint32_t> tx_count{"vek_tx_count", 0u, AdspMetricGroup()};
  pw::metric::TypedMetric<uint32_t> rx_count{"vek_rx_count", 0u, AdspMetricGroup()};
  pw::metric::TypedMetric<uint32_t> rx_q_watermark{"vek_rx_q_watermark", 0u, AdspMetricGroup()};
  pw::metric::TypedMetric<uint32_t> rx_queue_full{"vek_rx_queue_full", 0u, AdspMetricGroup()};
  pw::metric::TypedMetric<uint32_t> tx_queue_full{"vek_tx_queue_full", 0u, AdspMetricGroup()};
  pw::metric::TypedMetric<uint32_t> transfer_abort{"vek_transfer_abort", 0u, AdspMetricGroup()};
  pw::metric::TypedMetric<uint32_t> transfer_errors{"vek_transfer_errors", 0u, AdspMetricGroup()};
  pw::metric::TypedMetric<uint32_t> rx_packet_corrupt{"vek_rx_packet_corrupt", 0u,
                                                      AdspMetricGroup()};
  pw::metric::TypedMetric<uint32_t> slowest_transfer_us{"vek_slowest_transfer_us", 0u,
                                                        AdspMetricGroup()};
  void Reset();
};
AdspMetrics& GetAdspMetrics();

class Adsp final : public AdspTransport, public AdspDeviceOps {
 public:
  Adsp(AdspDevice* device, const pw::thread::freertos::Options& options);

  // Starts the DSP link thread (detached) and the device. Once, after the
  // scheduler started.
  void Enable();

  bool Send(int channel, const void* data, uint32_t length) override;
  void Register(int channel, Listener& listener) override;

  // Logs the transmit queue's depth and the state.
  void Stats();

  // AdspDeviceOps.
  void PrepareTransfer(const packet* tx, packet* rx) override;
  void StartTransfer() override;
  void AbortTransfer() override;
  void TransferDone(pw::Status status) override;
  void NotifyReady() override;
  void NotifyComplete() override;
  void HandleReady() override;
  void HandleComplete() override;
  bool IsPeerReady() override;
  void WakelockAcquire() override;
  void WakelockRelease() override;

  // Delivers every queued received packet to its listener (the DSP link
  // thread's loop body).
  void DeliverReceived();

  AdspState state() const;
  size_t tx_queue_size() const;

 private:
  void TransferInit();  // lock held
  void Complete();      // lock held

  AdspDevice* device_;
  const pw::thread::freertos::Options& options_;
  mutable pw::sync::InterruptSpinLock lock_;
  pw::sync::ThreadNotification notification_;
  AdspState state_ = AdspState::kIdle;
  pw::InlineDeque<packet, kTxQueueDepth> tx_queue_;
  pw::InlineDeque<packet, kRxQueueDepth> rx_queue_;
  const packet* tx_in_flight_ = nullptr;
  packet rx_buffer_;
  int64_t transfer_start_ = 0;
  std::array<Listener*, kNumChannels> listeners_{};
  LogRateLimiter tx_full_limiter_{std::chrono::milliseconds(3000), 5};
  std::atomic<bool> enabled_{false};
};

// adsp_logcat: the DSP's own text at its level (clamped to 7; below 1
// dropped).
void adsp_logcat(int level, const char* text);

}  // namespace vek::hardware::adsp
