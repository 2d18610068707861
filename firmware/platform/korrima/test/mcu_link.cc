/*
 * Runs the MCU side of the link for tests: a stack of signals, transport, MAC, LLC and channels,
 * driven by a MAC thread and a callback thread. Incoming bytes go through a MessageClient as a
 * one-byte length read, then a payload read, into received_; outgoing messages queue in to_send_
 * and leave in batches, one write at a time. One mutex and condition variable, shared by all
 * clients, let a test wait for their progress, while a separate gate can hold the callback thread.
 * ResetSimulatedMcu comes before Start, and after Stop a link cannot be started again, as stop_
 * stays set.
 */
#include "mcu_link.h"

#include <cstring>

#include "am_sim/sim.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hostsim/interrupts.h"
#include "krm/platform/frame_check.h"
#include "pw_assert/check.h"

extern "C" void am_gpio_interrupt(void);

namespace krm::test {

using vek::mf_services::ap::kMessageServiceChannels;
using vek::mf_services::ap::kNumberChannels;

void ResetSimulatedMcu() {
  using namespace vek::hardware::ambiq::apollo5;
  am_sim::PowerOnReset();
  SteadyClockInternal::ResetForTest();
  SteadyTimerCallbackStimer::ResetForTest();
  SteadyClockInternal::Enable(ClockSource::kXtal32kHz);
  SteadyTimerCallbackStimer::Enable(ClockSource::kXtal32kHz);
  for (uint32_t g = 0; g < AM_HAL_GPIO_IRQ_COUNT; ++g) {
    hostsim::SetIrqHandler(static_cast<int>(AM_HAL_GPIO_IRQ_BASE + g), &am_gpio_interrupt);
  }
  // Last, so that every GPIO vector has its handler before an interrupt can be taken.
  DigitalInterruptController::EnableInterrupts();
}

// --- MessageClient ------------------------------------------------------------------

const krm_StreamingChannel_ClientFunctions MessageClient::kFunctions = {
    [](void* h, bool open) {
      auto* self = static_cast<MessageClient*>(h);
      if (!open) {
        {
          std::lock_guard lock(*self->mutex_);
          self->open_ = false;
          ++self->closes_;
          self->reading_payload_ = false;
        }
        self->changed_->notify_all();
        self->Open();  // a closed channel opens again at once
        return;
      }
      {
        std::lock_guard lock(*self->mutex_);
        self->open_ = true;
        ++self->opens_;
        // A close may cut a message in half; the first byte of the new stream is a length again.
        self->reading_payload_ = false;
        self->StartWrite();
      }
      self->changed_->notify_all();
      self->ReadHeader();
    },
    [](void* h, bool success, uint8_t* buffer, uint32_t size) {
      auto* self = static_cast<MessageClient*>(h);
      if (!success) return;
      if (!self->reading_payload_) {
        PW_CHECK_UINT_NE(self->header_, 0);
        self->reading_payload_ = true;
        // For a message of 3 bytes header_ is 3 and exactly 3 are read. payload_ holds 255, the
        // most that one length byte can state.
        krm_StreamingChannel_Read(self->channel_, self->payload_, self->header_);
        return;
      }
      bool paused;
      {
        std::lock_guard lock(*self->mutex_);
        self->received_.emplace_back(buffer, buffer + size);
        paused = self->paused_;
        self->read_waits_ = paused;
      }
      self->changed_->notify_all();
      if (!paused) self->ReadHeader();
    },
    [](void* h, bool success, const uint8_t*, uint32_t) {
      auto* self = static_cast<MessageClient*>(h);
      {
        std::lock_guard lock(*self->mutex_);
        self->writing_ = false;
        // Sent messages leave the queue only now. After a failed write they stay at its front and
        // go out again with the next write.
        if (success) {
          for (size_t i = 0; i < self->in_flight_; ++i) self->to_send_.pop_front();
        }
        self->in_flight_ = 0;
        self->StartWrite();
      }
      self->changed_->notify_all();
    },
};

void MessageClient::Attach(krm_StreamingChannel* channel, std::mutex* mutex,
                           std::condition_variable* changed) {
  channel_ = channel;
  mutex_ = mutex;
  changed_ = changed;
}

void MessageClient::Open() { krm_StreamingChannel_Open(channel_, {&kFunctions, this}); }

void MessageClient::PauseReading() {
  std::lock_guard lock(*mutex_);
  paused_ = true;
}

void MessageClient::ResumeReading() {
  bool waits;
  {
    std::lock_guard lock(*mutex_);
    paused_ = false;
    // Taken and cleared under the lock so that one read is started, not two. It is false if the
    // pause ended before the current message did; the read callback then carries on by itself.
    waits = read_waits_;
    read_waits_ = false;
  }
  if (waits) ReadHeader();
}

void MessageClient::ReadHeader() {
  reading_payload_ = false;
  krm_StreamingChannel_Read(channel_, &header_, 1);
}

void MessageClient::Send(const Message& message) {
  std::lock_guard lock(*mutex_);
  to_send_.push_back(message);
  StartWrite();
}

void MessageClient::StartWrite() {
  if (!open_ || writing_ || to_send_.empty()) return;
  write_buffer_.clear();
  size_t count = 0;
  for (const Message& m : to_send_) {
    // Only whole messages go into a write, each with its length byte: messages of 3 and 255 bytes
    // take 4 + 256 = 260. Whatever doesn't fit waits for the next write.
    if (write_buffer_.size() + m.size() + 1 > krm_llc_kMaxPayload) break;
    write_buffer_.push_back(static_cast<uint8_t>(m.size()));
    write_buffer_.insert(write_buffer_.end(), m.begin(), m.end());
    ++count;
  }
  writing_ = true;
  in_flight_ = count;
  // Called with the lock held, and the write callback takes the same lock, so it must not run
  // inside this call. If the write is refused, the messages are still in to_send_ for the next
  // attempt.
  if (!krm_StreamingChannel_Write(channel_, write_buffer_.data(),
                                  static_cast<uint32_t>(write_buffer_.size()))) {
    writing_ = false;
    in_flight_ = 0;
  }
}

// --- McuLink -------------------------------------------------------------------------

McuLink::McuLink()
    : mac_client_(krm::llc::MacClient(llc_)),
      mac_(
          transport_.transport(), signal_out_.signal(), signal_in_.signal(), mac_client_,
          [](void* ctx, krm_mac_Responder_CallbackOpcode op, krm_mac_Responder_State, unsigned) {
            ++static_cast<McuLink*>(ctx)->mac_events_[op];
          },
          this, timer_.timer(), 16384, 16384, 16384) {
  ConfigureLlc(
      config_, buffers_, &krm::platform::vek::FrameCheck,
      [](void* ctx, krm_llc_ClientEvent event) {
        if (event < 13) ++static_cast<McuLink*>(ctx)->llc_events_[event];
        return true;
      },
      this);

  size_t total = 0;
  for (const auto& service : kMessageServiceChannels) {
    total += size_t{service.receive_queue_bytes} * service.channel_count;
  }
  // Sized once before any pointer into it is handed out; a later resize could move the storage
  // under the channels.
  rx_storage_.resize(total);
  size_t offset = 0;
  for (const auto& service : kMessageServiceChannels) {
    for (uint8_t i = 0; i < service.channel_count; ++i) {
      const uint8_t c = static_cast<uint8_t>(service.first_channel + i);
      channel_configs_[c] = {c,
                             service.priority,
                             rx_storage_.data() + offset,
                             service.receive_queue_bytes,
                             krm::llc::Interface(llc_),
                             &channel_mutexes_[c],
                             nullptr,
                             nullptr};
      offset += service.receive_queue_bytes;
      krm_StreamingChannel_Init(&channels_[c], &channel_configs_[c]);
      clients_[c].Attach(&channels_[c], &mutex_, &changed_);
    }
  }
}

McuLink::~McuLink() { Stop(); }

void McuLink::Start() {
  transport_.Enable();
  signal_out_.Enable();
  signal_in_.Enable();
  mac_.Enable();
  proxy_.Enable(llc_);
  krm_llc_Llc_Init(&llc_, &config_, mac_.pm_interface(), proxy_.interface(), mac_.mac_interface());
  proxy_thread_ = std::thread([this] {
    while (!stop_) {
      {
        std::unique_lock lock(gate_mutex_);
        gate_changed_.wait(lock, [&] { return !callbacks_held_ || stop_; });
        executing_callbacks_ = true;
      }
      krm_llc_Llc_ExecuteCallbacks(&llc_);
      {
        std::lock_guard lock(gate_mutex_);
        executing_callbacks_ = false;
      }
      gate_changed_.notify_all();
      proxy_.notification().acquire();
    }
  });
  for (auto& client : clients_) client.Open();
  mac_thread_ = std::thread([this] {
    while (!stop_) krm_mac_Responder_ProcessAllEventsAndWaitForNextEvent(mac_.record());
  });
}

void McuLink::HoldCallbacks() {
  std::unique_lock lock(gate_mutex_);
  callbacks_held_ = true;
  // Must not be reached from a callback: it would wait for its own thread to finish the batch.
  gate_changed_.wait(lock, [&] { return !executing_callbacks_; });
}

void McuLink::ReleaseCallbacks() {
  {
    std::lock_guard lock(gate_mutex_);
    callbacks_held_ = false;
  }
  gate_changed_.notify_all();
}

void McuLink::Stop() {
  if (stop_.exchange(true)) return;
  {
    // Without taking the lock, the notify could fall between the thread's check of stop_ and its
    // sleep, and be lost.
    std::lock_guard lock(gate_mutex_);  // a held callback thread sees the stop
  }
  gate_changed_.notify_all();
  // Each thread may be asleep in its own wait, so both are woken before the joins.
  mac_.Wake();
  proxy_.notification().release();
  if (mac_thread_.joinable()) mac_thread_.join();
  if (proxy_thread_.joinable()) proxy_thread_.join();
}

}  // namespace krm::test
