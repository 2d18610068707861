// fall_client: the host's side of the fall detection nanoapp, as an
// application-processor program over the context hub's host socket. It
// opens the sensor framework's first link channel ("/dev/pellak"), finds
// "ChreMsg", sends the nanoapp a request to start (message type 0, host
// endpoint 0x0053), and prints each event the nanoapp reports to that
// endpoint ("event: type=<t> value=<v>": 1 fall, 2 significant movement,
// 3 off the wrist, 5 early fall).
//
//   fall_client [wait-seconds]
//
// One line per step on standard output ("started" once the request was
// taken); exit status 0 when a fall (event type 1) arrived and decoded.

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "chre_msg_client.h"
#include "fall_detection.pb.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "vek/shared/nanoapp_ids.h"

using namespace vek::e2e::chremsg;

namespace {

constexpr uint64_t kFallDetectionAppId = vek::nanoapp_ids::kFallDetection;
constexpr uint16_t kEndpoint = 0x0053;
constexpr uint32_t kFallDetected = 1;

Bytes StartRequest() {
  fall_detection_Request request = fall_detection_Request_init_default;
  request.has_control = true;
  request.control.has_type = true;
  request.control.type = fall_detection_Request_Control_Type_START;
  Bytes bytes(64);
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
  if (!pb_encode(&stream, fall_detection_Request_fields, &request)) return {};
  bytes.resize(stream.bytes_written);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::printf("usage: fall_client [wait-seconds]\n");
    return 2;
  }
  const int wait_s = argc == 2 ? std::atoi(argv[1]) : 120;
  return SendAndAwait(
      kFallDetectionAppId, kEndpoint, StartRequest(), "started", wait_s,
      [](const fbs::NanoappMessage& message) -> std::optional<int> {
        fall_detection_Response response = fall_detection_Response_init_default;
        pb_istream_t in =
            pb_istream_from_buffer(message.message()->data(), message.message()->size());
        if (!pb_decode(&in, fall_detection_Response_fields, &response) || !response.has_event) {
          std::printf("event: cannot decode (%s)\n", PB_GET_ERROR(&in));
          return 1;
        }
        const unsigned type =
            response.event.has_type ? static_cast<unsigned>(response.event.type) : 0;
        std::printf("event: type=%u value=%.3f\n", type,
                    response.event.has_value ? static_cast<double>(response.event.value) : 0.0);
        if (type == kFallDetected) return 0;
        return std::nullopt;
      },
      "event: no fall");
}
