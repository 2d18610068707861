// The settings, their listeners and the RPC service over them.
#include "vek/rpc_services/settings/settings_service.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "pb_decode.h"
#include "pb_encode.h"
#include "rpc_call.h"

namespace vek::rpc_services::settings {
namespace {

// Trims the buffer to the bytes written; otherwise the unused zeros of the 256 would be sent as
// part of the payload.
template <typename Request>
std::vector<std::byte> Encode(const pb_msgdesc_t* fields, const Request& request) {
  std::vector<std::byte> bytes(256);
  pb_ostream_t stream =
      pb_ostream_from_buffer(reinterpret_cast<pb_byte_t*>(bytes.data()), bytes.size());
  EXPECT_TRUE(pb_encode(&stream, fields, &request));
  bytes.resize(stream.bytes_written);
  return bytes;
}

// Checks the RPC layer's status only. The response's own status field is left to the caller, so a
// refused setting still has to arrive in an OK packet. A failed expectation does not stop the
// test: the caller then gets whatever was decoded into the zeroed response.
template <typename Response>
Response Decode(const pb_msgdesc_t* fields, const pw::rpc::internal::Packet& answer) {
  EXPECT_EQ(answer.status(), pw::OkStatus());
  Response response{};
  pb_istream_t stream = pb_istream_from_buffer(
      reinterpret_cast<const pb_byte_t*>(answer.payload().data()), answer.payload().size());
  EXPECT_TRUE(pb_decode(&stream, fields, &response));
  return response;
}

// The server and the service are new for each test, but the settings are reached through global
// accessors and keep their values, so a test that changes one affects those that run later in the
// process. The destructor unregisters the service while both members still exist.
class SettingsServiceTest : public ::testing::Test {
 protected:
  SettingsServiceTest() { caller_.server().RegisterService(service_); }
  ~SettingsServiceTest() override { caller_.server().UnregisterService(service_); }

  vek_shared_settings_GetSettingsResponse GetSettings(uint64_t cursor) {
    vek_shared_settings_GetSettingsRequest request{cursor};
    const auto bytes = Encode(vek_shared_settings_GetSettingsRequest_fields, request);
    return Decode<vek_shared_settings_GetSettingsResponse>(
        vek_shared_settings_GetSettingsResponse_fields,
        caller_.Call(SettingsService::kServiceId, SettingsService::kGetSettingsMethodId, bytes));
  }

  // Returns the response's status; the tests expect 0 for a value that was set, 1 for an unknown
  // name, 2 for a wrong type and 4 for an unusable name. `value` is converted to the member that
  // `tag` selects; for a tag other than these three the union stays zero.
  uint32_t Set(const char* name, pb_size_t tag, int64_t value) {
    vek_shared_settings_SetSettingRequest request = vek_shared_settings_SetSettingRequest_init_zero;
    request.has_setting = true;
    std::strncpy(request.setting.name, name, sizeof(request.setting.name) - 1);
    request.setting.has_value = true;
    request.setting.value.which_value = tag;
    if (tag == vek_shared_settings_Value_int32_value_tag)
      request.setting.value.value.int32_value = static_cast<int32_t>(value);
    if (tag == vek_shared_settings_Value_int64_value_tag)
      request.setting.value.value.int64_value = value;
    if (tag == vek_shared_settings_Value_bool_value_tag)
      request.setting.value.value.bool_value = value != 0;
    const auto bytes = Encode(vek_shared_settings_SetSettingRequest_fields, request);
    return Decode<vek_shared_settings_SetSettingResponse>(
               vek_shared_settings_SetSettingResponse_fields,
               caller_.Call(SettingsService::kServiceId, SettingsService::kSetSettingMethodId,
                            bytes))
        .status;
  }

  test::RpcCaller caller_;
  SettingsService service_;
};

// Cursor 0 both starts the walk and marks its end, hence the do-while.
TEST_F(SettingsServiceTest, CursorZeroWalksAllElevenSettingsInOrder) {
  std::vector<std::string> names;
  uint64_t cursor = 0;
  do {
    const auto response = GetSettings(cursor);
    ASSERT_EQ(response.status, 0u);
    names.push_back(response.setting.name);
    cursor = response.next_cursor;
    // Bounds the loop: a cursor that never came back to 0 fails at the twelfth name instead of
    // running forever.
    ASSERT_LT(names.size(), 12u);
  } while (cursor != 0);
  ASSERT_EQ(names.size(), 11u);
  EXPECT_EQ(names.front(), "VekAtRuntimeFlags__example_bool");
  EXPECT_EQ(names[6], "EnableSmartTouchLevel");
  EXPECT_EQ(names.back(), "DynamicGnssOptOut");
  EXPECT_EQ(GetSettings(12345).status, 1u);
}

TEST_F(SettingsServiceTest, SetChecksTheRequestAndTheValueType) {
  EXPECT_EQ(Set("EnableSmartTouchLevel", vek_shared_settings_Value_int64_value_tag, 3), 2u);
  EXPECT_EQ(Set("EnableSmartTouchLevel", vek_shared_settings_Value_int32_value_tag, 3), 0u);
  // Read past the RPC, to show that the service changed the same setting the firmware reads.
  EXPECT_EQ(EnableSmartTouchLevel().GetValue(), 3);
  EXPECT_EQ(Set("NoSuchSetting", vek_shared_settings_Value_bool_value_tag, 1), 1u);
  EXPECT_EQ(Set("", vek_shared_settings_Value_bool_value_tag, 1), 4u);
  EXPECT_EQ(Set(std::string(85, 'x').c_str(), vek_shared_settings_Value_bool_value_tag, 1), 4u);
  // Status 2 and not 1: the name is found, and the refusal is for the tag.
  EXPECT_EQ(Set("EnableSmartAoD", 9, 1), 2u);
  // The setting outlives the test, so the 3 must not stay behind.
  EnableSmartTouchLevel().SetValue(0);
}

class CountingListener : public SettingListener<bool> {
 public:
  std::vector<bool> values;
  void OnSettingChanged(bool value) override { values.push_back(value); }
};

// Registers through a read-only view and sets through the RPC, so both must reach one setting. The
// listeners are locals and have to be unregistered before they go out of scope; only EXPECT is
// used in between, because a failing ASSERT would return early and skip that.
TEST_F(SettingsServiceTest, SettingTheCurrentValueStillNotifies) {
  CountingListener first;
  CountingListener second;
  ReadOnlySetting<bool> view(EnableDebugUartLogging());
  view.RegisterListener(first);
  view.RegisterListener(second);
  const bool current = view.GetValue();
  EXPECT_EQ(Set("EnableDebugUartLogging", vek_shared_settings_Value_bool_value_tag, current), 0u);
  EXPECT_EQ(first.values, std::vector<bool>{current});
  EXPECT_EQ(second.values, std::vector<bool>{current});
  view.UnregisterListener(first);
  view.UnregisterListener(second);
  // Notifies nobody now, so the count stays at the one call from above.
  EnableDebugUartLogging().SetValue(current);
  EXPECT_EQ(first.values.size(), 1u);
}

// A null position asks for the first setting. The check for the end relies on DynamicGnssOptOut
// being last, so it has to run before `stranger` is built.
TEST(SettingListTest, GetNextReportsTheEndAndStrangers) {
  UntypedSetting* next = nullptr;
  ASSERT_TRUE(UntypedSetting::GetNext(nullptr, next).ok());
  EXPECT_EQ(UntypedSetting::GetNext(&DynamicGnssOptOut(), next), pw::Status::NotFound());
  Setting<bool> stranger("stranger", false);
  // A setting built later joins the list at its end.
  EXPECT_TRUE(UntypedSetting::GetNext(&DynamicGnssOptOut(), next).ok());
  EXPECT_EQ(next, &stranger);
}

}  // namespace
}  // namespace vek::rpc_services::settings
