// Seeds of display_control_datagram_fuzz: display-control envelopes as the
// application processor's protobuf writes them, one a seed:
//   display_control_datagram_fuzz_seeds <corpus-dir>
// (firmware/services/display/v3/test/display_control_corpus).
#include <string>

#include "fuzz_testing/seed_writer.h"
#include "halv3_mcu_message.pb.h"

namespace {

namespace ap = ::display_offload::halv3_mcu_message;

// The bytes are the bare serialized message, with no length or header added, because the fuzz
// target passes its whole input on as one datagram.
vek::fuzz::Seed Bytes(const ap::Halv3McuMessage& message) {
  const std::string wire = message.SerializeAsString();
  return vek::fuzz::Seed(wire.begin(), wire.end());
}

// Sets the type alone; requests with parameters fill in their own field afterwards.
ap::Halv3McuMessage Of(ap::MessageType type) {
  ap::Halv3McuMessage message;
  message.set_message_type(type);
  return message;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;

  ap::Halv3McuMessage begin = Of(ap::BEGIN_DISPLAY_CONTROL);
  // The fraction exercises truncation: 128.7 becomes 128 in the low 16 bits of the sync data.
  begin.mutable_begin_display_control_params()->set_display_brightness(128.7f);
  begin.mutable_begin_display_control_params()->set_display_power_mode(ap::DOZE);
  writer.Add("begin_display_control", Bytes(begin));
  writer.Add("end_display_control", Bytes(Of(ap::END_DISPLAY_CONTROL)));
  writer.Add("begin_display_updates", Bytes(Of(ap::BEGIN_DISPLAY_UPDATES)));
  writer.Add("get_framebuffer", Bytes(Of(ap::GET_FRAMEBUFFER)));
  writer.Add("get_next_chunk", Bytes(Of(ap::GET_NEXT_FRAMEBUFFER_CHUNK)));

  ap::Halv3McuMessage config = Of(ap::SET_BRIGHTNESS_CONFIG);
  auto* params = config.mutable_set_brightness_config_params();
  params->set_display_timeout_ms(15000);
  // Twenty values are the longest list the reader accepts; a 21st would give RESOURCE_EXHAUSTED.
  // The other two lists stay empty, so the seed also mixes full and empty ones. The brightness
  // values run from 0 to 0.95.
  for (int i = 0; i < 20; ++i) {
    params->add_aod_lux(static_cast<float>(i));
    params->add_interactive_brightness(static_cast<float>(i) / 20);
  }
  writer.Add("set_brightness_config", Bytes(config));

  ap::Halv3McuMessage gesture = Of(ap::SET_GESTURE_CONFIG);
  // The second gesture flag stays unset, so the seed covers parameters that are only partly
  // filled.
  gesture.mutable_set_gesture_config_params()->set_wake_on_tilt(true);
  writer.Add("set_gesture_config", Bytes(gesture));

  ap::Halv3McuMessage ramp = Of(ap::SET_BRIGHTNESS_RAMP_CONFIG);
  auto* ramp_params = ramp.mutable_set_brightness_ramp_config_params();
  // Each submessage gets a single field, which leaves the remaining ones for the fuzzer to add by
  // mutation.
  ramp_params->mutable_aod()->set_f1(100);
  ramp_params->mutable_nbm()->set_f5(50);
  ramp_params->mutable_fade_config()->set_f2(400);
  ramp_params->set_f4(3000);
  writer.Add("set_brightness_ramp_config", Bytes(ramp));
  // The writer's result becomes the exit code.
  return writer.Finish();
}
