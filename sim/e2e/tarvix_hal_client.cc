// tarvix_hal_client: the health service's side of the wellness nanoapp, as
// an application-processor program. It opens the sensor framework's first
// link channel ("/dev/pellak"), finds "ChreMsg", asks the wellness nanoapp
// from host endpoint 0x9026 for streaming site data (an hsvq_hal.tarvix
// Request of CHRE message type 1), and collects the nanoapp's Responses (CHRE
// message type 2 to 0x9026) until it has seen `records` HRM records or
// `seconds` have passed (and, when asked for, `rr-records` RR-interval
// records and `activity-records` activity feature records). With
// `swim-laps`, it first starts a swim workout and waits for as many swim
// lap records.
//
//   tarvix_hal_client <out-dir> <seconds> [<hrm-records> [<rr-records>
//                     [<activity-records> [<swim-laps>]]]]
//
// Each Response is written as it came to <out-dir>/response-<n>.pb (for
// protoc). One line per Response on standard output: what it carries, and
// for site data each section ("section: format=<code> type=<type>
// count=<n>") and each HRM record's heart rates ("hrm: start=<s>
// first=<bpm> confidence=<c> rates=<bpm>,..."), and each RR-interval
// record's beats ("rr: time=<s> segments=<n> intervals=<ms>,...", each
// interval decoded as the middle of its code's range, "-" where a gap or a
// new segment breaks the run), and each activity feature record's fields
// ("activity: time=<s> version=<v> steps=<n> features=<f0>,...,<f9>",
// steps being the window's step count, twice its feature byte), and each
// swim lap record's ("swim_lap: start=<s> duration=<s> strokes=<n>
// stroke_type=<t> kind=<k>"). Exit status 0 when at least one Response
// arrived (and as many HRM, RR, activity and swim lap records as asked).
//
//   tarvix_hal_client <out-dir> skin-temp <seconds>
//
// asks the skin-temperature nanoapp instead: batching for <seconds>, then
// stop, which sends the records it holds; it collects the Responses for at
// most 30 s more and prints each temperature record ("temperature:
// time=<s> sensor=<skin|ambient> first=<code> celsius=<c>,...", skin codes
// being 1/200 degree and ambient 1/10, "-" for a missing minute). Exit
// status 0 when at least one temperature record arrived.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "chre_msg_client.h"
#include "hsvq_hal_oem_skin_temp.pb.h"
#include "hsvq_hal_tarvix.pb.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "vek/shared/nanoapp_ids.h"

using namespace vek::e2e::chremsg;

namespace {

constexpr uint64_t kWellnessAppId = vek::nanoapp_ids::kWellness;
constexpr uint64_t kSkinTemperatureAppId = vek::nanoapp_ids::kSkinTemperature;
constexpr uint16_t kHealthEndpoint = 0x9026;
constexpr uint32_t kRequestMessageType = 1;
constexpr uint32_t kHrmSectionType = 3;
constexpr size_t kHrmRecordBytes = 32;
constexpr uint32_t kRrSectionType = 5;
constexpr size_t kRrRecordBytes = 244;
constexpr uint32_t kActivitySectionType = 1;
constexpr size_t kActivityRecordBytes = 15;
constexpr uint32_t kSwimLapSectionType = 2;
constexpr size_t kSwimLapRecordBytes = 9;
constexpr uint32_t kTemperatureSectionType = 13;
constexpr size_t kTemperatureRecordBytes = 21;
// The RR codes' difference table (ms): code j holds the intervals v with
// table[j - 1] < mean - v <= table[j].
constexpr int kRrDifferences[48] = {
    -520, -420, -368, -322, -288, -257, -228, -200, -173, -156, -140, -127, -116, -105, -94, -83,
    -72,  -61,  -50,  -40,  -30,  -20,  -10,  0,    10,   20,   30,   40,   50,   61,   72,  83,
    94,   105,  116,  127,  140,  156,  173,  200,  228,  257,  288,  322,  368,  420,  520, 800};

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
  const uint32_t start =
      uint32_t{r[0]} | uint32_t{r[1]} << 8 | uint32_t{r[2]} << 16 | uint32_t{r[3]} << 24;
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

// Prints an RR-interval record: u32 time, then segments of a count, a mean
// byte, a time byte (and an extra byte when its bit 7 is set) and 6-bit
// values, most significant bit first. Gap codes (0x30 + n) take the next
// value with them; a segment after the first opens with such a pair.
void PrintRrRecord(const uint8_t* r) {
  const uint32_t time =
      uint32_t{r[0]} | uint32_t{r[1]} << 8 | uint32_t{r[2]} << 16 | uint32_t{r[3]} << 24;
  const uint8_t* data = r + 4;
  const size_t size = kRrRecordBytes - 4;
  std::string intervals;
  int segments = 0;
  size_t at = 0;
  while (at + 3 <= size && data[at] != 0) {
    const size_t count = data[at];
    const int mean = 8 * data[at + 1];
    const bool extra = (data[at + 2] & 0x80u) != 0;
    at += extra ? 4 : 3;
    const size_t bytes = (count * 6 + 7) / 8;
    if (at + bytes > size) break;
    for (size_t i = 0; i < count; ++i) {
      uint32_t v = 0;
      for (size_t b = 6 * i; b < 6 * i + 6; ++b)
        v = v << 1 | ((data[at + b / 8] >> (7 - b % 8)) & 1u);
      if (v >= 48) {
        ++i;  // the gap's remainder: a break in the run of intervals
        intervals += intervals.empty() ? "-" : ",-";
        continue;
      }
      const int rr = v == 0 ? mean - kRrDifferences[0]
                            : mean - (kRrDifferences[v] + kRrDifferences[v - 1]) / 2;
      intervals += (intervals.empty() ? "" : ",") + std::to_string(rr);
    }
    at += bytes;
    ++segments;
  }
  std::printf("rr: time=%u segments=%d intervals=%s\n", static_cast<unsigned>(time), segments,
              intervals.c_str());
}

// Prints an activity feature record: u32 time, the record's version, then
// ten feature bytes (the second is half the window's steps).
void PrintActivityRecord(const uint8_t* r) {
  const uint32_t time =
      uint32_t{r[0]} | uint32_t{r[1]} << 8 | uint32_t{r[2]} << 16 | uint32_t{r[3]} << 24;
  std::string features;
  for (size_t i = 5; i < kActivityRecordBytes; ++i) {
    features += (i == 5 ? "" : ",") + std::to_string(r[i]);
  }
  std::printf("activity: time=%u version=%u steps=%u features=%s\n", static_cast<unsigned>(time),
              static_cast<unsigned>(r[4]), 2u * r[6], features.c_str());
}

// Prints a temperature record: u32 time, the sensor (0 ambient, 1 skin), the
// first minute's u16 code, then each later minute's signed change (0x80:
// none).
void PrintTemperatureRecord(const uint8_t* r) {
  const uint32_t time =
      uint32_t{r[0]} | uint32_t{r[1]} << 8 | uint32_t{r[2]} << 16 | uint32_t{r[3]} << 24;
  const bool skin = r[4] == 1;
  const int first = r[5] | r[6] << 8;
  const double scale = skin ? 200.0 : 10.0;
  char value[32];
  std::snprintf(value, sizeof(value), "%.2f", first / scale);
  std::string celsius = value;
  for (size_t i = 7; i < kTemperatureRecordBytes; ++i) {
    if (r[i] == 0x80) {
      celsius += ",-";
      continue;
    }
    std::snprintf(value, sizeof(value), ",%.2f", (first + static_cast<int8_t>(r[i])) / scale);
    celsius += value;
  }
  std::printf("temperature: time=%u sensor=%s first=%d celsius=%s\n", static_cast<unsigned>(time),
              skin ? "skin" : "ambient", first, celsius.c_str());
}

// Prints a swim lap record: u32 real time of the lap's start, u16 its
// duration, its strokes, stroke type and kind.
void PrintSwimLapRecord(const uint8_t* r) {
  const uint32_t start =
      uint32_t{r[0]} | uint32_t{r[1]} << 8 | uint32_t{r[2]} << 16 | uint32_t{r[3]} << 24;
  std::printf("swim_lap: start=%u duration=%u strokes=%u stroke_type=%u kind=%u\n",
              static_cast<unsigned>(start), static_cast<unsigned>(r[4] | r[5] << 8),
              static_cast<unsigned>(r[6]), static_cast<unsigned>(r[7]),
              static_cast<unsigned>(r[8]));
}

struct Counts {
  int hrm = 0;
  int rr = 0;
  int activity = 0;
  int temperature = 0;
  int swim = 0;
};

// Prints a SiteData's sections; returns its HRM and RR records.
Counts PrintSiteData(const uint8_t* data, size_t size) {
  Counts counts;
  const bool ok = WalkFields(
      data, size, [&](uint32_t field, uint32_t wire, uint64_t, const uint8_t* d, size_t n) {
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
            ++counts.hrm;
          }
        }
        if (type == kRrSectionType && payload != nullptr) {
          for (size_t at = 0; at + kRrRecordBytes <= payload_size; at += kRrRecordBytes) {
            PrintRrRecord(payload + at);
            ++counts.rr;
          }
        }
        if (type == kTemperatureSectionType && payload != nullptr) {
          for (size_t at = 0; at + kTemperatureRecordBytes <= payload_size;
               at += kTemperatureRecordBytes) {
            PrintTemperatureRecord(payload + at);
            ++counts.temperature;
          }
        }
        if (type == kSwimLapSectionType && payload != nullptr) {
          for (size_t at = 0; at + kSwimLapRecordBytes <= payload_size; at += kSwimLapRecordBytes) {
            PrintSwimLapRecord(payload + at);
            ++counts.swim;
          }
        }
        if (type == kActivitySectionType && payload != nullptr) {
          for (size_t at = 0; at + kActivityRecordBytes <= payload_size;
               at += kActivityRecordBytes) {
            PrintActivityRecord(payload + at);
            ++counts.activity;
          }
        }
      });
  if (!ok) std::printf("site data: malformed\n");
  return counts;
}

// Sends the skin-temperature nanoapp a request for `delivery`.
bool SendSkinTemperatureRequest(ChannelClient& client, int32_t server, const char* name,
                                hsvq_hal_DataDeliveryType delivery) {
  hsvq_hal_oem_skin_temp_Request request = hsvq_hal_oem_skin_temp_Request_init_zero;
  request.has_request_id = true;
  request.request_id = 9;
  request.which_request = hsvq_hal_oem_skin_temp_Request_request_data_tag;
  request.request.request_data.has_delivery_type = true;
  request.request.request_data.delivery_type = delivery;
  uint8_t encoded[32];
  pb_ostream_t stream = pb_ostream_from_buffer(encoded, sizeof(encoded));
  if (!pb_encode(&stream, hsvq_hal_oem_skin_temp_Request_fields, &request)) {
    std::printf("cannot encode the request\n");
    return false;
  }
  const Bytes message = HostRequest(fbs::ChreMessage::NanoappMessage, [&](auto& b) {
    return fbs::CreateNanoappMessage(b, kSkinTemperatureAppId, kRequestMessageType, kHealthEndpoint,
                                     b.CreateVector(encoded, stream.bytes_written));
  });
  return Send(client, server, name, message);
}

// The next arrival before `deadline` when it is a response with a body from
// nanoapp `app_id` to the health endpoint (it points into `reply`); null for
// any other arrival. `*arrived` is false once nothing came in time.
const fbs::NanoappMessage* NextResponse(Inbox& inbox, Bytes* reply, uint64_t app_id,
                                        std::chrono::steady_clock::time_point deadline,
                                        bool* arrived) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  *arrived = inbox.NextAny(reply, left);
  if (!*arrived) return nullptr;
  const auto* container = fbs::GetMessageContainer(reply->data());
  if (container->message_type() != fbs::ChreMessage::NanoappMessage) return nullptr;
  const auto* answer = container->message_as_NanoappMessage();
  if (answer->app_id() != app_id || answer->message() == nullptr) return nullptr;
  if (answer->host_endpoint() != kHealthEndpoint) {
    std::printf("response to another endpoint: 0x%04x\n",
                static_cast<unsigned>(answer->host_endpoint()));
    return nullptr;
  }
  return answer;
}

// Keeps response `n` as `<out_dir>/response-<n>.pb`.
void SaveResponse(const std::string& out_dir, int n, const uint8_t* bytes, size_t size) {
  const std::string path = out_dir + "/response-" + std::to_string(n) + ".pb";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

int RunSkinTemperature(const std::string& out_dir, std::chrono::seconds batching) {
  Inbox inbox;
  int32_t server = 0;
  std::unique_ptr<ChannelClient> client = OpenChreMsg(inbox, &server);
  if (client == nullptr) return 1;
  if (!SendSkinTemperatureRequest(*client, server, "request-batching",
                                  hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_BATCHING)) {
    return 1;
  }
  int responses = 0;
  int records = 0;
  Bytes reply;
  // Responses before the stop (a full section) count as well.
  auto collect = [&](std::chrono::steady_clock::time_point deadline, bool until_record) {
    while (std::chrono::steady_clock::now() < deadline && !(until_record && records > 0)) {
      bool arrived = false;
      const auto* answer = NextResponse(inbox, &reply, kSkinTemperatureAppId, deadline, &arrived);
      if (!arrived) break;
      if (answer == nullptr) continue;
      const uint8_t* bytes = answer->message()->data();
      const size_t size = answer->message()->size();
      SaveResponse(out_dir, responses, bytes, size);
      ++responses;
      std::printf("response: type=%u bytes=%zu\n", static_cast<unsigned>(answer->message_type()),
                  size);
      // Response { 2: TimestampedData { 2: OpaqueData { 1: site data } } }
      const bool walked = WalkFields(
          bytes, size, [&](uint32_t field, uint32_t wire, uint64_t, const uint8_t* d, size_t n) {
            if (field != 2 || wire != 2) return;
            WalkFields(d, n, [&](uint32_t f, uint32_t w, uint64_t, const uint8_t* od, size_t on) {
              if (f != 2 || w != 2) return;
              WalkFields(od, on,
                         [&](uint32_t df, uint32_t dw, uint64_t, const uint8_t* data, size_t dn) {
                           if (df == 1 && dw == 2) records += PrintSiteData(data, dn).temperature;
                         });
            });
          });
      if (!walked) std::printf("response: cannot decode\n");
      std::fflush(stdout);
    }
  };
  collect(std::chrono::steady_clock::now() + batching, false);
  if (!SendSkinTemperatureRequest(*client, server, "request-stop",
                                  hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_STOP)) {
    return 1;
  }
  collect(std::chrono::steady_clock::now() + std::chrono::seconds(30), true);
  std::printf("responses: %d temperature records: %d\n", responses, records);
  return records > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[2]) == "skin-temp") {
    return RunSkinTemperature(argv[1], std::chrono::seconds(std::strtoul(argv[3], nullptr, 0)));
  }
  if (argc < 3 || argc > 7) {
    std::printf(
        "usage: tarvix_hal_client <out-dir> <seconds> [<hrm-records> [<rr-records> "
        "[<activity-records> [<swim-laps>]]]]\n");
    return 2;
  }
  const std::string out_dir = argv[1];
  const auto limit = std::chrono::seconds(std::strtoul(argv[2], nullptr, 0));
  const int wanted_hrm = argc >= 4 ? static_cast<int>(std::strtol(argv[3], nullptr, 0)) : 0;
  const int wanted_rr = argc >= 5 ? static_cast<int>(std::strtol(argv[4], nullptr, 0)) : 0;
  const int wanted_activity = argc >= 6 ? static_cast<int>(std::strtol(argv[5], nullptr, 0)) : 0;
  const int wanted_swim = argc >= 7 ? static_cast<int>(std::strtol(argv[6], nullptr, 0)) : 0;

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
  if (wanted_swim > 0) {
    hsvq_hal_tarvix_Request start = hsvq_hal_tarvix_Request_init_zero;
    start.has_request_id = true;
    start.request_id = 8;
    start.which_request = hsvq_hal_tarvix_Request_start_workout_tag;
    start.request.start_workout.has_tarvix_exercise_type = true;
    start.request.start_workout.tarvix_exercise_type =
        hsvq_hal_tarvix_Request_TarvixExerciseType_TARVIX_EXERCISE_SWIM;
    uint8_t start_encoded[32];
    pb_ostream_t start_stream = pb_ostream_from_buffer(start_encoded, sizeof(start_encoded));
    if (!pb_encode(&start_stream, hsvq_hal_tarvix_Request_fields, &start)) {
      std::printf("cannot encode the workout start\n");
      return 1;
    }
    const Bytes start_message = HostRequest(fbs::ChreMessage::NanoappMessage, [&](auto& b) {
      return fbs::CreateNanoappMessage(b, kWellnessAppId, kRequestMessageType, kHealthEndpoint,
                                       b.CreateVector(start_encoded, start_stream.bytes_written));
    });
    if (!Send(*client, server, "start-swim", start_message)) return 1;
  }
  if (!Send(*client, server, "request-streaming", message)) return 1;

  const auto deadline = std::chrono::steady_clock::now() + limit;
  int responses = 0;
  Counts seen;
  Bytes reply;
  while (std::chrono::steady_clock::now() < deadline &&
         ((wanted_hrm == 0 && wanted_rr == 0 && wanted_activity == 0 && wanted_swim == 0) ||
          seen.hrm < wanted_hrm || seen.rr < wanted_rr || seen.activity < wanted_activity ||
          seen.swim < wanted_swim)) {
    bool arrived = false;
    const auto* answer = NextResponse(inbox, &reply, kWellnessAppId, deadline, &arrived);
    if (!arrived) break;
    if (answer == nullptr) continue;
    const uint8_t* bytes = answer->message()->data();
    const size_t size = answer->message()->size();
    SaveResponse(out_dir, responses, bytes, size);
    ++responses;
    // The site data is read from the message's own fields: the generated
    // decoder holds opaque data of at most 256 bytes, and a section with
    // an RR-interval record is larger.
    std::vector<std::pair<const uint8_t*, size_t>> opaque;
    const bool walked = WalkFields(
        bytes, size, [&](uint32_t field, uint32_t wire, uint64_t, const uint8_t* d, size_t n) {
          if (field != 3 || wire != 2) return;
          WalkFields(d, n, [&](uint32_t f, uint32_t w, uint64_t, const uint8_t* od, size_t on) {
            if (f != 3 || w != 2) return;
            WalkFields(od, on,
                       [&](uint32_t df, uint32_t dw, uint64_t, const uint8_t* data, size_t dn) {
                         if (df == 1 && dw == 2) opaque.emplace_back(data, dn);
                       });
          });
        });
    hsvq_hal_tarvix_Response response = hsvq_hal_tarvix_Response_init_zero;
    pb_istream_t in = pb_istream_from_buffer(bytes, size);
    if (pb_decode(&in, hsvq_hal_tarvix_Response_fields, &response)) {
      std::printf("response: type=%u bytes=%zu data=%u",
                  static_cast<unsigned>(answer->message_type()), size,
                  static_cast<unsigned>(response.timestamped_data_count));
      for (pb_size_t i = 0; i < response.timestamped_data_count; ++i) {
        std::printf(" which=%u", static_cast<unsigned>(response.timestamped_data[i].which_data));
      }
      std::printf("\n");
    } else if (walked && !opaque.empty()) {
      std::printf("response: type=%u bytes=%zu opaque=%zu (beyond the generated decoder)\n",
                  static_cast<unsigned>(answer->message_type()), size, opaque.size());
    } else {
      std::printf("response: type=%u bytes=%zu cannot decode (%s)\n",
                  static_cast<unsigned>(answer->message_type()), size, PB_GET_ERROR(&in));
      continue;
    }
    for (const auto& [data, n] : opaque) {
      const Counts c = PrintSiteData(data, n);
      seen.hrm += c.hrm;
      seen.rr += c.rr;
      seen.activity += c.activity;
      seen.swim += c.swim;
    }
    std::fflush(stdout);
  }
  std::printf(
      "responses: %d hrm records: %d rr records: %d activity records: %d swim lap records: %d\n",
      responses, seen.hrm, seen.rr, seen.activity, seen.swim);
  return responses > 0 && seen.hrm >= wanted_hrm && seen.rr >= wanted_rr &&
                 seen.activity >= wanted_activity && seen.swim >= wanted_swim
             ? 0
             : 1;
}
