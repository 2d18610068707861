#pragma once

// The application processor's end of the Korrima link: the SPI initiator of
// the MAC handshake and the peer of the MCU's logical-link layer, with the
// 36 channels as streams of messages of 1 to 255 bytes (each one length byte
// and the payload on the wire). Programs reach the channels through the
// nodes (pellak/channel_nodes.h); tests may also use the channel calls here.
//
// One thread runs the transactions: it starts one when this end has a frame
// to send or the MCU raises its signal, and waits for the MCU's signal on
// the virtual clock (hostsim), so its time-outs pass only when time does.
//
// Faults can be injected per transaction: frames corrupted on the wire or
// lost in either direction, or a transaction abandoned before its transfer.
//
// Flow control towards the MCU: a channel's receive-full bit reaches this
// end one transaction after the DATA frame that filled the channel at the
// earliest, and later when frames from the MCU are lost or sent again (a
// frame sent again shows the older receive state of when it was built). This
// end therefore puts new DATA in a frame only when the MCU's frames of the
// two transactions before arrived intact and in sequence: the MCU is then
// sending new frames, its newest receive state has been seen, and at most
// the one frame already on its way arrives after a channel became full
// (which the MCU keeps room for).

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "krm/llc/frame.h"
#include "pellak/initiator_port.h"
#include "vek/mf_services/ap/message_service_channels.h"

namespace pellak {

using Bytes = std::vector<uint8_t>;

inline constexpr size_t kChannels = vek::mf_services::ap::kNumberChannels;

struct FaultPlan {
  double corrupt_to_mcu = 0;    // a frame sent to the MCU has a bit flipped on the wire
  double corrupt_from_mcu = 0;  // a frame from the MCU has a bit flipped on the wire
  double drop_from_mcu = 0;     // a frame from the MCU never reaches this end
  double drop_to_mcu = 0;       // a frame to the MCU never reaches it (its receive fails)
  double abandon = 0;           // a transaction ends before its transfer
  uint32_t seed = 1;
};

struct LinkStats {
  uint64_t transactions = 0;
  uint64_t failed_transactions = 0;  // abandoned or timed out
  uint64_t frames_sent[5] = {};      // by type (1 EMPTY, 2 DATA, 3 INIT, 4 STATUS)
  uint64_t frames_received[5] = {};
  uint64_t invalid_received = 0;  // bad check, type or length
  uint64_t sequence_mismatches = 0;
  uint64_t retransmissions = 0;
  uint64_t reinitialisations = 0;
  uint64_t corrupted_to_mcu = 0;
  uint64_t corrupted_from_mcu = 0;
  uint64_t dropped_from_mcu = 0;
  uint64_t dropped_to_mcu = 0;
  uint64_t closes_answered = 0;  // the MCU closed a channel and this end answered
  uint64_t mcu_full = 0;         // the MCU announced a channel full
  uint64_t abandoned = 0;
  uint64_t messages_sent = 0;
  uint64_t messages_received = 0;
};

class LinkDriver {
 public:
  struct Options {
    FaultPlan faults;
    // Every transaction's frames as they crossed the wire (after faults).
    std::function<void(const krm_llc_Frame& to_mcu, const krm_llc_Frame& from_mcu)> capture;
    // Time-outs of the handshake, in virtual steady-clock ticks.
    uint64_t timeout_ticks = 16384;
    // Bytes of received messages a channel holds before it tells the MCU
    // it is full.
    uint32_t receive_capacity = 8192;
    // Bytes of messages a channel holds for the MCU (in their wire form)
    // before it refuses more: what the MCU does not take yet waits with the
    // program that writes it.
    uint32_t send_capacity = 8192;
  };

  LinkDriver(InitiatorPort& port, Options options);
  ~LinkDriver();
  LinkDriver(const LinkDriver&) = delete;
  LinkDriver& operator=(const LinkDriver&) = delete;

  void Start();
  void Stop();

  // This end opens or closes a channel (a program opened or closed its node).
  void OpenChannel(uint8_t channel);
  void CloseChannel(uint8_t channel);
  // Both ends have the channel open.
  bool IsConnected(uint8_t channel);

  // Queues one message of 1-255 bytes; false for another size, an unknown
  // channel, a channel this end has not opened or one without send room.
  bool Send(uint8_t channel, const uint8_t* data, size_t size);
  // The channel takes another message. Once it has said no, its listener is
  // told when room comes.
  bool HasSendRoom(uint8_t channel);
  bool Send(uint8_t channel, const Bytes& message) {
    return Send(channel, message.data(), message.size());
  }
  // The next received message of the channel, if any.
  std::optional<Bytes> Receive(uint8_t channel);

  // Called on the link's thread, without the link's lock, when a channel has
  // a message or changes state.
  void SetChannelListener(std::function<void(uint8_t channel)> listener);

  // Waits (in real time, at most `limit`) until `condition` holds; it is
  // checked whenever the link changes. For tests.
  bool WaitFor(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(60));

  LinkStats stats();
  void SetFaults(const FaultPlan& faults);

 private:
  struct Channel;
  class Peer;

  void Run();
  bool HasWork();
  // Waits until `condition` holds, the link stops or the time-out passes on
  // the virtual clock; returns the condition.
  bool WaitResponder(std::unique_lock<std::mutex>& lock, const std::function<bool()>& condition);
  // Under the lock: counts a change and wakes every waiter.
  void NotifyChanged();

  InitiatorPort& port_;
  Options options_;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t changes_ = 0;
  std::unique_ptr<Peer> peer_;
  bool responder_active_ = false;
  uint64_t responder_falls_ = 0;
  bool stop_ = false;
  bool running_ = false;
  std::thread thread_;
  std::mt19937 random_;
  std::function<void(uint8_t)> listener_;
  LinkStats stats_;
  int alarm_ = -1;
  bool alarm_fired_ = false;
};

}  // namespace pellak
