// Runs the MCU's end of a packet link on which each side has a ready line. Send queues a packet
// and, if the link is idle, raises our line; the peer's ready edge starts the transfer,
// TransferDone judges it, and Complete frees the packet and drops the line. A failed transfer
// leaves kTransferring set, so that the peer's falling edge aborts it and re-arms what is still
// queued. Callers, interrupts and the delivery thread share the queues and the state under lock_.
#define PW_LOG_MODULE_NAME "ADSP"

#include "vek/hardware/adsp/adsp.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "pw_assert/check.h"
#include "pw_interrupt/context.h"
#include "pw_log/log.h"
#include "pw_thread/thread.h"
#include "vek/chrono/steady_clock.h"

namespace vek::hardware::adsp {
namespace {

int64_t NowTicks() { return chrono::SteadyClock::now().time_since_epoch().count(); }

// The packet handed to a listener (the DSP link thread is the only reader).
packet g_delivery;

}  // namespace

pw::metric::Group& AdspMetricGroup() {
  static pw::metric::Group group("adsp", true);
  return group;
}

AdspMetrics& GetAdspMetrics() {
  static AdspMetrics metrics;
  return metrics;
}

void AdspMetrics::Reset() {
  for (auto* metric :
       {&tx_count, &rx_count, &rx_q_watermark, &rx_queue_full, &tx_queue_full, &transfer_abort,
        &transfer_errors, &rx_packet_corrupt, &slowest_transfer_us}) {
    metric->Set(0);
  }
}

Adsp::Adsp(AdspDevice* device, const pw::thread::freertos::Options& options)
    : device_(device), options_(options) {
  // Builds the function-local metrics now, so that their first use is not left to an interrupt
  // handler.
  GetAdspMetrics();
}

// A second call is fatal. The delivery thread exists before the device is enabled, since edges can
// arrive from then on. One wake drains the whole receive queue, so a surplus release just finds it
// empty.
void Adsp::Enable() {
  PW_CHECK(!enabled_.exchange(true), "The DSP link is enabled once");
  pw::thread::DetachedThread(options_, [this] {
    while (true) {
      notification_.acquire();
      DeliverReceived();
    }
  });
  device_->Enable(this);
  PW_LOG_INFO("ADSP Ready");
}

void Adsp::Register(int channel, Listener& listener) {
  if (channel < 0 || channel >= kNumChannels) {
    PW_LOG_ERROR("Adsp::Register: invalid channel, channel=%d", channel);
    return;
  }
  std::lock_guard lock(lock_);
  listeners_[static_cast<size_t>(channel)] = &listener;
}

// Returns false when the queue is full; a packet in flight keeps its slot until Complete. A
// channel or length out of range is fatal in the packet's constructor, not refused.
bool Adsp::Send(int channel, const void* data, uint32_t length) {
  AdspMetrics& metrics = GetAdspMetrics();
  lock_.lock();
  if (tx_queue_.full()) {
    metrics.tx_queue_full.Increment();
    const uint32_t tx = metrics.tx_count.value();
    const uint32_t rx = metrics.rx_count.value();
    const uint32_t tx_full = metrics.tx_queue_full.value();
    const bool peer_ready = IsPeerReady();
    lock_.unlock();
    RateLimitResult limit;
    if (tx_full_limiter_.RateLimit(limit)) {
      PW_LOG_WARN("Adsp: tx queue full tx=%zu rx=%zu tx_full=%zu adsp_rdy=%d %s",
                  static_cast<size_t>(tx), static_cast<size_t>(rx), static_cast<size_t>(tx_full),
                  peer_ready ? 1 : 0, limit.suffix);
    }
    return false;
  }
  tx_queue_.emplace_back(channel, data, length);
  metrics.tx_count.Increment();
  // With the peer's line still up after the last transfer the packet just waits: HandleComplete
  // arms it when that line falls.
  if (state_ == AdspState::kIdle && !IsPeerReady()) {
    TransferInit();
    NotifyReady();
    state_ = AdspState::kReady;
  }
  lock_.unlock();
  return true;
}

void Adsp::Stats() {
  size_t size;
  int pending;
  AdspState state;
  {
    std::lock_guard lock(lock_);
    size = tx_queue_.size();
    state = state_;
    pending = tx_in_flight_ != nullptr && state_ != AdspState::kIdle ? 1 : 0;
  }
  PW_LOG_INFO("ADSP Stats: tx_queue size=%d pending=%d state=%d", static_cast<int>(size), pending,
              static_cast<int>(state));
}

// Called with lock_ held. tx_in_flight_ points into the queue, so the front must stay there until
// Complete. The receive buffer is cleared because a send leaves it untouched: TransferDone then
// finds it empty, where a leftover packet would be delivered twice.
void Adsp::TransferInit() {
  tx_in_flight_ = tx_queue_.empty() ? nullptr : &tx_queue_.front();
  rx_buffer_.Clear();
  PrepareTransfer(tx_in_flight_, &rx_buffer_);
}

void Adsp::HandleReady() {
  PW_CHECK(pw::interrupt::InInterruptContext());
  std::lock_guard lock(lock_);
  transfer_start_ = NowTicks();
  switch (state_) {
    case AdspState::kIdle:
      TransferInit();
      NotifyReady();
      StartTransfer();
      state_ = AdspState::kTransferring;
      break;
    case AdspState::kReady:
      StartTransfer();
      state_ = AdspState::kTransferring;
      break;
    case AdspState::kTransferring:
      break;
  }
}

// A good transfer is already back in kIdle when the peer's line falls, so kTransferring here means
// that it failed or never finished.
void Adsp::HandleComplete() {
  PW_CHECK(pw::interrupt::InInterruptContext());
  std::lock_guard lock(lock_);
  switch (state_) {
    case AdspState::kTransferring:
      AbortTransfer();
      GetAdspMetrics().transfer_abort.Increment();
      // An unsent packet is still at the front and goes again. NotifyReady is skipped, as it would
      // take the wake locks twice for one release.
      if (!tx_queue_.empty()) {
        TransferInit();  // our line stays up
        state_ = AdspState::kReady;
      } else {
        NotifyComplete();
        state_ = AdspState::kIdle;
      }
      break;
    case AdspState::kIdle:
      if (!tx_queue_.empty()) {
        TransferInit();
        NotifyReady();
        state_ = AdspState::kReady;
      }
      break;
    case AdspState::kReady:
      break;
  }
}

void Adsp::TransferDone(pw::Status status) {
  AdspMetrics& metrics = GetAdspMetrics();
  std::lock_guard lock(lock_);
  const int64_t elapsed = NowTicks() - transfer_start_;
  // A tick is 1/32768 s, or 15625/512 us: 393 ticks give 11993 us.
  const uint64_t duration_us = static_cast<uint64_t>(elapsed) * 15625 / 512;
  // Recorded ahead of the timeout check, so a transfer that ends well but too late still shows up
  // here.
  if (status.ok() && duration_us > metrics.slowest_transfer_us.value()) {
    metrics.slowest_transfer_us.Set(
        static_cast<uint32_t>(std::min<uint64_t>(duration_us, UINT32_MAX)));
  }
  if (!status.ok() || state_ != AdspState::kTransferring || elapsed >= kTransferTimeoutTicks) {
    metrics.transfer_errors.Increment();
    PW_LOG_WARN("ADSP transfer failed, will be retried: status=%s, state=%d, duration=%lluus",
                status.str(), static_cast<int>(state_),
                static_cast<unsigned long long>(duration_us));
    return;
  }
  switch (packet_verify(rx_buffer_)) {
    case PacketVerifyResult::kEmpty:
      break;
    case PacketVerifyResult::kValid:
      if (rx_queue_.full()) {
        PW_LOG_WARN("ADSP receive queue is full");
        metrics.rx_queue_full.Increment();
        return;
      }
      rx_queue_.push_back(rx_buffer_);
      if (rx_queue_.size() > metrics.rx_q_watermark.value()) {
        metrics.rx_q_watermark.Set(static_cast<uint32_t>(rx_queue_.size()));
      }
      notification_.release();
      break;
    case PacketVerifyResult::kCorrupt:
      metrics.rx_packet_corrupt.Increment();
      PW_LOG_WARN("ADSP corrupt packet received");
      return;
    case PacketVerifyResult::kVersionMismatch:
      PW_LOG_WARN("ADSP packet version mismatch");
      return;
  }
  Complete();
}

void Adsp::Complete() {
  if (tx_in_flight_ != nullptr) {
    tx_queue_.pop_front();
    tx_in_flight_ = nullptr;
  }
  NotifyComplete();
  state_ = AdspState::kIdle;
}

void Adsp::DeliverReceived() {
  while (true) {
    Listener* listener;
    {
      std::lock_guard lock(lock_);
      if (rx_queue_.empty()) return;
      // Copied out so that the listener runs without lock_ and may itself call Send. The next
      // packet overwrites the copy, so a listener must not keep the payload pointer.
      g_delivery = rx_queue_.front();
      rx_queue_.pop_front();
      GetAdspMetrics().rx_count.Increment();
      // The mask keeps the index inside the table: channel 19 reads entry 3, and the next line
      // then discards it.
      listener = listeners_[g_delivery.channel & kMaxChannel];
      if (g_delivery.channel > kMaxChannel) listener = nullptr;
    }
    if (listener != nullptr) {
      listener->OnMessage(g_delivery.channel, g_delivery.payload, g_delivery.length);
    }
  }
}

AdspState Adsp::state() const {
  std::lock_guard lock(lock_);
  return state_;
}

size_t Adsp::tx_queue_size() const {
  std::lock_guard lock(lock_);
  return tx_queue_.size();
}

void Adsp::PrepareTransfer(const packet* tx, packet* rx) { device_->PrepareTransfer(tx, rx); }
void Adsp::StartTransfer() { device_->StartTransfer(); }
void Adsp::AbortTransfer() { device_->AbortTransfer(); }
// Takes the wake locks along with the line, so each call needs exactly one NotifyComplete to
// balance it.
void Adsp::NotifyReady() {
  device_->NotifyReady();
  device_->WakelockAcquire();
}
void Adsp::NotifyComplete() {
  device_->NotifyComplete();
  device_->WakelockRelease();
}
bool Adsp::IsPeerReady() { return device_->IsPeerReady(); }
void Adsp::WakelockAcquire() { device_->WakelockAcquire(); }
void Adsp::WakelockRelease() { device_->WakelockRelease(); }

// Levels below 1 are dropped, those above 7 logged as 7. The text is an argument, not the format,
// so a % in it prints as it stands.
void adsp_logcat(int level, const char* text) {
  if (level < 1) return;
  if (level > 7) level = 7;
  PW_LOG(level, PW_LOG_MODULE_NAME, PW_LOG_FLAGS, "%s", text);
}

}  // namespace vek::hardware::adsp
