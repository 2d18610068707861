// Seeds of display_offload_mcu_message_fuzz: MCU-to-application-processor
// envelopes, each after its 2-byte length (little endian); a seed is one
// envelope or an exchange:
//   display_offload_mcu_message_fuzz_seeds <corpus-dir>
// (ap/display_offload_service/test/corpus).
#include <string>

#include "fuzz_testing/seed_writer.h"
#include "halv3_mcu_message.pb.h"

namespace {

namespace halv3 = ::display_offload::halv3_mcu_message;

// Packs one record in the form the fuzz target's record reader takes apart: low length byte, high
// length byte, then the serialized envelope. An envelope of 300 bytes starts with 44 and 1, since
// 1 * 256 + 44 = 300. The two bytes can state at most 65535, so an envelope has to stay within
// that. Records are added at the end, so the order of calls is the order of delivery.
void Append(vek::fuzz::Seed& seed, const halv3::Halv3McuMessage& message) {
  const std::string wire = message.SerializeAsString();
  seed.push_back(static_cast<uint8_t>(wire.size() & 0xff));
  seed.push_back(static_cast<uint8_t>(wire.size() >> 8));
  seed.insert(seed.end(), wire.begin(), wire.end());
}

vek::fuzz::Seed Bytes(const halv3::Halv3McuMessage& message) {
  vek::fuzz::Seed seed;
  Append(seed, message);
  return seed;
}

// The session id goes into both the envelope and the response inside it. Renderer details are
// filled in whatever the status, so a refusal carries them too, and the capabilities seed below
// takes its renderer from here.
halv3::Halv3McuMessage Answer(int32_t id, halv3::Status status) {
  halv3::Halv3McuMessage message;
  message.set_message_type(halv3::REQUEST_RENDER_SESSION_RESPONSE);
  message.set_session_id(id);
  auto* response = message.mutable_request_render_session_response();
  response->set_status(status);
  response->set_session_id(id);
  auto* info = response->mutable_renderer_info();
  info->set_renderer_type(halv3::RENDERER_TYPE_TESTING);
  info->set_version("3.1");
  info->set_maximum_header_size_bytes(256);
  auto* capability = info->add_capabilities();
  capability->set_key("fonts");
  capability->set_value("2");
  auto* flag = info->add_feature_flags();
  flag->set_key("aod");
  flag->set_value(true);
  return message;
}

// Unlike an answer to a request, a failure names its session in the envelope alone.
halv3::Halv3McuMessage Failed(int32_t id) {
  halv3::Halv3McuMessage message;
  message.set_message_type(halv3::SESSION_FAILED);
  message.set_session_id(id);
  message.mutable_session_failed_params()->set_reason(3);
  message.mutable_session_failed_params()->set_message_string("renderer stopped");
  return message;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;

  writer.Add("session_granted", Bytes(Answer(1, halv3::SUCCESS)));
  writer.Add("session_refused", Bytes(Answer(2, halv3::FAILURE_UNKNOWN)));
  writer.Add("session_failed", Bytes(Failed(1)));

  // The fuzz target has requested sessions 1 to 4 before the first record, so each id here meets a
  // request. Session 3 is granted before it fails, which makes the failure hit an open session;
  // session 4 gets an answer whose status is the unset value.
  vek::fuzz::Seed exchange;
  Append(exchange, Answer(1, halv3::SUCCESS));
  Append(exchange, Answer(3, halv3::SUCCESS));
  Append(exchange, Failed(3));
  Append(exchange, Answer(4, halv3::STATUS_UNSET));
  writer.Add("grant_fail_refuse", exchange);

  // A session message from the MCU: its header and two payload pieces.
  halv3::Halv3McuMessage from_header;
  from_header.set_message_type(halv3::RENDER_SESSION_MESSAGE_FROM_MCU_HEADER);
  from_header.set_session_id(1);
  from_header.mutable_render_session_data_header()->set_header("watch-face");
  // The stated size is the sum of the two 4-byte pieces appended below, so the second piece
  // completes the message.
  from_header.mutable_render_session_data_header()->set_payload_size(8);
  halv3::Halv3McuMessage piece;
  piece.set_message_type(halv3::RENDER_SESSION_MESSAGE_FROM_MCU_PAYLOAD);
  piece.set_session_id(1);
  piece.mutable_render_session_data_payload()->set_payload("abcd");
  vek::fuzz::Seed message_from_mcu;
  // The grant comes first so that the header and pieces arrive for a session that has been
  // answered.
  Append(message_from_mcu, Answer(1, halv3::SUCCESS));
  Append(message_from_mcu, from_header);
  Append(message_from_mcu, piece);
  Append(message_from_mcu, piece);
  writer.Add("session_message_from_mcu", message_from_mcu);

  halv3::Halv3McuMessage begin;
  begin.set_message_type(halv3::BEGIN_DISPLAY_CONTROL_RESPONSE);
  begin.mutable_begin_display_control_response()->set_status(halv3::SUCCESS);
  writer.Add("begin_display_control_response", Bytes(begin));

  halv3::Halv3McuMessage end;
  end.set_message_type(halv3::END_DISPLAY_CONTROL_RESPONSE);
  end.mutable_end_display_control_response()->set_last_display_brightness_configured(25.9f);
  end.mutable_end_display_control_response()->set_last_display_power_mode_configured(halv3::DOZE);
  halv3::Halv3McuMessage shown;
  shown.set_message_type(halv3::GET_IS_SURFACE_SHOWN_RESPONSE);
  shown.mutable_is_surface_shown_response()->set_is_surface_shown(true);
  // The envelope used alone in the seed above starts this exchange, so the later answers are also
  // tried after a successful begin.
  vek::fuzz::Seed display_control;
  Append(display_control, begin);
  Append(display_control, end);
  Append(display_control, shown);
  writer.Add("display_control_answers", display_control);

  // The supported renderer is copied out of a session answer built just for it; the id and status
  // passed there do not reach this envelope.
  halv3::Halv3McuMessage capabilities;
  capabilities.set_message_type(halv3::GET_CAPABILITIES_RESPONSE);
  capabilities.mutable_capabilities()->set_enabled(true);
  *capabilities.mutable_capabilities()->add_supported_renderers() =
      Answer(1, halv3::SUCCESS).request_render_session_response().renderer_info();
  writer.Add("capabilities", Bytes(capabilities));
  return 0;
}
