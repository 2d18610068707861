// tarvix_hal_client: the health service's side of the wellness nanoapp, as
// an application-processor program. It opens the sensor framework's first
// link channel ("/dev/pellak"), finds "ChreMsg", asks the wellness nanoapp
// from host endpoint 0x9026 for streaming site data (an hsvq_hal.tarvix
// Request of CHRE message type 1), and collects the nanoapp's Responses (CHRE
// message type 2 to 0x9026) until it has seen `records` HRM records or
// `seconds` have passed.
//
//   tarvix_hal_client <out-dir> <seconds> [<hrm-records>]
//
// Each Response is written as it came to <out-dir>/response-<n>.pb (for
// protoc). One line per Response on standard output: what it carries, and
// for site data each section ("section: format=<code> type=<type>
// count=<n>") and each HRM record's heart rates ("hrm: start=<s>
// first=<bpm> confidence=<c> rates=<bpm>,..."). Exit status 0 when at least
// one Response arrived (and, with <hrm-records>, that many HRM records).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "chre_msg_client.h"
#include "hsvq_hal_tarvix.pb.h"
#include "pb_decode.h"
#include "pb_encode.h"

using namespace vek::e2e::chremsg;

namespace {

constexpr uint64_t kWellnessAppId = 0x4E6F72766C003000;
constexpr uint16_t kHealthEndpoint = 0x9026;
constexpr uint32_t kRequestMessageType = 1;
constexpr uint32_t kHrmSectionType = 3;
constexpr size_t kHrmRecordBytes = 32;

// A protobuf field walker over `bytes`: calls `visit(field, wire, value,
// data, size)` for each field; false on malformed input.
template <typename Visit>
bool WalkFields(const uint8_t* p, size_t size, Visit visit) {
  const uint8_t* end = p + size;
  auto varint = [&](uint64_t* out) {
    uint64_t v = 0;
    for (int shift = 0; p < end && shift < 64; shift += 7) {
      const uint8_t b = *p++;
      v |= uint64_t{b & 0x7Fu} << shift;
      if ((b & 0x80) == 0) {
        *out = v;
        return true;
      }
    }
    return false;
  };
  while (p < end) {
    uint64_t key = 0;
    if (!varint(&key)) return false;
    const uint32_t field = static_cast<uint32_t>(key >> 3);
    const uint32_t wire = static_cast<uint32_t>(key & 7);
    uint64_t value = 0;
    if (wire == 0) {
      if (!varint(&value)) return false;
      visit(field, wire, value, nullptr, 0);
    } else if (wire == 2) {
      if (!varint(&value) || value > static_cast<uint64_t>(end - p)) return false;
      visit(field, wire, value, p, static_cast<size_t>(value));
      p += value;
    } else {
      return false;
    }
  }
  return true;
}

// Prints an HRM record's heart rates: the first, then each entry's change.
void PrintHrmRecord(const uint8_t* r) {
  const uint32_t start = uint32_t{r[0]} | uint32_t{r[1]} << 8 | uint32_t{r[2]} << 16 |
                         uint32_t{r[3]} << 24;
  int bpm = r[4];
  std::string rates = std::to_string(bpm);
  for (size_t i = 6; i < kHrmRecordBytes; ++i) {
    const int delta = static_cast<int8_t>(static_cast<uint8_t>(r[i] << 4)) >> 4;
    if (r[i] == 0) continue;
    bpm += delta;
    rates += "," + std::to_string(bpm);
  }
  std::printf("hrm: start=%u first=%u confidence=%u rates=%s\n", static_cast<unsigned>(start),
              static_cast<unsigned>(r[4]), static_cast<unsigned>(r[5] & 3u), rates.c_str());
}

// Prints a SiteData's sections; returns its HRM records.
int PrintSiteData(const uint8_t* data, size_t size) {
  int hrm = 0;
  const bool ok = WalkFields(data, size, [&](uint32_t field, uint32_t wire, uint64_t, const uint8_t* d,
                                             size_t n) {
    if (field != 1 || wire != 2) return;
    uint64_t format = 0, type = 0, count = 0;
    const uint8_t* payload = nullptr;
    size_t payload_size = 0;
    WalkFields(d, n, [&](uint32_t f, uint32_t, uint64_t v, const uint8_t* pd, size_t pn) {
      if (f == 1) format = v;
      if (f == 2) type = v;
      if (f == 4) count = v;
      if (f == 6) {
        payload = pd;
        payload_size = pn;
      }
    });
    std::printf("section: format=%llu type=%llu count=%llu\n",
                static_cast<unsigned long long>(format), static_cast<unsigned long long>(type),
                static_cast<unsigned long long>(count));
    if (type == kHrmSectionType && payload != nullptr) {
      for (size_t at = 0; at + kHrmRecordBytes <= payload_size; at += kHrmRecordBytes) {
        PrintHrmRecord(payload + at);
        ++hrm;
      }
    }
  });
  if (!ok) std::printf("site data: malformed\n");
  return hrm;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::printf("usage: tarvix_hal_client <out-dir> <seconds> [<hrm-records>]\n");
    return 2;
  }
  const std::string out_dir = argv[1];
  const auto limit = std::chrono::seconds(std::strtoul(argv[2], nullptr, 0));
  const int wanted_hrm = argc == 4 ? static_cast<int>(std::strtol(argv[3], nullptr, 0)) : 0;

  hsvq_hal_tarvix_Request request = hsvq_hal_tarvix_Request_init_zero;
  request.has_request_id = true;
  request.request_id = 7;
  request.which_request = hsvq_hal_tarvix_Request_request_data_tag;
  request.request.request_data.has_data_delivery_type = true;
  request.request.request_data.data_delivery_type =
      hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_STREAMING;
  uint8_t encoded[64];
  pb_ostream_t stream = pb_ostream_from_buffer(encoded, sizeof(encoded));
  if (!pb_encode(&stream, hsvq_hal_tarvix_Request_fields, &request)) {
    std::printf("cannot encode the request\n");
    return 1;
  }

  Inbox inbox;
  int32_t server = 0;
  std::unique_ptr<ChannelClient> client = OpenChreMsg(inbox, &server);
  if (client == nullptr) return 1;
  const Bytes message = HostRequest(fbs::ChreMessage::NanoappMessage, [&](auto& b) {
    return fbs::CreateNanoappMessage(b, kWellnessAppId, kRequestMessageType, kHealthEndpoint,
                                     b.CreateVector(encoded, stream.bytes_written));
  });
  if (!Send(*client, server, "request-streaming", message)) return 1;

  const auto deadline = std::chrono::steady_clock::now() + limit;
  int responses = 0;
  int hrm = 0;
  Bytes reply;
  while (std::chrono::steady_clock::now() < deadline && (wanted_hrm == 0 || hrm < wanted_hrm)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (!inbox.NextAny(&reply, left)) break;
    const auto* container = fbs::GetMessageContainer(reply.data());
    if (container->message_type() != fbs::ChreMessage::NanoappMessage) continue;
    const auto* answer = container->message_as_NanoappMessage();
    if (answer->app_id() != kWellnessAppId || answer->message() == nullptr) continue;
    if (answer->host_endpoint() != kHealthEndpoint) {
      std::printf("response to another endpoint: 0x%04x\n",
                  static_cast<unsigned>(answer->host_endpoint()));
      continue;
    }
    const uint8_t* bytes = answer->message()->data();
    const size_t size = answer->message()->size();
    const std::string path = out_dir + "/response-" + std::to_string(responses) + ".pb";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes),
                                                static_cast<std::streamsize>(size));
    ++responses;
    hsvq_hal_tarvix_Response response = hsvq_hal_tarvix_Response_init_zero;
    pb_istream_t in = pb_istream_from_buffer(bytes, size);
    if (!pb_decode(&in, hsvq_hal_tarvix_Response_fields, &response)) {
      std::printf("response: type=%u bytes=%zu cannot decode (%s)\n",
                  static_cast<unsigned>(answer->message_type()), size, PB_GET_ERROR(&in));
      continue;
    }
    std::printf("response: type=%u bytes=%zu data=%u", static_cast<unsigned>(answer->message_type()),
                size, static_cast<unsigned>(response.timestamped_data_count));
    for (pb_size_t i = 0; i < response.timestamped_data_count; ++i) {
      std::printf(" which=%u", static_cast<unsigned>(response.timestamped_data[i].which_data));
    }
    std::printf("\n");
    for (pb_size_t i = 0; i < response.timestamped_data_count; ++i) {
      const auto& d = response.timestamped_data[i];
      if (d.which_data != hsvq_hal_tarvix_Response_TimestampedData_opaque_data_tag) continue;
      hrm += PrintSiteData(d.data.opaque_data.data.bytes, d.data.opaque_data.data.size);
    }
    std::fflush(stdout);
  }
  std::printf("responses: %d hrm records: %d\n", responses, hrm);
  return responses > 0 && hrm >= wanted_hrm ? 0 : 1;
}
