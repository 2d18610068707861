#pragma once

// A link layer double for the channel adapter: it plays the LLC towards the
// streaming channels (registration, data and callback notifications) and
// lets a test act as the peer - open and close channels, deliver
// datagrams, collect what the channels write - and run the channel
// callbacks on the test's thread, as the link's callback thread would.

#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "krm/llc/llc.h"
#include "vek/mf_services/ap/message_service_channels.h"

namespace vek::mf_services::ap::test {

using Bytes = std::vector<uint8_t>;

class FakeLlc {
 public:
  struct Endpoint {
    krm_llc_Channel channel{};
    bool registered = false;
    int adds = 0;
    bool remove_requested = false;
    bool tx_pending = false;
  };

  krm_llc_Llc_Interface interface() { return {&kFunctions, reinterpret_cast<krm_llc_Llc*>(this)}; }
  Endpoint& endpoint(uint8_t channel) { return endpoints_[channel]; }

  // The channel is open at both ends.
  void Open(uint8_t channel) {
    Call(channel).functions->handle_connection_status(Call(channel).handle, true);
    RunCallbacks();
  }
  // The channel closes (the peer closed it, or a removal completes).
  void Close(uint8_t channel) {
    Endpoint& e = endpoints_[channel];
    e.registered = false;
    e.remove_requested = false;
    e.channel.functions->handle_connection_status(e.channel.handle, false);
    RunCallbacks();
  }
  // Completes a removal the channel asked for; false when none was asked.
  bool CompleteRemoval(uint8_t channel) {
    if (!endpoints_[channel].remove_requested) return false;
    Close(channel);
    return true;
  }
  // One datagram from the peer; a channel whose queue overflows is closed.
  void Deliver(uint8_t channel, const Bytes& datagram) {
    const uint8_t result = Call(channel).functions->process_rx_datagram(
        Call(channel).handle, datagram.data(), static_cast<uint32_t>(datagram.size()));
    RunCallbacks();
    if (result == krm_llc_kRxClose) Close(channel);
  }
  // Every datagram the channel hands over, letting its writes complete.
  std::vector<Bytes> TakeWrites(uint8_t channel) {
    std::vector<Bytes> out;
    RunCallbacks();
    while (endpoints_[channel].tx_pending) {
      uint8_t buffer[krm_llc_kMaxPayload];
      uint32_t size = 0;
      uint8_t more = 0;
      Call(channel).functions->get_tx_datagram(Call(channel).handle, buffer, &size, &more);
      endpoints_[channel].tx_pending = more != 0;
      if (size > 0) out.emplace_back(buffer, buffer + size);
      RunCallbacks();
    }
    return out;
  }
  void RunCallbacks() {
    while (!callbacks_.empty()) {
      const uint8_t channel = *callbacks_.begin();
      callbacks_.erase(callbacks_.begin());
      Call(channel).functions->execute_callbacks(Call(channel).handle);
    }
  }

 private:
  static FakeLlc* Self(krm_llc_Llc* llc) { return reinterpret_cast<FakeLlc*>(llc); }
  const krm_llc_Channel& Call(uint8_t channel) { return endpoints_[channel].channel; }

  static const krm_llc_LlcFunctions kFunctions;

  std::array<Endpoint, kNumberChannels> endpoints_{};
  std::set<uint8_t> callbacks_;
};

inline const krm_llc_LlcFunctions FakeLlc::kFunctions = {
    [](krm_llc_Llc* llc, krm_llc_Channel channel, uint8_t number, uint8_t) {
      Endpoint& e = Self(llc)->endpoints_[number];
      e.channel = channel;
      e.registered = true;
      ++e.adds;
      return true;
    },
    [](krm_llc_Llc* llc, uint8_t number) { Self(llc)->endpoints_[number].remove_requested = true; },
    [](krm_llc_Llc* llc, uint8_t number) { Self(llc)->endpoints_[number].tx_pending = true; },
    [](krm_llc_Llc*, uint8_t) {},
    [](krm_llc_Llc* llc, uint8_t number, krm_llc_Channel) { Self(llc)->callbacks_.insert(number); },
};

}  // namespace vek::mf_services::ap::test
