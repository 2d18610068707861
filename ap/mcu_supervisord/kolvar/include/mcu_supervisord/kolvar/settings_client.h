#pragma once

// The synchronous client of the MCU's settings service
// ("vek.shared.settings.SettingsService"): every call waits at most 5 s.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "mcu_supervisord/rpc_pool/data_link_pool.h"
#include "mcu_supervisord/rpc_pool/unary_call.h"
#include "pw_result/result.h"
#include "settings.pb.h"

namespace mcu_supervisord::settings {

using Setting = vek_shared_settings_Setting;
using Value = vek_shared_settings_Value;

// Longest setting name: the MCU's name field is 80 bytes with its terminator.
inline constexpr size_t kMaxSettingNameLength = 79;
inline constexpr auto kCallTimeout = std::chrono::seconds(5);

// SetSetting's answer when the MCU has no setting of that name.
inline constexpr uint32_t kSetSettingNotFound = 1;

class SettingsClientInterface {
 public:
  virtual ~SettingsClientInterface() = default;
  // Every setting, following the cursor from 0 until the MCU answers 0.
  virtual pw::Result<std::vector<Setting>> GetSettings() = 0;
  // The MCU's answer status (0 accepted).
  virtual pw::Result<uint32_t> SetSetting(const Setting& setting) = 0;
  virtual pw::Result<Value> GetSettingValue(std::string_view name) = 0;
};

class SettingsClient final : public SettingsClientInterface {
 public:
  // Sends one request of the service and waits for its answer.
  using Caller = std::function<UnaryAnswer(const char* method, pw::ConstByteSpan request)>;

  // Over an open connection, which must outlive the client.
  explicit SettingsClient(ScopedConnection& connection);
  explicit SettingsClient(Caller caller) : caller_(std::move(caller)) {}

  pw::Result<std::vector<Setting>> GetSettings() override;
  pw::Result<uint32_t> SetSetting(const Setting& setting) override;
  pw::Result<Value> GetSettingValue(std::string_view name) override;

 private:
  // The call's payload, or its failed status (logged).
  pw::Result<std::vector<std::byte>> Call(const char* method, pw::ConstByteSpan request);

  Caller caller_;
};

// A settings client over a new connection of `name` (10 s, the firmware's RPC
// channel, RPC-sized packets), or null when none opened.
using SettingsClientOpener =
    std::function<std::unique_ptr<SettingsClientInterface>(std::string_view name)>;
SettingsClientOpener PoolSettingsClientOpener(DataLinkPool& pool);

// A setting of `name` (at most kMaxSettingNameLength characters, else
// INVALID_ARGUMENT) holding `value`.
pw::Result<Setting> MakeSetting(std::string_view name, const Value& value);
Value BoolValue(bool value);
Value Int32Value(int32_t value);

}  // namespace mcu_supervisord::settings
