/*
 * Runs a real LLC against a scripted peer, one full-duplex transaction at a time, with no hardware
 * or threads. The LLC's outside calls land in static function tables that cast the handle back to
 * the fixture or endpoint and record the call. Tests build peer frames and pass them through
 * Exchange, either directly with chosen sequence numbers or through Send, which numbers them
 * itself. Connect has to come before Send, because it sets both sequence counters.
 */
#pragma once

// An LLC driven frame by frame: the test plays the peer and the MAC. Frames
// are checked with zlib's crc32, folded to 16 bits.

#include <zlib.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "krm/llc/llc.h"
#include "llc_config.h"

namespace krm::test {

inline uint16_t ZlibCheck(const void* data, uint32_t size) {
  return krm_llc_FoldCrc32(
      static_cast<uint32_t>(crc32(0L, static_cast<const Bytef*>(data), static_cast<uInt>(size))));
}

using Bytes = std::vector<uint8_t>;

// A channel endpoint that records what the LLC asks of it.
struct FakeEndpoint {
  std::deque<Bytes> tx;  // datagrams to hand out, one per DATA frame
  std::vector<Bytes> rx;
  std::vector<bool> statuses;
  int callbacks = 0;
  uint8_t rx_status = 1;
  uint8_t rx_result = krm_llc_kRxAccepted;

  static const krm_llc_ChannelFunctions kFunctions;
  // The handle is a raw pointer to this object, so the endpoint must stay in place for as long as
  // the LLC may call it.
  krm_llc_Channel channel() { return {&kFunctions, this}; }
};

// The entries are positional and must keep the order of the fields in krm_llc_ChannelFunctions.
inline const krm_llc_ChannelFunctions FakeEndpoint::kFunctions = {
    [](void* h, uint8_t* buffer, uint32_t* size, uint8_t* more) {
      auto* e = static_cast<FakeEndpoint*>(h);
      *size = 0;
      *more = 0;
      if (e->tx.empty()) return true;
      std::memcpy(buffer, e->tx.front().data(), e->tx.front().size());
      *size = static_cast<uint32_t>(e->tx.front().size());
      // Popping first makes `more` describe what is left: with two datagrams queued, the first
      // call reports 1 and the second 0.
      e->tx.pop_front();
      *more = e->tx.empty() ? 0 : 1;
      return true;
    },
    [](void* h, const uint8_t* data, uint32_t size) {
      auto* e = static_cast<FakeEndpoint*>(h);
      // Recorded whatever rx_result says, so a datagram answered with a close still shows up in
      // rx.
      e->rx.emplace_back(data, data + size);
      return e->rx_result;
    },
    [](void* h, bool open) { static_cast<FakeEndpoint*>(h)->statuses.push_back(open); },
    [](void* h) { ++static_cast<FakeEndpoint*>(h)->callbacks; },
    [](void* h) { return static_cast<FakeEndpoint*>(h)->rx_status; },
};

// A frame as the peer sends it.
struct PeerFrame {
  krm_llc_Frame frame{};

  // `length` goes into the header independently of payload.size(), so an EMPTY can state length 1
  // with no payload. The frame has no valid check until Seal.
  static PeerFrame Make(uint8_t header, uint8_t channel, const Bytes& payload, uint32_t length) {
    PeerFrame f;
    krm_llc_Frame_Start(f.frame, header, channel, length);
    if (!payload.empty()) std::memcpy(f.frame.payload, payload.data(), payload.size());
    return f;
  }
  // Call this after the last change to the frame, since the check covers header and payload; tests
  // spoil a frame by editing it afterwards.
  PeerFrame& Seal(uint8_t tx, uint8_t ack) {
    krm_llc_Frame_Seal(frame, tx, ack, &ZlibCheck);
    return *this;
  }
};

class LlcFixture : public ::testing::Test {
 protected:
  LlcFixture() {
    ConfigureLlc(
        config_, buffers_, &ZlibCheck,
        [](void* ctx, krm_llc_ClientEvent event) {
          static_cast<LlcFixture*>(ctx)->events_.push_back(event);
          return true;
        },
        this);
    krm_llc_Llc_Init(&llc_, &config_, {&kPm, this}, {&kProxy, this}, {&kMac, this});
  }

  // One transaction: returns the frame the LLC sent and gives it `in`.
  krm_llc_Frame Exchange(const krm_llc_Frame& in) {
    uint8_t* tx = nullptr;
    uint8_t* rx = nullptr;
    krm_llc_Llc_PrepareBuffers(&llc_, &tx, &rx);
    EXPECT_EQ(rx, buffers_.rx_frame);
    krm_llc_Frame out;
    // The outgoing frame is taken before `in` is processed, so it can't be a reply to `in`; the
    // reaction shows in a later exchange.
    std::memcpy(&out, tx, sizeof(out));
    std::memcpy(rx, &in, sizeof(in));
    krm_llc_Llc_ProcessRxData(&llc_, rx);
    return out;
  }
  krm_llc_Frame Exchange(const PeerFrame& in) { return Exchange(in.frame); }

  // The peer's side of a sequenced conversation: frames numbered in order,
  // each acknowledging what the LLC sent so far.
  krm_llc_Frame Send(uint8_t type_and_flags, uint8_t channel = 0, const Bytes& payload = {},
                     uint32_t length = 1) {
    PeerFrame f = PeerFrame::Make(type_and_flags, channel, payload, length);
    f.Seal(peer_tx_, peer_expects_);
    // Sequence numbers are two bits wide, so 3 is followed by 0.
    peer_tx_ = (peer_tx_ + 1) & 3;
    krm_llc_Frame out = Exchange(f);
    // Only an intact frame with the expected number advances the acknowledgement; a retransmitted
    // older frame leaves it alone.
    if (krm_llc_Frame_CheckOk(out, &ZlibCheck) && krm_llc_Frame_TxSequence(out) == peer_expects_) {
      peer_expects_ = (peer_expects_ + 1) & 3;
    }
    return out;
  }
  krm_llc_Frame SendEmpty() { return Send(krm_llc_FrameType_Empty | krm_llc_kHeaderAck); }
  krm_llc_Frame SendStatus(const krm_llc_Status& status) {
    return Send(krm_llc_FrameType_Status | krm_llc_kHeaderAck, 0,
                Bytes(status.bits, status.bits + krm_llc_kStatusSize), krm_llc_kStatusSize);
  }
  krm_llc_Frame SendData(uint8_t channel, const Bytes& payload) {
    return Send(krm_llc_FrameType_Data | krm_llc_kHeaderAck, channel, payload,
                static_cast<uint32_t>(payload.size()));
  }

  // The INIT exchange with sequence numbering: both INITs cross, then the
  // LLC's STATUS comes.
  void Connect() {
    // Goes through Exchange because an INIT restarts numbering at 0. The FromMcu bit offers
    // sequence numbering, and the payload byte is the version.
    krm_llc_Frame first = Exchange(
        PeerFrame::Make(krm_llc_FrameType_Init | krm_llc_kHeaderFromMcu | krm_llc_kHeaderAck, 0,
                        {1}, 1)
            .Seal(0, 0));
    ASSERT_EQ(krm_llc_Frame_Type(first), krm_llc_FrameType_Init);
    // Each side's INIT used number 0, so 1 comes next both ways, even when a test connects a
    // second time.
    peer_tx_ = 1;
    peer_expects_ = 1;
  }

  static uint8_t Type(const krm_llc_Frame& f) { return krm_llc_Frame_Type(f); }
  static Bytes Payload(const krm_llc_Frame& f) {
    return Bytes(f.payload, f.payload + krm_llc_Frame_Length(f));
  }
  // The type isn't checked here, so callers assert that the frame is a STATUS first.
  static krm_llc_Status StatusOf(const krm_llc_Frame& f) {
    krm_llc_Status s;
    std::memcpy(s.bits, f.payload, sizeof(s.bits));
    return s;
  }
  size_t CountEvents(krm_llc_ClientEvent e) const {
    size_t n = 0;
    for (auto x : events_) n += x == e;
    return n;
  }

  static const krm_mac_PmFunctions kPm;
  static const krm_llc_ProxyFunctions kProxy;
  static const krm_mac_ResponderFunctions kMac;

  LlcBuffers buffers_;
  krm_llc_Config config_;
  krm_llc_Llc llc_;
  // Accumulates from construction, so counts include the events of Connect unless a test clears
  // it.
  std::vector<krm_llc_ClientEvent> events_;
  int mac_wakes_ = 0;
  int proxy_wakes_ = 0;
  // Null until the LLC registers a callback; tests then call it by hand to report the MAC idle or
  // busy.
  krm_mac_IdleCallback mac_idle_callback_ = nullptr;
  void* mac_idle_context_ = nullptr;
  uint8_t peer_tx_ = 0;
  uint8_t peer_expects_ = 0;
};

inline const krm_mac_PmFunctions LlcFixture::kPm = {
    [](void*) { return true; },
    [](void* h, krm_mac_IdleCallback cb, void* ctx) {
      static_cast<LlcFixture*>(h)->mac_idle_callback_ = cb;
      static_cast<LlcFixture*>(h)->mac_idle_context_ = ctx;
    },
};
inline const krm_llc_ProxyFunctions LlcFixture::kProxy = {
    [](void* h) { ++static_cast<LlcFixture*>(h)->proxy_wakes_; },
};
// A wake is only counted and starts no transaction; the test must call Exchange itself.
inline const krm_mac_ResponderFunctions LlcFixture::kMac = {
    [](void* h) { ++static_cast<LlcFixture*>(h)->mac_wakes_; },
};

}  // namespace krm::test
