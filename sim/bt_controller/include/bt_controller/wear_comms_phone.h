#pragma once

// The companion phone's end of the wear-comms socket: it answers the
// watch's handshake challenge and echoes the requests sent to its echo
// endpoint. It works on whole SDUs, which the controller's L2CAP peer on
// the socket's channel carries (Serve takes what the peer received and
// sends the answers back through it).
//
// A frame is a big-endian u16 total length, a u16 reserved 0, then one
// WearCommsMessage of wcomms.proto. The phone answers:
// - a handshake whose data is its configured challenge (any data when none
//   is configured) with a handshake holding its reply; other challenges get
//   no answer;
// - a request to its echo endpoint with a response of the same request id
//   and payload.
// Everything else is counted only; frames it cannot read are counted and
// dropped.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "bt_controller/controller.h"

namespace bt_sim {

class WearCommsPhone {
 public:
  struct Config {
    Bytes challenge;  // the challenge the phone knows; empty: any
    Bytes reply;      // its answer to it
    uint32_t echo_endpoint = 8;
  };

  struct Counts {
    uint32_t handshakes_answered = 0;
    uint32_t challenges_refused = 0;
    uint32_t requests_echoed = 0;
    uint32_t requests_elsewhere = 0;  // to another endpoint than the echo one
    uint32_t other_messages = 0;
    uint32_t unreadable = 0;
  };

  explicit WearCommsPhone(Config config) : config_(std::move(config)) {}

  // The phone's answers (whole frames) to one frame from the watch.
  std::vector<Bytes> OnFrame(const Bytes& frame);
  // Answers every SDU the controller's peer `peer_cid` has received since
  // the last call; the number of SDUs taken.
  size_t Serve(Controller& controller, uint16_t peer_cid);

  const Counts& counts() const { return counts_; }
  const Config& config() const { return config_; }

 private:
  Config config_;
  Counts counts_;
};

}  // namespace bt_sim
