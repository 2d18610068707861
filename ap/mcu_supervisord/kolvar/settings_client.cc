/*
 * Reads and writes the MCU's named settings over unary RPC. Each SettingsClient request is encoded
 * with nanopb, handed as bytes to Call(), which runs the stored caller_ function, and the payload
 * is decoded into a zeroed response. Failures come at three levels: the RPC status, a payload that
 * does not decode (DataLoss), and the status field inside the response, which SetSetting leaves to
 * its caller. PoolSettingsClientOpener builds clients that carry their own connection, while a
 * plain SettingsClient borrows one that must outlive it.
 */
#include "mcu_supervisord/kolvar/settings_client.h"

#include <cstring>

#include "mcu_supervisord/base/log.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "pw_rpc/channel.h"

namespace mcu_supervisord::settings {
namespace {

// pw_rpc finds a service by the hash of its full name, so this string has to match the MCU's
// service name character for character.
constexpr uint32_t kService = pw::rpc::internal::Hash("vek.shared.settings.SettingsService");

template <typename Message>
std::vector<std::byte> Encode(const pb_msgdesc_t* fields, const Message& message) {
  std::vector<std::byte> bytes(256);
  pb_ostream_t stream =
      pb_ostream_from_buffer(reinterpret_cast<pb_byte_t*>(bytes.data()), bytes.size());
  if (!pb_encode(&stream, fields, &message)) return {};
  // The unused tail must go, or zero bytes up to 256 would be sent as part of the message.
  bytes.resize(stream.bytes_written);
  return bytes;
}

template <typename Message>
bool Decode(const pb_msgdesc_t* fields, const std::vector<std::byte>& payload, Message& message) {
  pb_istream_t stream =
      pb_istream_from_buffer(reinterpret_cast<const pb_byte_t*>(payload.data()), payload.size());
  return pb_decode(&stream, fields, &message);
}

const char* GetSettingsErrorName(uint32_t error) {
  switch (error) {
    case 0:
      return "GET_SETTINGS_ERROR_OK";
    case 1:
      return "GET_SETTINGS_ERROR_INVALID_CURSOR";
    case 2:
      return "GET_SETTINGS_ERROR_NONE_FOUND";
    default:
      return "UNKNOWN";
  }
}

const char* GetSettingValueErrorName(uint32_t error) {
  switch (error) {
    case 0:
      return "GET_SETTING_VALUE_ERROR_OK";
    case 1:
      return "GET_SETTING_VALUE_ERROR_NOT_FOUND";
    case 2:
      return "GET_SETTING_VALUE_ERROR_MISSING_NAME";
    default:
      return "UNKNOWN";
  }
}

// A settings client that owns its connection.
class ConnectedSettingsClient final : public SettingsClientInterface {
 public:
  explicit ConnectedSettingsClient(std::unique_ptr<ScopedConnection> connection)
      : connection_(std::move(connection)), client_(*connection_) {}
  pw::Result<std::vector<Setting>> GetSettings() override { return client_.GetSettings(); }
  pw::Result<uint32_t> SetSetting(const Setting& setting) override {
    return client_.SetSetting(setting);
  }
  pw::Result<Value> GetSettingValue(std::string_view name) override {
    return client_.GetSettingValue(name);
  }

 private:
  // Declared before client_, which is built on *connection_: members are built in this order and
  // destroyed in reverse, so the connection is there for the client's whole life.
  std::unique_ptr<ScopedConnection> connection_;
  SettingsClient client_;
};

// A list longer than this is an MCU fault (its cursor loops).
constexpr size_t kMaxSettings = 4096;

}  // namespace

SettingsClientOpener PoolSettingsClientOpener(DataLinkPool& pool) {
  // The opener keeps a reference to the pool, so the pool must outlive every copy of the returned
  // function. Each call asks for a connection of its own; a null from Create() is passed on, and
  // callers must test for it.
  return [&pool](std::string_view name) -> std::unique_ptr<SettingsClientInterface> {
    std::unique_ptr<ScopedConnection> connection =
        ScopedConnection::Create(pool, name, std::chrono::seconds(10), kFirmwareRpcChannel, 750);
    if (connection == nullptr) return nullptr;
    return std::make_unique<ConnectedSettingsClient>(std::move(connection));
  };
}

SettingsClient::SettingsClient(ScopedConnection& connection)
    : caller_([&connection](const char* method, pw::ConstByteSpan request) {
        return CallUnary(connection.client(), connection.channel(), kService, method, request,
                         kCallTimeout);
      }) {}

pw::Result<std::vector<std::byte>> SettingsClient::Call(const char* method,
                                                        pw::ConstByteSpan request) {
  UnaryAnswer answer = caller_(method, request);
  if (!answer.status.ok()) {
    SUP_LOG(ERROR, "RPC call for %s failed with status %s", method, answer.status.str());
    return answer.status;
  }
  return std::move(answer.payload);
}

// Walks the list one setting per RPC: cursor 0 asks for the start, next_cursor goes into the next
// request, and a next_cursor of 0 marks the last entry. Answers carrying 5, 9 and 0 make three
// calls and three settings. A failure on the way drops what was gathered, so callers get the full
// list or an error.
pw::Result<std::vector<Setting>> SettingsClient::GetSettings() {
  std::vector<Setting> settings;
  uint64_t cursor = 0;
  do {
    vek_shared_settings_GetSettingsRequest request{cursor};
    const std::vector<std::byte> encoded =
        Encode(vek_shared_settings_GetSettingsRequest_fields, request);
    pw::Result<std::vector<std::byte>> payload = Call("GetSettings", encoded);
    if (!payload.ok()) return payload.status();
    vek_shared_settings_GetSettingsResponse response =
        vek_shared_settings_GetSettingsResponse_init_zero;
    if (!Decode(vek_shared_settings_GetSettingsResponse_fields, *payload, response)) {
      SUP_LOG(ERROR, "RPC call for %s failed with status %s", "GetSettings",
              pw::Status::DataLoss().str());
      return pw::Status::DataLoss();
    }
    if (response.status != 0) {
      SUP_LOG(ERROR, "GetSettings failed with error: %s", GetSettingsErrorName(response.status));
      return pw::Status::Internal();
    }
    // Checked before the push: 4096 settings are accepted if the last one carries cursor 0, and a
    // 4097th answer ends the call. The code 1 in the log is chosen here; the MCU's own status was
    // 0.
    if (settings.size() == kMaxSettings) {
      SUP_LOG(ERROR, "GetSettings failed with error: %s", GetSettingsErrorName(1));
      return pw::Status::Internal();
    }
    settings.push_back(response.setting);
    cursor = response.next_cursor;
  } while (cursor != 0);
  return settings;
}

// An ok Result only means the MCU answered. The value inside is its status, passed on unjudged, so
// a caller has to compare it with 0 as well.
pw::Result<uint32_t> SettingsClient::SetSetting(const Setting& setting) {
  vek_shared_settings_SetSettingRequest request = vek_shared_settings_SetSettingRequest_init_zero;
  // nanopb leaves out a submessage whose has_ flag is false, so without this the setting would not
  // be sent.
  request.has_setting = true;
  request.setting = setting;
  const std::vector<std::byte> encoded =
      Encode(vek_shared_settings_SetSettingRequest_fields, request);
  pw::Result<std::vector<std::byte>> payload = Call("SetSetting", encoded);
  if (!payload.ok()) return payload.status();
  vek_shared_settings_SetSettingResponse response =
      vek_shared_settings_SetSettingResponse_init_zero;
  if (!Decode(vek_shared_settings_SetSettingResponse_fields, *payload, response)) {
    SUP_LOG(ERROR, "RPC call for %s failed with status %s", "SetSetting",
            pw::Status::DataLoss().str());
    return pw::Status::DataLoss();
  }
  return response.status;
}

pw::Result<Value> SettingsClient::GetSettingValue(std::string_view name) {
  // Bounds the memcpy below, which writes no terminator; the bytes after the name stay zero from
  // the init value.
  if (name.size() > kMaxSettingNameLength) return pw::Status::ResourceExhausted();
  vek_shared_settings_GetSettingValueRequest request =
      vek_shared_settings_GetSettingValueRequest_init_zero;
  std::memcpy(request.name, name.data(), name.size());
  const std::vector<std::byte> encoded =
      Encode(vek_shared_settings_GetSettingValueRequest_fields, request);
  pw::Result<std::vector<std::byte>> payload = Call("GetSettingValue", encoded);
  if (!payload.ok()) return payload.status();
  vek_shared_settings_GetSettingValueResponse response =
      vek_shared_settings_GetSettingValueResponse_init_zero;
  if (!Decode(vek_shared_settings_GetSettingValueResponse_fields, *payload, response)) {
    SUP_LOG(ERROR, "RPC call for %s failed with status %s", "GetSettingValue",
            pw::Status::DataLoss().str());
    return pw::Status::DataLoss();
  }
  if (response.status != 0) {
    SUP_LOG(ERROR, "GetSettingValue failed for name '%s' with error: %s", std::string(name).c_str(),
            GetSettingValueErrorName(response.status));
    return pw::Status::Internal();
  }
  return response.value;
}

// Refuses an overlong name rather than cutting it, since a shortened name could match a different
// setting.
pw::Result<Setting> MakeSetting(std::string_view name, const Value& value) {
  if (name.size() > kMaxSettingNameLength) return pw::Status::InvalidArgument();
  Setting setting = vek_shared_settings_Setting_init_zero;
  std::memcpy(setting.name, name.data(), name.size());
  setting.has_value = true;
  setting.value = value;
  return setting;
}

Value BoolValue(bool value) {
  Value result = vek_shared_settings_Value_init_zero;
  // The tag tells nanopb which union member to encode, so it has to agree with the member written
  // next.
  result.which_value = vek_shared_settings_Value_bool_value_tag;
  result.value.bool_value = value;
  return result;
}

Value Int32Value(int32_t value) {
  Value result = vek_shared_settings_Value_init_zero;
  result.which_value = vek_shared_settings_Value_int32_value_tag;
  result.value.int32_value = value;
  return result;
}

}  // namespace mcu_supervisord::settings
