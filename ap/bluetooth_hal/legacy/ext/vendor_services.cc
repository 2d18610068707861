#include "bluetooth_hal/legacy/ext/vendor_services.h"

#include <android/binder_ibinder.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>

#include "android-base/properties.h"
#include "android/log.h"
#include "bluetooth_hal/legacy/common/config.h"
#include "bluetooth_hal/legacy/common/debug_central.h"
#include "bluetooth_hal/legacy/ext/pending_command_watcher.h"
#include "pw_chrono/system_clock.h"
#include "pw_sync/binary_semaphore.h"

namespace vendor::norvale::bluetooth_ext::legacy {
namespace {

using ::android::hardware::bluetooth::hci::HciFlowControl;
using ::android::hardware::bluetooth::hci::PacketText;

ndk::ScopedAStatus Refused() { return ndk::ScopedAStatus::fromServiceSpecificError(kRefused); }

std::string Hex(const uint8_t* bytes, size_t size) {
  std::string text;
  char byte[4];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(byte, sizeof(byte), i == 0 ? "%02x" : " %02x", unsigned{bytes[i]});
    text += byte;
  }
  return text;
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    fields.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

// A Binder service's flow-control pointer and the watcher it registers.
class FlowSlot {
 public:
  explicit FlowSlot(PendingCommandWatcher* watcher) : watcher_(watcher) {}
  void Enable(HciFlowControl* flow) {
    std::lock_guard lock(mutex);
    if (flow_ == flow) return;
    if (flow_ != nullptr && watcher_ != nullptr) flow_->UnregisterEventWatcher(watcher_);
    flow_ = flow;
    if (flow_ != nullptr && watcher_ != nullptr) flow_->RegisterEventWatcher(watcher_);
  }
  void Disable() {
    std::lock_guard lock(mutex);
    if (flow_ == nullptr) return;
    if (watcher_ != nullptr) flow_->UnregisterEventWatcher(watcher_);
    flow_ = nullptr;
  }
  // Read under `mutex`.
  HciFlowControl* flow() const { return flow_; }

  std::mutex mutex;

 private:
  PendingCommandWatcher* watcher_;
  HciFlowControl* flow_ = nullptr;
};

}  // namespace

bool CallerAllowed(const char* tag, const char* method) {
  const uid_t caller = AIBinder_getCallingUid();
  const std::string allowed =
      ::android::base::GetProperty(kAllowedUidsProperty, kDefaultAllowedUids);
  for (const std::string& field : Split(allowed)) {
    char* end = nullptr;
    const long uid = std::strtol(field.c_str(), &end, 10);
    if (end != field.c_str() && *end == '\0' && uid >= 0 && static_cast<uid_t>(uid) == caller) {
      return true;
    }
  }
  __android_log_print(ANDROID_LOG_ERROR, tag, "%s: refused: caller uid %u may not change the radio",
                      method, static_cast<unsigned>(caller));
  return false;
}

}  // namespace vendor::norvale::bluetooth_ext::legacy

// ---------------------------------------------------------------------------
namespace vendor::norvale::bluetooth_ext::bt_channel_avoidance::aidl::implementation {
namespace {

using legacy::FlowSlot;
using legacy::Hex;
using legacy::PendingCommandWatcher;

constexpr char kTag[] = "veder.aidl.channel_avoidance";
constexpr uint16_t kOpcode = 0x0C3F;

struct State {
  PendingCommandWatcher watcher{kTag, kOpcode};
  FlowSlot slot{&watcher};
};

State& GetState() {
  static State state;
  return state;
}

}  // namespace

std::shared_ptr<BTChannelAvoidance> BTChannelAvoidance::Get() {
  static std::shared_ptr<BTChannelAvoidance> service =
      ndk::SharedRefBase::make<BTChannelAvoidance>();
  return service;
}

ndk::ScopedAStatus BTChannelAvoidance::setBluetoothChannelStatus(const std::vector<uint8_t>& map) {
  if (!legacy::CallerAllowed(kTag, "setBluetoothChannelStatus")) return legacy::Refused();
  if (map.size() != kMapSize) {
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "setBluetoothChannelStatus: a map has %zu bytes, not %zu", map.size(),
                        kMapSize);
    return legacy::Refused();
  }
  const std::string text = Hex(map.data(), map.size());
  State& state = GetState();
  std::lock_guard lock(state.slot.mutex);
  if (state.slot.flow() == nullptr) {
    __android_log_print(ANDROID_LOG_WARN, kTag,
                        "setBluetoothChannelStatus: Unable to set channel map <%s>", text.c_str());
    return legacy::Refused();
  }
  __android_log_print(ANDROID_LOG_INFO, kTag, "setBluetoothChannelStatus: Channel Map <%s>",
                      text.c_str());
  std::vector<uint8_t> command = {kOpcode & 0xFF, kOpcode >> 8, kMapSize};
  command.insert(command.end(), map.begin(), map.end());
  if (!state.watcher.Send(*state.slot.flow(), command)) return legacy::Refused();
  return ndk::ScopedAStatus::ok();
}

void BTChannelAvoidance::OnBluetoothEnabled(
    ::android::hardware::bluetooth::hci::HciFlowControl* flow) {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "OnBluetoothEnabled");
  GetState().slot.Enable(flow);
}

void BTChannelAvoidance::OnBluetoothDisabled() {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "OnBluetoothDisabled");
  GetState().slot.Disable();
}

}  // namespace vendor::norvale::bluetooth_ext::bt_channel_avoidance::aidl::implementation

// ---------------------------------------------------------------------------
namespace vendor::norvale::bluetooth_ext::sar::aidl::implementation {
namespace {

using legacy::FlowSlot;
using legacy::PendingCommandWatcher;

constexpr char kTag[] = "veder.aidl.sar";
constexpr uint16_t kOpcode = 0xFF00;
constexpr char kRegionTableEnabledProperty[] = "vendor.bluetooth.region_table.enabled";
constexpr char kDefaultPowerProperty[] = "persist.vendor.bluetooth.region_table.default";
constexpr char kRegionTableProperty[] = "persist.vendor.bluetooth.region_table";

struct Power {
  uint8_t br;
  uint8_t edr;
  uint8_t ble;
};

struct State {
  State() {
    region_table_enabled = ::android::base::GetBoolProperty(kRegionTableEnabledProperty, false);
    ReadDefaultPower();
    ReadRegionTable();
  }
  void ReadDefaultPower() {
    const std::string value = ::android::base::GetProperty(kDefaultPowerProperty, "");
    if (value.empty()) {
      __android_log_print(ANDROID_LOG_ERROR, kTag,
                          "BluetoothSar: no default value in the property");
      return;
    }
    const std::vector<std::string> fields = legacy::Split(value);
    if (fields.size() != 3) {
      __android_log_print(ANDROID_LOG_ERROR, kTag,
                          "buildDefaultMaxPowerFromProperty: the size of default Max Power is not "
                          "correct");
      return;
    }
    default_power = {static_cast<uint8_t>(std::atoi(fields[0].c_str())),
                     static_cast<uint8_t>(std::atoi(fields[1].c_str())),
                     static_cast<uint8_t>(std::atoi(fields[2].c_str()))};
  }
  void ReadRegionTable() {
    const std::string value = ::android::base::GetProperty(kRegionTableProperty, "");
    if (value.empty()) {
      __android_log_print(ANDROID_LOG_ERROR, kTag, "BluetoothSar: no region table in the property");
      return;
    }
    const std::vector<std::string> fields = legacy::Split(value);
    if (fields.empty() || fields.size() % 4 != 0) {
      __android_log_print(ANDROID_LOG_ERROR, kTag,
                          "buildCountryCodeTableFromProperty: the size of the region table is not "
                          "correct");
      return;
    }
    region_table.clear();
    for (size_t i = 0; i < fields.size(); i += 4) {
      // A repeated area code keeps its first entry.
      region_table.emplace(static_cast<int32_t>(std::atoi(fields[i].c_str())),
                           Power{static_cast<uint8_t>(std::atoi(fields[i + 1].c_str())),
                                 static_cast<uint8_t>(std::atoi(fields[i + 2].c_str())),
                                 static_cast<uint8_t>(std::atoi(fields[i + 3].c_str()))});
    }
    __android_log_print(ANDROID_LOG_INFO, kTag,
                        "buildCountryCodeTableFromProperty: SAR power table size %zu",
                        region_table.size());
  }

  PendingCommandWatcher watcher{kTag, kOpcode};
  bool high_resolution = false;
  std::map<int32_t, Power> region_table;
  bool region_table_enabled = false;
  Power default_power{80, 80, 80};
  FlowSlot slot{&watcher};
};

State& GetState() {
  static State state;
  return state;
}

uint8_t ScopeCap(uint8_t value, bool high_resolution) {
  const int8_t cap = static_cast<int8_t>(value);
  uint8_t scoped = static_cast<uint8_t>(cap);
  if (cap > BluetoothSar::kMaxCap) {
    __android_log_print(ANDROID_LOG_WARN, kTag, "scopeCap: cap %d is greater than %u, set to %u",
                        cap, unsigned{BluetoothSar::kMaxCap}, unsigned{BluetoothSar::kMaxCap});
    scoped = BluetoothSar::kMaxCap;
  } else if (cap < 0) {
    __android_log_print(ANDROID_LOG_WARN, kTag, "scopeCap: cap %d is negative, set to 0", cap);
    scoped = 0;
  }
  return high_resolution ? scoped : static_cast<uint8_t>(scoped / 4);
}

std::string Groups(const std::vector<uint8_t>& values, size_t group) {
  std::string text;
  char buffer[64];
  for (size_t i = 0; i + group <= values.size(); i += group) {
    if (group == 4) {
      std::snprintf(buffer, sizeof(buffer), "<br=%u, edr=%u, ble=%u, hr=%u>", unsigned{values[i]},
                    unsigned{values[i + 1]}, unsigned{values[i + 2]}, unsigned{values[i + 3]});
    } else {
      std::snprintf(buffer, sizeof(buffer), "<br=%u, edr=%u, ble=%u>", unsigned{values[i]},
                    unsigned{values[i + 1]}, unsigned{values[i + 2]});
    }
    if (!text.empty()) text += ' ';
    text += buffer;
  }
  return text;
}

// Sends the caps of one operation: twelve values in the three-value form,
// sixteen in the four-value form.
ndk::ScopedAStatus SendCaps(const char* operation, const std::vector<uint8_t>& values,
                            const std::string& info, const std::string& off_text) {
  State& state = GetState();
  std::lock_guard lock(state.slot.mutex);
  if (state.slot.flow() == nullptr) {
    __android_log_print(ANDROID_LOG_WARN, kTag, "%s: Unable to set power cap %s", operation,
                        off_text.c_str());
    return legacy::Refused();
  }
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: %d %s", operation, state.watcher.pending(),
                      info.c_str());
  std::vector<uint8_t> command = values.size() == 16
                                     ? std::vector<uint8_t>{0x00, 0xFF, 0x11, 0x01}
                                     : std::vector<uint8_t>{0x00, 0xFF, 0x0F, 0x01, 0x02, 0x00};
  for (uint8_t value : values) command.push_back(ScopeCap(value, state.high_resolution));
  if (!state.watcher.Send(*state.slot.flow(), command)) return legacy::Refused();
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus TechBased(int8_t br, int8_t edr, int8_t ble) {
  const uint8_t b = static_cast<uint8_t>(br);
  const uint8_t e = static_cast<uint8_t>(edr);
  const uint8_t l = static_cast<uint8_t>(ble);
  char text[64];
  std::snprintf(text, sizeof(text), "<br=%u, edr=%u, ble=%u>", unsigned{b}, unsigned{e},
                unsigned{l});
  return SendCaps("setBluetoothTechBasedTxPowerCap", {b, e, l, b, e, l, b, e, l, b, e, l}, text,
                  text);
}

void AreaCodeStep(int32_t code, bool as_default) {
  State& state = GetState();
  Power power = state.default_power;
  if (as_default) {
    __android_log_print(ANDROID_LOG_INFO, kTag,
                        "setBluetoothAreaCodeInt: Set default region power to the BT chip");
  } else if (auto it = state.region_table.find(code);
             state.region_table_enabled && it != state.region_table.end()) {
    __android_log_print(ANDROID_LOG_INFO, kTag, "setBluetoothAreaCodeInt: The region code is %d",
                        code);
    power = it->second;
  } else {
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "setBluetoothAreaCodeInt: Sar Table is not enabled OR area code not found");
  }
  (void)TechBased(static_cast<int8_t>(power.br), static_cast<int8_t>(power.edr),
                  static_cast<int8_t>(power.ble));
}

bool GroupsFit(const char* operation, const std::vector<uint8_t>& chain0,
               const std::vector<uint8_t>& chain1, const std::vector<uint8_t>& beamforming,
               size_t group) {
  if (chain0.size() == group && chain1.size() == group && beamforming.size() == 2 * group) {
    return true;
  }
  __android_log_print(ANDROID_LOG_ERROR, kTag,
                      "%s: groups of %zu, %zu and %zu values, not %zu, %zu and %zu", operation,
                      chain0.size(), chain1.size(), beamforming.size(), group, group, 2 * group);
  return false;
}

ndk::ScopedAStatus ModeBased(const char* operation, const std::vector<uint8_t>& chain0,
                             const std::vector<uint8_t>& chain1,
                             const std::vector<uint8_t>& beamforming, size_t group) {
  if (!legacy::CallerAllowed(kTag, operation)) return legacy::Refused();
  if (!GroupsFit(operation, chain0, chain1, beamforming, group)) return legacy::Refused();
  std::vector<uint8_t> values = chain0;
  values.insert(values.end(), chain1.begin(), chain1.end());
  values.insert(values.end(), beamforming.begin(), beamforming.end());
  const std::vector<uint8_t> beam0(beamforming.begin(), beamforming.begin() + group);
  const std::vector<uint8_t> beam1(beamforming.begin() + group, beamforming.end());
  const std::string info = "Chain 0 Power Cap:" + Groups(chain0, group) +
                           ", Chain 1 Power Cap:" + Groups(chain1, group) +
                           ", Beamforming Power Cap Chain 0: " + Groups(beam0, group) +
                           ", Chain 1:" + Groups(beam1, group);
  const std::string off =
      "Chain 0:" + Groups(chain0, group) + ", Chain 1:" + Groups(chain1, group) +
      "Beamforming: Chain 0:" + Groups(beam0, group) + ", Chain 1:" + Groups(beam1, group);
  return SendCaps(operation, values, info, off);
}

}  // namespace

std::shared_ptr<BluetoothSar> BluetoothSar::Get() {
  GetState();
  static std::shared_ptr<BluetoothSar> service = ndk::SharedRefBase::make<BluetoothSar>();
  return service;
}

ndk::ScopedAStatus BluetoothSar::setBluetoothTxPowerCap(int8_t cap) {
  if (!legacy::CallerAllowed(kTag, "setBluetoothTxPowerCap")) return legacy::Refused();
  const std::string text = std::to_string(cap);
  return SendCaps("setBluetoothTxPowerCap", std::vector<uint8_t>(12, static_cast<uint8_t>(cap)),
                  "Cap=" + text, text);
}

ndk::ScopedAStatus BluetoothSar::setBluetoothTechBasedTxPowerCap(int8_t br, int8_t edr,
                                                                 int8_t ble) {
  if (!legacy::CallerAllowed(kTag, "setBluetoothTechBasedTxPowerCap")) return legacy::Refused();
  return TechBased(br, edr, ble);
}

ndk::ScopedAStatus BluetoothSar::setBluetoothModeBasedTxPowerCap(
    const std::vector<uint8_t>& chain0, const std::vector<uint8_t>& chain1,
    const std::vector<uint8_t>& beamforming) {
  return ModeBased("setBluetoothModeBasedTxPowerCap", chain0, chain1, beamforming, 3);
}

ndk::ScopedAStatus BluetoothSar::setBluetoothModeBasedTxPowerCapPlusHR(
    const std::vector<uint8_t>& chain0, const std::vector<uint8_t>& chain1,
    const std::vector<uint8_t>& beamforming) {
  return ModeBased("setBluetoothModeBasedTxPowerCapPlusHR", chain0, chain1, beamforming, 4);
}

ndk::ScopedAStatus BluetoothSar::setBluetoothAreaCode(int32_t area_code) {
  if (!legacy::CallerAllowed(kTag, "setBluetoothAreaCode")) return legacy::Refused();
  AreaCodeStep(area_code, false);
  return ndk::ScopedAStatus::ok();
}

void BluetoothSar::OnBluetoothEnabled(::android::hardware::bluetooth::hci::HciFlowControl* flow) {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "OnBluetoothEnabled");
  State& state = GetState();
  {
    std::lock_guard lock(state.slot.mutex);
    state.high_resolution =
        ::android::hardware::bluetooth::conf::Config::GetInstance().sar_backoff_high_resolution_;
  }
  state.slot.Enable(flow);
}

void BluetoothSar::OnBluetoothDisabled() {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "OnBluetoothDisabled");
  GetState().slot.Disable();
}

void BluetoothSar::OnBluetoothCommandReset() {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "OnBluetoothCommandReset");
  AreaCodeStep(0, true);
}

}  // namespace vendor::norvale::bluetooth_ext::sar::aidl::implementation

// ---------------------------------------------------------------------------
namespace vendor::norvale::bluetooth_ext::ext::aidl::implementation {
namespace {

using ::android::hardware::bluetooth::hci::HciEventWatcher;
using ::android::hardware::bluetooth::hci::HciFlowControl;
using ::android::hardware::bluetooth::hci::PacketText;

constexpr char kTag[] = "veder.aidl.btext";
constexpr auto kAnswerWait = std::chrono::seconds(2);
constexpr uint8_t kInjectRecord = 99;
constexpr size_t kRecordLimit = 127;

// The status of the first answer of one call.
class OneShot {
 public:
  void Fulfil(uint8_t status) {
    {
      std::lock_guard lock(mutex_);
      if (done_) return;
      done_ = true;
      status_ = status;
    }
    answered_.release();
  }
  // The answer's status, or `timeout_status` when none came by `deadline`;
  // an answer after that is ignored.
  uint8_t Wait(pw::chrono::SystemClock::time_point deadline, uint8_t timeout_status) {
    (void)answered_.try_acquire_until(deadline);
    std::lock_guard lock(mutex_);
    if (!done_) {
      done_ = true;
      status_ = timeout_status;
    }
    return status_;
  }

 private:
  std::mutex mutex_;
  bool done_ = false;
  uint8_t status_ = 0;
  pw::sync::BinarySemaphore answered_;
};

class BtExtEventWatcher : public HciEventWatcher {
 public:
  BtExtEventWatcher(uint16_t opcode, OneShot& result)
      : HciEventWatcher(kTag, 0x0E, opcode), result_(result) {}
  bool OnEventReceive(const std::vector<uint8_t>& event) override {
    const bool has_status = event.size() > 5;
    const uint8_t status = has_status ? event[5] : 0xFF;
    const std::string text = PacketText(event);
    if (has_status && status == 0) {
      __android_log_print(ANDROID_LOG_INFO, kTag, "OnEventReceive: Recv Success VSE <%s>",
                          text.c_str());
    } else {
      __android_log_print(ANDROID_LOG_WARN, kTag, "OnEventReceive: Recv Failure VSE <%s>",
                          text.c_str());
    }
    result_.Fulfil(status);
    return true;
  }

 private:
  OneShot& result_;
};

// Calls share it; enable and disable wait for the calls in flight.
std::shared_mutex flow_mutex;
HciFlowControl* g_flow = nullptr;

}  // namespace

std::shared_ptr<BluetoothHciInject> BluetoothHciInject::Get() {
  static std::shared_ptr<BluetoothHciInject> service =
      ndk::SharedRefBase::make<BluetoothHciInject>();
  return service;
}

ndk::ScopedAStatus BluetoothHciInject::setBluetoothCmdPacket(int32_t opcode_value,
                                                             const std::vector<uint8_t>& params,
                                                             bool* result) {
  *result = false;
  if (!legacy::CallerAllowed(kTag, "setBluetoothCmdPacket")) return legacy::Refused();
  if (opcode_value < 0 || opcode_value > 0xFFFF) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "setBluetoothCmdPacket: opcode %d out of range",
                        opcode_value);
    return legacy::Refused();
  }
  if (params.size() > kMaxParams) {
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "setBluetoothCmdPacket: %zu parameter bytes, at most %zu fit a command",
                        params.size(), kMaxParams);
    return legacy::Refused();
  }
  const uint16_t opcode = static_cast<uint16_t>(opcode_value);
  const uint8_t n = static_cast<uint8_t>(params.size());
  // The flow control stays with this call until it has unregistered its
  // watcher, so a close cannot take it away underneath.
  std::shared_lock flow_lock(flow_mutex);
  if (g_flow == nullptr) {
    __android_log_print(ANDROID_LOG_WARN, kTag,
                        "setBluetoothCmdPacket: Unable to inject 0x%04x, Bluetooth is off",
                        unsigned{opcode});
    return legacy::Refused();
  }
  char t[32];
  std::snprintf(t, sizeof(t), "0x%04x LEN 0x%02x", unsigned{opcode}, unsigned{n});
  __android_log_print(ANDROID_LOG_DEBUG, kTag,
                      "setBluetoothCmdPacket: inject opcode: %s params: %s", t,
                      legacy::Hex(params.data(), params.size()).c_str());
  std::string record = std::string("setBluetoothCmdPacket: ") + t;
  if (record.size() > kRecordLimit) record.resize(kRecordLimit);
  ::android::hardware::bluetooth::V1_1::btlinux::debug::DebugCentral::Get().UpdateRecord(
      static_cast<AnchorType>(kInjectRecord), record);
  std::vector<uint8_t> command = {static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8),
                                  n};
  command.insert(command.end(), params.begin(), params.end());
  __android_log_print(ANDROID_LOG_INFO, kTag, "setBluetoothCmdPacket: inject hci_cmd: %s",
                      PacketText(command).c_str());
  OneShot answer;
  BtExtEventWatcher watcher(opcode, answer);
  g_flow->RegisterEventWatcher(&watcher);
  const pw::chrono::SystemClock::time_point deadline = pw::chrono::SystemClock::now() + kAnswerWait;
  uint8_t status = kTimeoutStatus;
  if (g_flow->Send(HciFlowControl::kCommand, command.data(), command.size()) == 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "setBluetoothCmdPacket: the flow control refused it");
    answer.Fulfil(kTimeoutStatus);
  }
  status = answer.Wait(deadline, kTimeoutStatus);
  g_flow->UnregisterEventWatcher(&watcher);
  __android_log_print(status == 0 ? ANDROID_LOG_INFO : ANDROID_LOG_ERROR, kTag,
                      "setBluetoothCmdPacket: 0x%04x LEN 0x%02x Result 0x%02x", unsigned{opcode},
                      unsigned{n}, unsigned{status});
  *result = status == 0;
  return ndk::ScopedAStatus::ok();
}

void BluetoothHciInject::OnBluetoothEnabled(HciFlowControl* flow) {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "OnBluetoothEnabled");
  std::lock_guard lock(flow_mutex);
  g_flow = flow;
}

void BluetoothHciInject::OnBluetoothDisabled() {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "OnBluetoothDisabled");
  std::lock_guard lock(flow_mutex);
  g_flow = nullptr;
}

}  // namespace vendor::norvale::bluetooth_ext::ext::aidl::implementation

// ---------------------------------------------------------------------------
namespace vendor::norvale::bluetooth_ext::ewp::aidl::implementation {
namespace {

using legacy::FlowSlot;
using legacy::PendingCommandWatcher;

constexpr char kTag[] = "veder.aidl.ewp";
constexpr uint16_t kOpcode = 0xFE20;
constexpr uint8_t kEwpRecord = 100;

struct State {
  PendingCommandWatcher watcher{kTag, kOpcode, /*show_opcode=*/true};
  FlowSlot slot{&watcher};
};

State& GetState() {
  static State state;
  return state;
}

ndk::ScopedAStatus SendEwp(const char* operation, bool on, uint16_t value) {
  State& state = GetState();
  std::lock_guard lock(state.slot.mutex);
  if (state.slot.flow() == nullptr) {
    __android_log_print(ANDROID_LOG_WARN, kTag, "%s: Unable to %s EWP logging.", operation,
                        on ? "enable" : "disable");
    return legacy::Refused();
  }
  ::android::hardware::bluetooth::V1_1::btlinux::debug::DebugCentral::Get().UpdateRecord(
      static_cast<AnchorType>(kEwpRecord), operation);
  const std::vector<uint8_t> command = {kOpcode & 0xFF,
                                        kOpcode >> 8,
                                        0x06,
                                        0x14,
                                        static_cast<uint8_t>(on ? 0x01 : 0x00),
                                        0xFF,
                                        0x00,
                                        static_cast<uint8_t>(value),
                                        static_cast<uint8_t>(value >> 8)};
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: %d Sending VSC <%s>", operation,
                      state.watcher.pending(),
                      ::android::hardware::bluetooth::hci::PacketText(command).c_str());
  if (!state.watcher.Send(*state.slot.flow(), command)) return legacy::Refused();
  return ndk::ScopedAStatus::ok();
}

}  // namespace

std::shared_ptr<BluetoothEwp> BluetoothEwp::Get() {
  static std::shared_ptr<BluetoothEwp> service = ndk::SharedRefBase::make<BluetoothEwp>();
  return service;
}

ndk::ScopedAStatus BluetoothEwp::enableEwp(int32_t value) {
  if (value < 0 || value > 0xFFFF) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "enableEwp: value %d out of range", value);
    return legacy::Refused();
  }
  return SendEwp("enableEwp", true, static_cast<uint16_t>(value));
}

ndk::ScopedAStatus BluetoothEwp::disableEwp() { return SendEwp("disableEwp", false, 0); }

void BluetoothEwp::OnBluetoothEnabled(::android::hardware::bluetooth::hci::HciFlowControl* flow) {
  GetState().slot.Enable(flow);
}

void BluetoothEwp::OnBluetoothDisabled() { GetState().slot.Disable(); }

}  // namespace vendor::norvale::bluetooth_ext::ewp::aidl::implementation

// ---------------------------------------------------------------------------
namespace vendor::norvale::bluetooth_ext::finder::aidl::implementation {
namespace {

using legacy::FlowSlot;
using legacy::PendingCommandWatcher;

constexpr char kTag[] = "veder.aidl.pof";
constexpr uint16_t kOpcode = 0xFD62;

struct State {
  PendingCommandWatcher watcher{kTag, kOpcode};
  FlowSlot slot{&watcher};
  std::mutex mutex;
  bool powered_off_mode = false;
  std::vector<uint8_t> keys;
};

State& GetState() {
  static State state;
  return state;
}

}  // namespace

std::shared_ptr<BluetoothFinder> BluetoothFinder::Get() {
  static std::shared_ptr<BluetoothFinder> service = ndk::SharedRefBase::make<BluetoothFinder>();
  return service;
}

ndk::ScopedAStatus BluetoothFinder::setPoweredOffMode(bool enable) {
  __android_log_print(ANDROID_LOG_INFO, kTag, "setPoweredOffMode: %d", enable ? 1 : 0);
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  state.powered_off_mode = enable;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BluetoothFinder::sendPrecomputedKeys(const std::vector<uint8_t>& keys) {
  if (!legacy::CallerAllowed(kTag, "sendPrecomputedKeys")) return legacy::Refused();
  State& state = GetState();
  __android_log_print(ANDROID_LOG_INFO, kTag, "sendPrecomputedKeys: %d", state.watcher.pending());
  std::lock_guard lock(state.mutex);
  if (keys.size() > kMaxKeyBytes - state.keys.size()) {
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "sendPrecomputedKeys: %zu more key bytes would pass the limit of %zu "
                        "(%zu kept)",
                        keys.size(), kMaxKeyBytes, state.keys.size());
    return legacy::Refused();
  }
  state.keys.insert(state.keys.end(), keys.begin(), keys.end());
  return ndk::ScopedAStatus::ok();
}

void BluetoothFinder::OnBluetoothEnabled(
    ::android::hardware::bluetooth::hci::HciFlowControl* flow) {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "OnBluetoothEnabled");
  GetState().slot.Enable(flow);
}

void BluetoothFinder::OnBluetoothDisabled() { GetState().slot.Disable(); }

bool BluetoothFinder::powered_off_mode() {
  std::lock_guard lock(GetState().mutex);
  return GetState().powered_off_mode;
}

std::vector<uint8_t> BluetoothFinder::keys() {
  std::lock_guard lock(GetState().mutex);
  return GetState().keys;
}

}  // namespace vendor::norvale::bluetooth_ext::finder::aidl::implementation
