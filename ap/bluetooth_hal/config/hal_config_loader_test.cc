/*
 * Checks that the settings loader starts from its defaults, overlays JSON on them and follows
 * system properties, and that the shared JSON parse and the command-line dump tool agree with it.
 * Most loader tests construct HalConfigLoaderImpl with false, so no file is read, then feed it a
 * JSON string and query it. Properties are process-wide, so the fixture clears them around each
 * test. The list used while fallback is on also outlives a test, which limits what a test may load
 * while the fallback property is true.
 */
#include "bluetooth_hal/config/hal_config_loader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "android/log_capture.h"
#include "bluetooth_hal/config/json_config.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "cs_config.pb.h"
#include "firmware_config.pb.h"
#include "pathroot/pathroot.h"

namespace bluetooth_hal::config {
namespace {

using transport::TransportType;
using util::AndroidBaseWrapper;

constexpr char kTag[] = "bluetooth_hal.hal_config";

// Clearing in both the constructor and the destructor keeps a property set by one test from
// changing the next. The loaders are locals of the test bodies, so they are gone before the
// destructor runs.
class HalConfigLoaderTest : public ::testing::Test {
 protected:
  HalConfigLoaderTest() { util::ClearPropertiesForTesting(); }
  ~HalConfigLoaderTest() override { util::ClearPropertiesForTesting(); }
  void SetProperty(const char* key, const char* value) { util::SetPropertyForTesting(key, value); }
  // Plain numbers let the expectations use types without naming an enumerator, and make a mismatch
  // readable.
  std::vector<int> Priority(const HalConfigLoaderImpl& loader) {
    std::vector<int> types;
    for (TransportType type : loader.GetTransportTypePriority()) {
      types.push_back(static_cast<int>(type));
    }
    return types;
  }
};

TEST_F(HalConfigLoaderTest, NoFileGivesEveryDefault) {
  // The root and the capture must exist before the loader, because its default argument makes the
  // constructor load at once. The root names a directory expected not to exist, so the open fails
  // whatever the host has under /vendor.
  vek::pathroot::ScopedRoot root("/tmp/bt_hal_config_no_such_root");
  vek::android_log::ScopedCapture capture;
  HalConfigLoaderImpl loader;
  // The logged path is the configured one, without the root in front.
  EXPECT_TRUE(capture.Contains(
      "LoadConfigFromFile: Failed to open json file /vendor/etc/bluetooth/hal_config.json"));
  // 1 is TransportType::kUartH4, the single element of the default list.
  EXPECT_EQ(Priority(loader), std::vector<int>{1});
  EXPECT_FALSE(loader.IsFastDownloadEnabled());
  EXPECT_FALSE(loader.IsSarBackoffHighResolutionEnabled());
  EXPECT_EQ(loader.GetBtRegOnDelayMs(), 100);
  EXPECT_EQ(loader.GetBtUartDevicePort(), "/dev/ttySAC16");
  EXPECT_FALSE(loader.IsAcceleratedBtOnSupported());
  EXPECT_FALSE(loader.IsThreadDispatcherEnabled());
  EXPECT_FALSE(loader.IsBtPowerControlledByLpp());
  EXPECT_TRUE(loader.GetHwStagesWithoutLppControlBtPowerPin().empty());
  EXPECT_TRUE(loader.GetUnsupportedHwStages().empty());
  EXPECT_EQ(loader.GetVendorTransportCrashIntervalSec(), 3600);
  EXPECT_FALSE(loader.IsHpUartSkipSuspendSupported());
  EXPECT_FALSE(loader.IsEnergyControllerLoggingSupported());
  EXPECT_FALSE(loader.IsVeDerRestartRecoverySupported());
  EXPECT_FALSE(loader.IsBleNonConnectionSarEnabled());
  EXPECT_EQ(loader.GetKernelRxWakelockTimeMilliseconds(), 0);
  EXPECT_FALSE(loader.IsLowPowerModeSupported());
  // A fallback type is stored from the start, although fallback itself stays off until its
  // property is set.
  EXPECT_EQ(loader.GetTransportFallbackType(), 1);
  EXPECT_EQ(loader.GetLpmEnableProcNode(), "/proc/bluetooth/sleep/lpm");
  EXPECT_EQ(loader.GetLpmWakingProcNode(), "/proc/bluetooth/sleep/btwrite");
  EXPECT_EQ(loader.GetLpmWakelockCtrlProcNode(), "/proc/bluetooth/sleep/wakelock_ctrl");
  EXPECT_EQ(loader.GetRfkillFolderPrefix(), "/sys/class/rfkill/rfkill");
  EXPECT_EQ(loader.GetRfkillTypeBluetooth(), "bluetooth");
  EXPECT_FALSE(loader.IsEnhancedPacketValidationSupported());
  EXPECT_FALSE(loader.IsTranportFallbackEnabled());
  EXPECT_FALSE(loader.IsBtSnoopLogFullModeOn());
  EXPECT_FALSE(loader.IsUserDebugOrEngBuild());
  // The rate is the same for the UART type and for the number 100, so the query has an answer for
  // both.
  EXPECT_EQ(loader.GetUartBaudRate(TransportType::kUartH4), 4000000);
  EXPECT_EQ(loader.GetUartBaudRate(static_cast<TransportType>(100)), 4000000);
}

// With the property on, only the stored type can keep fallback off. 0 lies below the range 1 to
// 999, 1000 is the value for none and 5000 lies above; each ends up as 1000, and the configured
// list [100, 1] stays in effect.
TEST_F(HalConfigLoaderTest, FallbackTypesOutsideRangeSwitchFallbackOff) {
  SetProperty("bluetooth.transport.fallback", "true");
  for (int type : {0, 1000, 5000}) {
    // Each type gets a new loader, since loads build on each other and a 1000 left from the last
    // round could hide a type that was ignored.
    HalConfigLoaderImpl loader(false);
    ASSERT_TRUE(
        loader.LoadConfigFromString("{\"transport_fallback_type\": " + std::to_string(type) +
                                    ", \"transport_type_priority\": [100, 1]}"));
    EXPECT_EQ(loader.GetTransportFallbackType(), 1000) << type;
    EXPECT_EQ(Priority(loader), (std::vector<int>{100, 1})) << type;
  }
  // The effective fallback list is built once per process: keep fallback
  // off while loading a valid type here.
  SetProperty("bluetooth.transport.fallback", "false");
  HalConfigLoaderImpl kept(false);
  ASSERT_TRUE(kept.LoadConfigFromString("{\"transport_fallback_type\": 999}"));
  // 999 is the top of the valid range and is stored unchanged.
  EXPECT_EQ(kept.GetTransportFallbackType(), 999);
}

TEST_F(HalConfigLoaderTest, FallbackPropertySwitchesTheEffectiveList) {
  HalConfigLoaderImpl loader(false);
  // The key is in lower camel case here and in snake case elsewhere; protobuf's JSON parser takes
  // both spellings of a field name.
  ASSERT_TRUE(loader.LoadConfigFromString("{\"transportTypePriority\": [100, 101]}"));
  EXPECT_EQ(Priority(loader), (std::vector<int>{100, 101}));
  SetProperty("bluetooth.transport.fallback", "true");
  // Nothing is loaded between the two queries, so the property has to be read on each call. The 1
  // is the default fallback type, as this JSON sets none.
  EXPECT_EQ(Priority(loader), std::vector<int>{1});
  // The one-element list stays as first built.
  ASSERT_TRUE(loader.LoadConfigFromString("{\"transport_fallback_type\": 5}"));
  EXPECT_EQ(Priority(loader), std::vector<int>{1});
  SetProperty("bluetooth.transport.fallback", "false");
  // Switching the property off brings [100, 101] back: the fallback list is returned in place of
  // the configured one and does not overwrite it.
  EXPECT_EQ(Priority(loader), (std::vector<int>{100, 101}));
}

// The text breaks off after the third key, so the first two are well formed. A loader that applied
// fields while parsing would report 7 and /dev/ttyX1 here; a failed load has to leave the settings
// alone.
TEST_F(HalConfigLoaderTest, SyntaxErrorAfterValidFieldsAppliesNothing) {
  HalConfigLoaderImpl loader(false);
  vek::android_log::ScopedCapture capture;
  EXPECT_FALSE(
      loader.LoadConfigFromString("{\"reg_on_delay_ms\": 7, \"uart_device_port\": \"/dev/ttyX1\", "
                                  "\"low_power_mode_enabled\": "));
  EXPECT_EQ(loader.GetBtRegOnDelayMs(), 100);
  EXPECT_EQ(loader.GetBtUartDevicePort(), "/dev/ttySAC16");
  const auto texts = capture.Texts(kTag);
  ASSERT_EQ(texts.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // parser's own wording after the prefix is left open.
  EXPECT_EQ(texts[0].rfind("LoadConfigFromString: Failed to parse json file, error: ", 0), 0u);
}

// An explicit 0 counts as present and replaces the default 100. Protobuf cannot tell an empty list
// from a missing one, so [] leaves the default [1]. The unknown key neither fails the load nor
// stops the fields after it.
TEST_F(HalConfigLoaderTest, PresenceUnknownKeysAndLists) {
  HalConfigLoaderImpl loader(false);
  ASSERT_TRUE(loader.LoadConfigFromString(
      "{\"reg_on_delay_ms\": 0, \"misspelt_key\": 5, \"transport_type_priority\": [],"
      " \"unsupported_hw_stages\": [\"EVT1\", \"EVT2\"]}"));
  EXPECT_EQ(loader.GetBtRegOnDelayMs(), 0);
  EXPECT_EQ(Priority(loader), std::vector<int>{1});
  EXPECT_EQ(loader.GetUnsupportedHwStages(), (std::vector<std::string>{"EVT1", "EVT2"}));
  // A second load keeps what it leaves out.
  ASSERT_TRUE(loader.LoadConfigFromString("{\"unsupported_hw_stages\": []}"));
  // An empty list therefore cannot clear an earlier one: both stages remain.
  EXPECT_EQ(loader.GetUnsupportedHwStages().size(), 2u);
  EXPECT_EQ(loader.GetBtRegOnDelayMs(), 0);
}

// One loader sees every new property value with no load in between, so these answers must not be
// cached.
TEST_F(HalConfigLoaderTest, LiveProperties) {
  HalConfigLoaderImpl loader(false);
  // Pairs a property value with the expected answer; the second loop reuses `full` for the
  // build-type answer.
  struct Case {
    const char* mode;
    bool full;
  };
  // The match is case-sensitive, so "FULL" does not count.
  for (const Case& c : {Case{"full", true}, Case{"FULL", false}, Case{"filtered", false}}) {
    SetProperty("persist.bluetooth.btsnooplogmode", c.mode);
    EXPECT_EQ(loader.IsBtSnoopLogFullModeOn(), c.full) << c.mode;
  }
  for (const Case& c : {Case{"userdebug", true}, Case{"eng", true}, Case{"user", false}}) {
    SetProperty("ro.build.type", c.mode);
    EXPECT_EQ(loader.IsUserDebugOrEngBuild(), c.full) << c.mode;
  }
}

TEST_F(HalConfigLoaderTest, BqrMaskWrittenOnlyOnDebuggableBuildsWhenChanged) {
  AndroidBaseWrapper& properties = AndroidBaseWrapper::GetWrapper();
  {
    // The build type is set before the loader is constructed, because the loader keeps its
    // debuggable flag in a const member.
    SetProperty("ro.build.type", "user");
    HalConfigLoaderImpl user(false);
    ASSERT_TRUE(user.LoadConfigFromString("{\"bqr_event_mask\": \"0x1F\"}"));
    // "unset" is the default passed to the query, so getting it back shows that the load wrote no
    // mask.
    EXPECT_EQ(properties.GetProperty("persist.bluetooth.bqr.event_mask", "unset"), "unset");
  }
  SetProperty("ro.build.type", "userdebug");
  HalConfigLoaderImpl debuggable(false);
  vek::android_log::ScopedCapture capture;
  ASSERT_TRUE(debuggable.LoadConfigFromString(
      "{\"bqr_event_mask\": \"0x1F\", \"ldac_quality_mode\": \"balanced\"}"));
  EXPECT_EQ(properties.GetProperty("persist.bluetooth.bqr.event_mask", ""), "0x1F");
  EXPECT_EQ(properties.GetProperty("persist.bluetooth.a2dp_ldac.default_quality_mode", ""),
            "balanced");
  EXPECT_TRUE(capture.Contains("UpdateBqrEventMask: Set to default bqr.event_mask: 0x1F."));
  EXPECT_TRUE(capture.Contains(
      "UpdateLdacQualityMode: Set persist.bluetooth.a2dp_ldac.default_quality_mode: balanced."));
  // The first load logged the same text, so it is dropped before the second load is judged by the
  // log.
  capture.Clear();
  ASSERT_TRUE(debuggable.LoadConfigFromString("{\"bqr_event_mask\": \"0x1F\"}"));
  // The property already holds 0x1F. Its value would look the same after a second write, so only
  // the log can show that none took place.
  EXPECT_FALSE(capture.Contains("bqr.event_mask"));
}

TEST_F(HalConfigLoaderTest, DumpText) {
  HalConfigLoaderImpl loader(false);
  ASSERT_TRUE(loader.LoadConfigFromString(
      "{\"transport_type_priority\": [100, 1], \"unsupported_hw_stages\": [\"A\", \"B\"]}"));
  const std::string dump = loader.DumpConfigToString();
  // This check is anchored at the start of the dump; the later ones accept their text anywhere in
  // it.
  EXPECT_EQ(dump.rfind("--- HalConfigLoader State ---\nIsFastDownloadEnabled: false\n", 0), 0u);
  EXPECT_NE(dump.find("GetBtUartDevicePort: \"/dev/ttySAC16\"\n"), std::string::npos);
  // Both lists agree because the fixture cleared the fallback property; with it on, the effective
  // one could differ from the configured one.
  EXPECT_NE(dump.find("GetTransportTypePriority (Effective): [100, 1]\n"
                      "  (Configured List): [100, 1]\n  (Fallback Type): 1\n"),
            std::string::npos);
  EXPECT_NE(dump.find("GetUnsupportedHwStages: [A, B]\n"), std::string::npos);
  // Matching these lines as one string also fixes their order and the closing rule.
  EXPECT_NE(dump.find("IsEnhancedPacketValidationSupported: \"false\"\n"
                      "IsUserDebugOrEngBuild (Property): false\n"
                      "---------------------------------\n"),
            std::string::npos);
}

// Tries the parse options on the firmware and calibration messages without their loaders:
// "accumulated_buffer" in lower case must match ACCUMULATED_BUFFER, and "no_such_key" must be
// skipped.
TEST(JsonConfigTest, SchemasParseWithTheLoadersOptions) {
  std::string error;
  proto::FirmwareConfigsContainer firmware;
  ASSERT_TRUE(ParseJsonConfig(
      R"({"firmware_configs": [{"transport_type": 100,
          "firmware_data_loading_type": "accumulated_buffer",
          "fixed_size_reading": {"chunk_size": 200},
          "setup_commands": {"hci_reset": [1, 3, 12, 0, 300]}, "no_such_key": 1}]})",
      firmware, error))
      << error;
  ASSERT_EQ(firmware.firmware_configs_size(), 1);
  const auto& entry = firmware.firmware_configs(0);
  EXPECT_EQ(entry.firmware_data_loading_type(), proto::ACCUMULATED_BUFFER);
  // Giving a fixed_size_reading object is what selects this case of the oneof.
  EXPECT_EQ(entry.data_reading_method_case(), proto::FirmwareConfigForTransport::kFixedSizeReading);
  // The first four values are an HCI Reset: packet type 1, opcode 0x0C03 with its low byte first,
  // and length 0. The fifth, 300, is too big for a byte, and the parse keeps it whole.
  EXPECT_EQ(entry.setup_commands().hci_reset(4), 300u);  // the loaders keep the low 8 bits
  EXPECT_FALSE(entry.has_chip_id());

  proto::CalibrationCommands calibration;
  ASSERT_TRUE(ParseJsonConfig(
      R"({"commands": [{"packet_type": 1, "opcode": 64900, "payload_length": 2, "sub_opcode": [1], "data": [7]}]})",
      calibration, error));
  EXPECT_EQ(calibration.commands(0).opcode(), 64900u);

  // The message still holds the command parsed above, so the size check below would catch old
  // content that survived a failed parse.
  EXPECT_FALSE(ParseJsonConfig("{\"commands\": [", calibration, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(calibration.commands_size(), 0);  // parsed into a fresh message
}

TEST(BtHalConfigToolTest, PrintsDumpOfSampleFile) {
  // The build supplies both paths as macros. Standard error is discarded and the pipe carries
  // standard output alone.
  const std::string command =
      std::string(BT_HAL_CONFIG_TOOL) + " " + BT_HAL_CONFIG_SAMPLE + " 2>/dev/null";
  // With pclose as the deleter, the pipe is closed and the tool waited for even when an assertion
  // returns early. The exit status is not looked at, so the checks rest on the output.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_NE(pipe, nullptr);
  std::string output;
  // fgets stores at most 255 characters and a terminator, so a longer line arrives in pieces that
  // are joined again.
  std::array<char, 256> buffer;
  while (fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) output += buffer.data();
  // The built-in delay is 100 and the built-in port /dev/ttySAC16, so a tool that printed only
  // defaults would fail here.
  EXPECT_NE(output.find("GetBtRegOnDelayMs: 0\n"), std::string::npos) << output;
  EXPECT_NE(output.find("GetBtUartDevicePort: \"/dev/ttySAC18\"\n"), std::string::npos);
  EXPECT_NE(output.find("GetTransportTypePriority (Effective): [100, 1]\n"), std::string::npos);
  EXPECT_NE(output.find("IsLowPowerModeSupported: true\n"), std::string::npos);
  EXPECT_NE(output.find("GetUnsupportedHwStages: [EVT1]\n"), std::string::npos);
}

}  // namespace
}  // namespace bluetooth_hal::config
