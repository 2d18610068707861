// Seeds of vek_settings_service_fuzz: the method byte and a request encoded
// by the firmware's own messages, for every method and value type.
//   vek_settings_service_fuzz_seeds firmware/platform/rpc_services/settings/corpus
#include <cstring>
#include <string>

#include "fuzz_testing/seed_writer.h"
#include "pb_encode.h"
#include "settings.pb.h"

namespace {

// Encodes behind the method byte, so the message has 255 of the 256 bytes, then trims the seed to
// what was written: a message of 12 bytes gives a seed of 13, and one that encodes to nothing
// gives the method byte alone.
template <typename Message>
vek::fuzz::Seed Request(uint8_t method, const pb_msgdesc_t* fields, const Message& message) {
  vek::fuzz::Seed seed(256);
  seed[0] = method;
  pb_ostream_t stream = pb_ostream_from_buffer(seed.data() + 1, seed.size() - 1);
  pb_encode(&stream, fields, &message);
  seed.resize(1 + stream.bytes_written);
  return seed;
}

// Nanopb leaves out a submessage whose has_ flag is false, so both flags must be set for the value
// to reach the seed. The zeroed request and the size less one keep the name terminated. The caller
// then fills the union member that belongs to `tag`.
vek_shared_settings_SetSettingRequest Set(const char* name, pb_size_t tag) {
  vek_shared_settings_SetSettingRequest request = vek_shared_settings_SetSettingRequest_init_zero;
  request.has_setting = true;
  std::strncpy(request.setting.name, name, sizeof(request.setting.name) - 1);
  request.setting.has_value = true;
  request.setting.value.which_value = tag;
  return request;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  vek_shared_settings_GetSettingValueRequest get =
      vek_shared_settings_GetSettingValueRequest_init_zero;
  std::strcpy(get.name, "EnableSmartAoD");
  writer.Add("get_value", Request(0, vek_shared_settings_GetSettingValueRequest_fields, get));
  // The terminator copied here ends the name after six characters; the tail of the longer name
  // stays in the array but is not encoded.
  std::strcpy(get.name, "nosuch");
  writer.Add("get_unknown", Request(0, vek_shared_settings_GetSettingValueRequest_fields, get));
  vek_shared_settings_GetSettingsRequest list{0};
  writer.Add("list_first", Request(1, vek_shared_settings_GetSettingsRequest_fields, list));
  list.cursor = 0x123456789ull;
  writer.Add("list_bad_cursor", Request(1, vek_shared_settings_GetSettingsRequest_fields, list));

  auto set_bool = Set("EnableSmartRsb", vek_shared_settings_Value_bool_value_tag);
  set_bool.setting.value.value.bool_value = true;
  writer.Add("set_bool", Request(2, vek_shared_settings_SetSettingRequest_fields, set_bool));
  auto set_int32 = Set("EnableSmartTouchLevel", vek_shared_settings_Value_int32_value_tag);
  set_int32.setting.value.value.int32_value = -7;
  writer.Add("set_int32", Request(2, vek_shared_settings_SetSettingRequest_fields, set_int32));
  // Tag and member agree, so the request is well formed; it is the setting that holds an int32.
  auto wrong = Set("EnableSmartTouchLevel", vek_shared_settings_Value_int64_value_tag);
  wrong.setting.value.value.int64_value = 1ll << 40;
  writer.Add("set_wrong_type", Request(2, vek_shared_settings_SetSettingRequest_fields, wrong));
  auto set_double =
      Set("VekAtRuntimeFlags__example_double", vek_shared_settings_Value_double_value_tag);
  set_double.setting.value.value.double_value = 2.5;
  writer.Add("set_flag_double",
             Request(2, vek_shared_settings_SetSettingRequest_fields, set_double));
  // The value stays 0, yet it is encoded: a oneof member is written whenever its tag is selected.
  auto set_float = Set("LocationServiceMode", vek_shared_settings_Value_float_value_tag);
  writer.Add("set_float", Request(2, vek_shared_settings_SetSettingRequest_fields, set_float));
  // has_setting stays false, so the setting is left out altogether.
  vek_shared_settings_SetSettingRequest empty = vek_shared_settings_SetSettingRequest_init_zero;
  writer.Add("set_nothing", Request(2, vek_shared_settings_SetSettingRequest_fields, empty));
  return writer.Finish();
}
