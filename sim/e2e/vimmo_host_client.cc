// vimmo_host_client: an application-processor client of the loss-of-pulse
// nanoapp. It opens the sensor framework's first link channel, finds
// "ChreMsg", enables the nanoapp from host endpoint 0x0042 (message type 1,
// no payload), and decodes what the nanoapp sends it: the enable response
// (2), a preliminary detection (12), algorithm events (10), the detection
// event (5, a vimmo LossOfPulseDetectionEvent) and the raw PPG segments (6,
// vimmo RawPpgSegments of 875 little-endian floats).
//
//   vimmo_host_client <seconds>
//
// One line per message on standard output; exit status 0 once a detection
// and raw PPG segments 0 and 1 have arrived and decoded, 1 when <seconds>
// pass first or a message does not decode.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "chre_msg_client.h"
#include "pb_decode.h"
#include "vek/shared/nanoapp_ids.h"
#include "vimmo.pb.h"

namespace {

using namespace vek::e2e::chremsg;

constexpr uint64_t kVimmoAppId = vek::nanoapp_ids::kVimmo;
constexpr uint16_t kClientEndpoint = 0x0042;
constexpr uint32_t kEnableRequest = 1;
constexpr uint32_t kEnableResponse = 2;
constexpr uint32_t kDetectionEvent = 5;
constexpr uint32_t kRawPpgSegment = 6;
constexpr uint32_t kAlgoEvent = 10;
constexpr uint32_t kPreliminaryDetection = 12;
constexpr size_t kSegmentFloats = 875;

template <typename T>
bool Decode(const flatbuffers::Vector<uint8_t>* bytes, const pb_msgdesc_t* fields, T* out) {
  pb_istream_t in = pb_istream_from_buffer(bytes->data(), bytes->size());
  if (pb_decode(&in, fields, out)) return true;
  std::printf("cannot decode (%s)\n", PB_GET_ERROR(&in));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: vimmo_host_client <seconds>\n");
    return 2;
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(std::strtol(argv[1], nullptr, 0));

  Inbox inbox;
  int32_t server = 0;
  std::unique_ptr<ChannelClient> client = OpenChreMsg(inbox, &server);
  if (client == nullptr) return 1;
  if (!SendToNanoapp(*client, server, "enable", kVimmoAppId, kEnableRequest, kClientEndpoint)) {
    return 1;
  }

  bool detected = false;
  bool segments[2] = {false, false};
  Bytes reply;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto* message = NextNanoappMessage(inbox, &reply, kVimmoAppId, kClientEndpoint, 1s);
    if (message == nullptr) continue;
    const uint32_t type = message->message_type();
    if (type == kEnableResponse) {
      std::printf("enabled\n");
    } else if (type == kPreliminaryDetection) {
      std::printf("preliminary detection\n");
    } else if (type == kAlgoEvent) {
      vimmo_VimmoAlgoEvent event = vimmo_VimmoAlgoEvent_init_zero;
      if (!Decode(message->message(), vimmo_VimmoAlgoEvent_fields, &event)) return 1;
      std::printf("algorithm event: bytes=%u\n", static_cast<unsigned>(message->message()->size()));
    } else if (type == kDetectionEvent) {
      vimmo_LossOfPulseDetectionEvent event = vimmo_LossOfPulseDetectionEvent_init_zero;
      if (!Decode(message->message(), vimmo_LossOfPulseDetectionEvent_fields, &event)) return 1;
      std::printf(
          "detection: algo_version=%u probability=%g time=%s\n",
          static_cast<unsigned>(event.algo_version), static_cast<double>(event.probability),
          event.has_detection_host_time && event.detection_host_time > 0 ? "present" : "absent");
      detected = true;
    } else if (type == kRawPpgSegment) {
      // One segment at a time (3.5 kB of samples).
      static vimmo_RawPpgSegment segment;
      segment = vimmo_RawPpgSegment_init_zero;
      if (!Decode(message->message(), vimmo_RawPpgSegment_fields, &segment)) return 1;
      const size_t floats = segment.raw_ppg.size / sizeof(float);
      float low = std::numeric_limits<float>::max();
      float high = std::numeric_limits<float>::lowest();
      for (size_t i = 0; i < floats; ++i) {
        float v = 0;
        std::memcpy(&v, &segment.raw_ppg.bytes[i * sizeof(float)], sizeof(v));
        low = std::min(low, v);
        high = std::max(high, v);
      }
      std::printf("raw ppg: segment=%u floats=%zu after_detection=%d min=%g max=%g\n",
                  static_cast<unsigned>(segment.segment_index), floats,
                  segment.after_detection ? 1 : 0, static_cast<double>(low),
                  static_cast<double>(high));
      if (segment.segment_index < 2 && floats == kSegmentFloats) {
        segments[segment.segment_index] = true;
      }
    } else {
      std::printf("message: type=%u bytes=%u\n", static_cast<unsigned>(type),
                  static_cast<unsigned>(message->message()->size()));
    }
    std::fflush(stdout);
    if (detected && segments[0] && segments[1]) return 0;
  }
  std::printf("by the deadline: detection=%d segment0=%d segment1=%d\n", detected ? 1 : 0,
              segments[0] ? 1 : 0, segments[1] ? 1 : 0);
  return 1;
}
