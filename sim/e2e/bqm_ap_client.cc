// bqm_ap_client: the health service receiving a breathing-quality output.
// It opens the sensor framework's first link channel, finds "ChreMsg",
// names itself the health service to the breathing-quality nanoapp
// (SetHostId, message type 7, as host endpoint 0x9026), then, as the
// developer utility (endpoint 0x9027), has the nanoapp loop one output back
// through its metric path (score 300, asleep, signal not good), and decodes
// the FlatDataUpdates messages (chunk types 15 and 16) until metric 907
// arrives; its opaque value is a BreathingQualityMetricsData.
//
// One line per step on standard output; exit status 0 when the output
// arrived and decoded.

#include <cstdio>
#include <string>

#include "breathing_quality_metrics.pb.h"
#include "chre_msg_client.h"
#include "hmo_msg.pb.h"
#include "vek/shared/nanoapp_ids.h"

namespace {

using namespace vek::e2e::chremsg;

constexpr uint64_t kBqmAppId = vek::nanoapp_ids::kBqm;
constexpr uint16_t kHealthServiceEndpoint = 0x9026;
constexpr uint16_t kUtilityEndpoint = 0x9027;
constexpr uint32_t kSetHostId = 7;
constexpr uint32_t kUpdatesChunk = 15;
constexpr uint32_t kUpdatesLast = 16;

void Varint(Bytes& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}

void LengthDelimited(Bytes& out, uint32_t field, const Bytes& body) {
  Varint(out, (field << 3) | 2);
  Varint(out, body.size());
  out.insert(out.end(), body.begin(), body.end());
}

// The utility's request: member 15, its loop-back data {time, score,
// sleep mask, signal-quality mask}.
Bytes LoopBack(uint64_t time_ns, uint32_t score, bool asleep, bool good_signal) {
  Bytes data;
  Varint(data, 1 << 3);
  Varint(data, time_ns);
  Varint(data, 2 << 3);
  Varint(data, score);
  Varint(data, 3 << 3);
  Varint(data, asleep ? 1 : 0);
  Varint(data, 4 << 3);
  Varint(data, good_signal ? 1 : 0);
  Bytes isbn;
  LengthDelimited(isbn, 2, data);
  Bytes request;
  LengthDelimited(request, 15, isbn);
  return request;
}

Bytes Message(uint32_t type, uint16_t endpoint, const Bytes& payload) {
  return HostRequest(fbs::ChreMessage::NanoappMessage, [&](auto& b) {
    return fbs::CreateNanoappMessage(b, kBqmAppId, type, endpoint, b.CreateVector(payload));
  });
}

}  // namespace

int main() {
  Inbox inbox;
  int32_t server = 0;
  std::unique_ptr<ChannelClient> client = OpenChreMsg(inbox, &server);
  if (client == nullptr) return 1;
  if (!Send(*client, server, "set-host-id", Message(kSetHostId, kHealthServiceEndpoint, {}))) {
    return 1;
  }
  if (!Send(*client, server, "loop-back",
            Message(1, kUtilityEndpoint, LoopBack(6'000'000'000ull, 300, true, false)))) {
    return 1;
  }

  std::string joined;
  Bytes reply;
  while (inbox.Next(fbs::ChreMessage::NanoappMessage, &reply)) {
    const auto* message = fbs::GetMessageContainer(reply.data())->message_as_NanoappMessage();
    if (message->app_id() != kBqmAppId) continue;
    std::printf("nanoapp message: type=%u endpoint=0x%x bytes=%u\n",
                static_cast<unsigned>(message->message_type()),
                static_cast<unsigned>(message->host_endpoint()),
                static_cast<unsigned>(message->message()->size()));
    if (message->message_type() != kUpdatesChunk && message->message_type() != kUpdatesLast) {
      continue;
    }
    joined.append(reinterpret_cast<const char*>(message->message()->data()),
                  message->message()->size());
    if (message->message_type() != kUpdatesLast) continue;
    hmo::msg::FlatDataUpdates updates;
    if (!updates.ParseFromString(joined)) {
      std::printf("updates do not decode\n");
      return 1;
    }
    joined.clear();
    if (updates.canonical_type() != hmo::msg::CANONICAL_TYPE_BREATHING_QUALITY_METRICS) continue;
    for (const auto& update : updates.data_updates()) {
      if (!update.has_opaque_value_bytes()) continue;
      const std::string& bytes = update.opaque_value_bytes();
      std::printf("breathing quality bytes:");
      for (unsigned char c : bytes) std::printf(" %02x", c);
      std::printf("\n");
      hsvq_hal::oem::breathing_quality_metrics::BreathingQualityMetricsData data;
      if (!data.ParseFromString(bytes)) {
        std::printf("breathing quality does not decode\n");
        return 1;
      }
      std::printf("breathing quality: score=%d sleep=%d signal_quality=%d accuracy=%d\n",
                  data.score(), data.sleep_flag() ? 1 : 0, data.signal_quality_flag() ? 1 : 0,
                  update.accuracy());
      return 0;
    }
  }
  std::printf("no breathing quality\n");
  return 1;
}
