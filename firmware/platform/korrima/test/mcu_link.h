#pragma once

// The MCU's end of the link as the link service assembles it (transport and
// signals on the simulated MCU, MAC, LLC, callback proxy and the 36
// streaming channels, on a MAC thread and a callback thread), with a small
// message client per channel that frames messages as the channel adapter
// does: a length byte (1-255) and the payload. For tests.

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "hardware/ambiq/apollo5/gpio.h"
#include "hardware/ambiq/apollo5/korrima_spi_transport.h"
#include "hardware/ambiq/apollo5/pad_config.h"
#include "krm/llc/llc.h"
#include "krm/mac/responder.h"
#include "krm/platform/vek.h"
#include "krm/streaming/streaming_channel.h"
#include "llc_config.h"
#include "vek/mf_services/ap/message_service_channels.h"

namespace krm::test {

// The test's pads and their configurations.
inline constexpr uint32_t kMcuToSocWakePad = 104;
inline constexpr uint32_t kSocToMcuIntPad = 96;
inline constexpr am_hal_gpio_pincfg_t kMcuToSocWakeConfig =
    vek::hardware::ambiq::apollo5::pad::Output(true);
inline constexpr am_hal_gpio_pincfg_t kSocToMcuIntConfig =
    vek::hardware::ambiq::apollo5::pad::Input(true);

using Message = std::vector<uint8_t>;

// Prepares the simulated MCU: power-on, the steady clock and timers, the
// GPIO interrupt vectors.
void ResetSimulatedMcu();

// The message framing on one streaming channel.
class MessageClient {
 public:
  void Attach(krm_StreamingChannel* channel, std::mutex* mutex, std::condition_variable* changed);
  void Open();
  // Queues a message of 1-255 bytes.
  void Send(const Message& message);
  // After the message being read, reads nothing more (its channel's
  // receive queue fills) until resumed.
  void PauseReading();
  void ResumeReading();

  bool open() const { return open_; }
  std::deque<Message>& received() { return received_; }
  size_t pending_sends() const { return to_send_.size() + in_flight_; }
  int opens() const { return opens_; }
  int closes() const { return closes_; }

 private:
  static const krm_StreamingChannel_ClientFunctions kFunctions;
  void StartWrite();  // lock held
  void ReadHeader();

  krm_StreamingChannel* channel_ = nullptr;
  std::mutex* mutex_ = nullptr;
  std::condition_variable* changed_ = nullptr;
  bool open_ = false;
  int opens_ = 0;
  int closes_ = 0;
  uint8_t header_ = 0;
  uint8_t payload_[255];
  bool reading_payload_ = false;
  bool paused_ = false;
  bool read_waits_ = false;  // paused after a message: no read started
  std::deque<Message> received_;
  std::deque<Message> to_send_;
  size_t in_flight_ = 0;  // messages in the write in flight
  std::vector<uint8_t> write_buffer_;
  bool writing_ = false;
};

class McuLink {
 public:
  McuLink();
  ~McuLink();

  // Enables the signals, the MAC and the LLC, starts the two threads and
  // opens every channel.
  void Start();
  void Stop();

  MessageClient& client(uint8_t channel) { return clients_[channel]; }
  krm_StreamingChannel& channel(uint8_t channel) { return channels_[channel]; }
  std::mutex& mutex() { return mutex_; }
  std::condition_variable& changed() { return changed_; }
  // Counts of the LLC's events and of the MAC's callback opcodes.
  uint32_t llc_events(krm_llc_ClientEvent event) const { return llc_events_[event].load(); }
  uint32_t mac_events(krm_mac_Responder_CallbackOpcode op) const { return mac_events_[op].load(); }
  // Holds the callback thread (after the callbacks it is running) until
  // released: channel closes, opens and completions then wait, as they do
  // while that thread is kept from running.
  void HoldCallbacks();
  void ReleaseCallbacks();
  krm::mac::Responder& mac() { return mac_; }
  krm_llc_Llc& llc() { return llc_; }
  vek::hardware::ambiq::apollo5::KorrimaSpiTransportFullDuplex& transport() { return transport_; }

 private:
  vek::hardware::ambiq::apollo5::DigitalInInterrupt initiator_line_{kSocToMcuIntPad,
                                                                    kSocToMcuIntConfig};
  vek::hardware::ambiq::apollo5::DigitalOut responder_line_{kMcuToSocWakePad, kMcuToSocWakeConfig};
  krm::platform::vek::SignalIn signal_in_{initiator_line_};
  krm::platform::vek::SignalOut signal_out_{responder_line_};
  krm::platform::vek::Timer timer_;
  vek::hardware::ambiq::apollo5::KorrimaSpiTransportFullDuplex transport_{1, 2, {}};

  LlcBuffers buffers_;
  krm_llc_Config config_;
  krm_llc_Llc llc_;
  krm_mac_Client mac_client_;
  krm::mac::Responder mac_;
  krm::llc::Proxy proxy_;

  std::array<pw::sync::Mutex, vek::mf_services::ap::kNumberChannels> channel_mutexes_;
  std::array<krm_StreamingChannel_Config, vek::mf_services::ap::kNumberChannels> channel_configs_;
  std::array<krm_StreamingChannel, vek::mf_services::ap::kNumberChannels> channels_;
  std::vector<uint8_t> rx_storage_;
  std::array<MessageClient, vek::mf_services::ap::kNumberChannels> clients_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<bool> stop_{false};
  std::mutex gate_mutex_;
  std::condition_variable gate_changed_;
  bool callbacks_held_ = false;
  bool executing_callbacks_ = false;
  std::thread mac_thread_;
  std::thread proxy_thread_;
  std::array<std::atomic<uint32_t>, 13> llc_events_{};
  std::array<std::atomic<uint32_t>, 12> mac_events_{};
};

}  // namespace krm::test
