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
//   and payload;
// - a request to its location endpoint (when one is configured): a start or
//   stop of a GNSS stream (offload_location.proto), answered with a message
//   to the watch's location endpoint that acknowledges it with status 1.
//   While the watch's location stream is started, Tick gives one location
//   of the configured position each second, and while another stream is
//   started one C/N0 value.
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
    // The phone's location endpoint (0: none) and the watch's, which its
    // answers and fixes go to.
    uint32_t location_endpoint = 0;
    uint32_t watch_location_endpoint = 131;
    int32_t latitude_e7 = 0;
    int32_t longitude_e7 = 0;
  };

  struct Counts {
    uint32_t handshakes_answered = 0;
    uint32_t challenges_refused = 0;
    uint32_t requests_echoed = 0;
    uint32_t requests_elsewhere = 0;  // to another endpoint than the echo one
    uint32_t other_messages = 0;
    uint32_t unreadable = 0;
    uint32_t stream_starts = 0;
    uint32_t stream_stops = 0;
    uint32_t fixes_sent = 0;  // locations and C/N0 values
  };

  // The fixed values of the phone's fixes.
  static constexpr float kAccuracyM = 4.0f;
  static constexpr float kAltitudeM = 421.0f;
  static constexpr float kCn0DbHz = 31.0f;

  explicit WearCommsPhone(Config config) : config_(std::move(config)) {}

  // The phone's answers (whole frames) to one frame from the watch.
  std::vector<Bytes> OnFrame(const Bytes& frame);
  // Answers every SDU the controller's peer `peer_cid` has received since
  // the last call; the number of SDUs taken.
  size_t Serve(Controller& controller, uint16_t peer_cid);

  // The frames of the fixes for UTC second `utc_s`: a location while the
  // location stream is started, a C/N0 value while another one is.
  std::vector<Bytes> Tick(int64_t utc_s);
  // Sends them through the controller's peer `peer_cid`.
  void SendTick(Controller& controller, uint16_t peer_cid, int64_t utc_s);
  // The link is gone: every stream stops.
  void Disconnect() { location_stream_ = other_stream_ = false; }

  void Configure(Config config) { config_ = std::move(config); }
  bool location_stream() const { return location_stream_; }

  const Counts& counts() const { return counts_; }
  const Config& config() const { return config_; }

 private:
  std::vector<Bytes> OnLocationRequest(const Bytes& payload);

  Config config_;
  Counts counts_;
  bool location_stream_ = false;
  bool other_stream_ = false;
};

}  // namespace bt_sim
