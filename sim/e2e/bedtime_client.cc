// bedtime_client: the host's side of the auto bedtime mode nanoapp, as an
// application-processor program over the context hub's host socket. It
// opens the sensor framework's first link channel ("/dev/pellak"), finds
// "ChreMsg", asks the nanoapp to run its algorithm (a Request with
// toggle.enable, message type 0, host endpoint 0x0054), which subscribes it
// to the sleep nanoapp's classifications, and prints each recommendation it
// sends that endpoint ("recommendation: <r> at <t> ns": 1 disable, 2 enable
// bedtime mode).
//
//   bedtime_client [wait-seconds]
//
// One line per step on standard output ("enabled" once the request was
// taken); exit status 0 when a recommendation to enable bedtime mode
// arrived and decoded.

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "auto_bedtime_mode.pb.h"
#include "chre_msg_client.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "vek/shared/nanoapp_ids.h"

using namespace vek::e2e::chremsg;

namespace {

constexpr uint64_t kAutoBedtimeModeAppId = vek::nanoapp_ids::kAutoBedtimeMode;
constexpr uint16_t kEndpoint = 0x0054;

Bytes EnableRequest() {
  auto_bedtime_mode_Request request = auto_bedtime_mode_Request_init_default;
  request.which_request = auto_bedtime_mode_Request_toggle_tag;
  request.request.toggle.has_enable = true;
  request.request.toggle.enable = true;
  Bytes bytes(32);
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
  if (!pb_encode(&stream, auto_bedtime_mode_Request_fields, &request)) return {};
  bytes.resize(stream.bytes_written);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::printf("usage: bedtime_client [wait-seconds]\n");
    return 2;
  }
  const int wait_s = argc == 2 ? std::atoi(argv[1]) : 300;
  return SendAndAwait(
      kAutoBedtimeModeAppId, kEndpoint, EnableRequest(), "enabled", wait_s,
      [](const fbs::NanoappMessage& message) -> std::optional<int> {
        auto_bedtime_mode_Response response = auto_bedtime_mode_Response_init_default;
        pb_istream_t in =
            pb_istream_from_buffer(message.message()->data(), message.message()->size());
        if (!pb_decode(&in, auto_bedtime_mode_Response_fields, &response) ||
            response.which_response != auto_bedtime_mode_Response_recommendation_tag) {
          std::printf("response: cannot decode (%s)\n", PB_GET_ERROR(&in));
          return 1;
        }
        const auto& r = response.response.recommendation;
        std::printf("recommendation: %d at %llu ns\n", r.has_recommendation ? r.recommendation : 0,
                    static_cast<unsigned long long>(r.timestamp_ns));
        if (r.recommendation ==
            auto_bedtime_mode_BTMRecommendation_Recommendation_ENABLE_BEDTIME_MODE) {
          return 0;
        }
        return std::nullopt;
      },
      "recommendation: none to enable bedtime mode");
}
