// settings_ap_client: the application processor's side of the MCU's
// settings and fault injection over "RPC0", as mcu_supervisord calls them.
//
//   settings_ap_client walk-and-set <name> <true|false>
//       lists every setting with GetSettings (cursor 0, then each next
//       cursor until 0), one "setting <name>" line each, then sets the
//       boolean setting <name> and prints "set <name> status <n>".
//       Exit status 0 when the walk ended at cursor 0 and the set answered
//       status 0.
//   settings_ap_client fault <type>
//       asks McuFault for a fault of <type> and prints "fault <type> sent";
//       the MCU does not answer a fault that ends it.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "mcu_fault.pb.h"
#include "mcu_supervisord/rpc_pool/data_link_pool.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "pw_rpc/channel.h"
#include "settings.pb.h"

namespace {

using namespace std::chrono_literals;
using mcu_supervisord::DataLinkPool;
using mcu_supervisord::ScopedConnection;

constexpr uint32_t kSettingsService =
    pw::rpc::internal::Hash("vek.shared.settings.SettingsService");
constexpr uint32_t kMcuFaultService = pw::rpc::internal::Hash("vek.rpc_services.McuFaultService");

template <typename Message>
std::vector<std::byte> Encode(const pb_msgdesc_t* fields, const Message& message) {
  std::vector<std::byte> bytes(512);
  pb_ostream_t stream =
      pb_ostream_from_buffer(reinterpret_cast<pb_byte_t*>(bytes.data()), bytes.size());
  if (!pb_encode(&stream, fields, &message)) bytes.clear();
  bytes.resize(stream.bytes_written);
  return bytes;
}

struct Answer {
  pw::Status status = pw::Status::Unknown();
  std::vector<std::byte> payload;
};

// One unary call; Unknown when nothing came back within 20 s.
Answer Call(ScopedConnection& connection, uint32_t service, const char* method,
            const std::vector<std::byte>& request) {
  std::promise<Answer> promise;
  pw::rpc::RawUnaryReceiver call;
  const pw::Status sent = connection.client().InvokeUnary(
      call, connection.channel(), service, pw::rpc::internal::Hash(method, std::strlen(method)),
      request,
      [&](pw::ConstByteSpan payload, pw::Status status) {
        promise.set_value({status, std::vector<std::byte>(payload.begin(), payload.end())});
      },
      [&](pw::Status status) {
        promise.set_value({status, {}});
      });
  if (!sent.ok()) return {sent, {}};
  auto future = promise.get_future();
  if (future.wait_for(20s) != std::future_status::ready) return {};
  return future.get();
}

template <typename Message>
bool Decode(const pb_msgdesc_t* fields, const Answer& answer, Message& message) {
  pb_istream_t stream = pb_istream_from_buffer(
      reinterpret_cast<const pb_byte_t*>(answer.payload.data()), answer.payload.size());
  return answer.status.ok() && pb_decode(&stream, fields, &message);
}

int WalkAndSet(ScopedConnection& connection, const char* name, bool value) {
  uint64_t cursor = 0;
  int listed = 0;
  do {
    vek_shared_settings_GetSettingsRequest request{cursor};
    vek_shared_settings_GetSettingsResponse response =
        vek_shared_settings_GetSettingsResponse_init_zero;
    const Answer answer = Call(connection, kSettingsService, "GetSettings",
                               Encode(vek_shared_settings_GetSettingsRequest_fields, request));
    if (!Decode(vek_shared_settings_GetSettingsResponse_fields, answer, response) ||
        response.status != 0) {
      std::printf("GetSettings failed at cursor %llu (rpc %d, status %u)\n",
                  static_cast<unsigned long long>(cursor), static_cast<int>(answer.status.code()),
                  static_cast<unsigned>(response.status));
      return 1;
    }
    std::printf("setting %s\n", response.setting.name);
    ++listed;
    cursor = response.next_cursor;
  } while (cursor != 0 && listed < 100);
  std::printf("listed %d settings, next cursor %llu\n", listed,
              static_cast<unsigned long long>(cursor));

  vek_shared_settings_SetSettingRequest set = vek_shared_settings_SetSettingRequest_init_zero;
  set.has_setting = true;
  std::strncpy(set.setting.name, name, sizeof(set.setting.name) - 1);
  set.setting.has_value = true;
  set.setting.value.which_value = vek_shared_settings_Value_bool_value_tag;
  set.setting.value.value.bool_value = value;
  vek_shared_settings_SetSettingResponse response =
      vek_shared_settings_SetSettingResponse_init_zero;
  const Answer answer = Call(connection, kSettingsService, "SetSetting",
                             Encode(vek_shared_settings_SetSettingRequest_fields, set));
  if (!Decode(vek_shared_settings_SetSettingResponse_fields, answer, response)) {
    std::printf("SetSetting failed (rpc %d)\n", static_cast<int>(answer.status.code()));
    return 1;
  }
  std::printf("set %s status %u\n", name, static_cast<unsigned>(response.status));
  return cursor == 0 && response.status == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!((mode == "walk-and-set" && argc == 4) || (mode == "fault" && argc == 3))) {
    std::printf(
        "usage: settings_ap_client walk-and-set <name> <true|false>\n"
        "       settings_ap_client fault <type>\n");
    return 2;
  }
  DataLinkPool pool({vek::shared::data_link::VekDataLink::kRpc0});
  auto connection = ScopedConnection::Create(pool, "E2eSettings", 30s, 22, 750);
  if (connection == nullptr) {
    std::printf("no connection to RPC0\n");
    return 1;
  }
  if (mode == "walk-and-set") {
    return WalkAndSet(*connection, argv[2], std::strcmp(argv[3], "true") == 0);
  }
  vek_rpc_services_McuFaultRequest request{static_cast<uint32_t>(std::atoi(argv[2])), false};
  std::vector<std::byte> payload = Encode(vek_rpc_services_McuFaultRequest_fields, request);
  std::promise<void> unused;
  pw::rpc::RawUnaryReceiver call;
  const pw::Status sent = connection->client().InvokeUnary(
      call, connection->channel(), kMcuFaultService, pw::rpc::internal::Hash("McuFault"), payload,
      [](pw::ConstByteSpan, pw::Status) {}, [](pw::Status) {});
  std::printf("fault %s %s\n", argv[2], sent.ok() ? "sent" : "not sent");
  // Give the request time to leave before the connection closes.
  std::this_thread::sleep_for(2s);
  return sent.ok() ? 0 : 1;
}
