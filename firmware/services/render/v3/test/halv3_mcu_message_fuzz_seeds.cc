// Seeds of render_v3_message_fuzz: render-link envelopes as the application
// processor's protobuf writes them, each after its 2-byte length (little
// endian); a seed is one envelope or a whole exchange:
//   render_v3_message_fuzz_seeds <corpus-dir>
// (firmware/services/render/v3/test/message_corpus).
#include <string>

#include "fuzz_testing/seed_writer.h"
#include "halv3_mcu_message.pb.h"

namespace {

namespace ap = ::display_offload::halv3_mcu_message;

// Writes the framing the fuzz target reads back: two length bytes, low byte first, then the
// serialized envelope. A 300-byte envelope starts with 0x2c 0x01. It appends, so repeated calls on
// one seed build an exchange.
void Append(vek::fuzz::Seed& seed, const ap::Halv3McuMessage& message) {
  const std::string wire = message.SerializeAsString();
  seed.push_back(static_cast<uint8_t>(wire.size() & 0xff));
  // Two length bytes reach 65535, so an envelope has to stay below 65536 bytes. The largest ones
  // here carry 4000 bytes of payload.
  seed.push_back(static_cast<uint8_t>(wire.size() >> 8));
  seed.insert(seed.end(), wire.begin(), wire.end());
}

// A seed of a single datagram. The fuzz target begins each input with no session, so a message
// played alone names a session that does not exist yet.
vek::fuzz::Seed Bytes(const ap::Halv3McuMessage& message) {
  vek::fuzz::Seed seed;
  Append(seed, message);
  return seed;
}

}  // namespace

// Exits with 2 when the writer cannot be opened, otherwise with what Finish() returns. The single
// messages stay in scope because the two exchanges at the end reuse or copy them.
int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;

  ap::Halv3McuMessage request;
  // The id 7 stands both in the envelope and in the parameters, and the messages below use it too,
  // so they meet this session when they follow the request.
  request.set_message_type(ap::REQUEST_RENDER_SESSION);
  request.set_session_id(7);
  auto* params = request.mutable_request_render_session_params();
  params->set_renderer_type(ap::RENDERER_TYPE_TESTING);
  params->set_id(7);
  params->set_z_order(17);
  params->mutable_bounding_box()->set_bottom(100);
  params->mutable_bounding_box()->set_left(10);
  // Two edges are fractions and two are whole numbers, so the seed carries both forms of
  // coordinate.
  params->mutable_bounding_box()->set_right(110.4f);
  params->mutable_bounding_box()->set_top(20.5f);
  params->add_authorized_bindings("heart_rate");
  params->add_prohibited_bindings("location");
  writer.Add("request_render_session", Bytes(request));

  ap::Halv3McuMessage capabilities;
  capabilities.set_message_type(ap::GET_CAPABILITIES);
  writer.Add("get_capabilities", Bytes(capabilities));

  ap::Halv3McuMessage eligibility;
  eligibility.set_message_type(ap::SET_SESSION_ELIGIBILITY);
  eligibility.set_session_id(7);
  eligibility.mutable_set_session_eligibility_params()->set_eligibility(ap::ELIGIBILITY_1);
  writer.Add("set_eligibility", Bytes(eligibility));

  ap::Halv3McuMessage box;
  box.set_message_type(ap::SET_SESSION_BOUNDING_BOX);
  box.set_session_id(7);
  // Left and top stay unset and read as 0, which gives a box of 50 by 60 at the origin.
  box.mutable_set_session_bounding_box_params()->mutable_bounding_box()->set_right(50);
  box.mutable_set_session_bounding_box_params()->mutable_bounding_box()->set_bottom(60);
  writer.Add("set_bounding_box", Bytes(box));

  ap::Halv3McuMessage z_order;
  z_order.set_message_type(ap::SET_SESSION_Z_ORDER);
  z_order.set_session_id(7);
  // Negative and below the 17 of the request, so in the exchange the session's order drops.
  z_order.mutable_set_session_z_order_params()->set_z_order(-1);
  writer.Add("set_z_order", Bytes(z_order));

  ap::Halv3McuMessage selected;
  selected.set_message_type(ap::SET_SELECTED_RENDER_SESSIONS);
  // Of the ids 1 to 12 only 7 is ever requested in the exchange; the others select sessions that
  // do not exist.
  for (int id = 1; id <= 12; ++id) {
    selected.mutable_set_selected_render_sessions_params()->add_session_id(id);
  }
  writer.Add("set_selected", Bytes(selected));

  ap::Halv3McuMessage header;
  header.set_message_type(ap::RENDER_SESSION_MESSAGE_TO_MCU_HEADER);
  header.set_session_id(7);
  header.mutable_render_session_data_header()->set_header("header");
  // Announces exactly the 100 bytes of the payload seed below. Played alone, this seed ends while
  // the transfer still waits for its payload.
  header.mutable_render_session_data_header()->set_payload_size(100);
  writer.Add("session_header", Bytes(header));

  ap::Halv3McuMessage payload;
  payload.set_message_type(ap::RENDER_SESSION_MESSAGE_TO_MCU_PAYLOAD);
  payload.set_session_id(7);
  payload.mutable_render_session_data_payload()->set_payload(std::string(100, 'p'));
  writer.Add("session_payload", Bytes(payload));

  ap::Halv3McuMessage time;
  time.set_message_type(ap::SEND_TIME_REFERENCE);
  time.mutable_time_reference_snapshot()->set_unix_time_at_boot_ms(1700000000000ull);
  // One hour after midnight, with an offset of one hour west of GMT.
  time.mutable_time_reference_snapshot()->set_ms_since_midnight(3600000);
  time.mutable_time_reference_snapshot()->set_gmtoff_sec(-3600);
  writer.Add("time_reference", Bytes(time));

  ap::Halv3McuMessage locale;
  locale.set_message_type(ap::SET_LOCALE_CONFIG);
  locale.mutable_set_locale_config_params()->set_decimal_separator(',');
  locale.mutable_set_locale_config_params()->set_group_size_primary(3);
  // Adds the ten code points 48 to 57, '0' first.
  for (int d = 0; d < 10; ++d) locale.mutable_set_locale_config_params()->add_digits('0' + d);
  writer.Add("locale", Bytes(locale));

  ap::Halv3McuMessage diagnostic;
  diagnostic.set_message_type(ap::RENDER_SESSION_DIAGNOSTIC);
  diagnostic.mutable_render_session_diagnostic_data()->set_serialized_diagnostic_message("d");
  diagnostic.mutable_render_session_diagnostic_data()->set_diagnostic_request_id(42);
  writer.Add("diagnostic", Bytes(diagnostic));

  // Messages without parameters. The numeric type goes into the name, so the reset, which the fuzz
  // target encodes as 24, becomes bare_24.
  for (auto type : {ap::CLOSE_SESSION, ap::RESET_RENDER_SESSIONS, ap::GET_OFFLOAD_CYCLE_STATS}) {
    ap::Halv3McuMessage bare;
    bare.set_message_type(type);
    bare.set_session_id(7);
    writer.Add("bare_" + std::to_string(static_cast<int>(type)), Bytes(bare));
  }
  // A whole exchange: request, attributes, a message in three pieces,
  // selection, close.
  vek::fuzz::Seed exchange;
  // The request has to come first, as the attributes after it address session 7.
  Append(exchange, request);
  Append(exchange, eligibility);
  Append(exchange, box);
  Append(exchange, z_order);
  ap::Halv3McuMessage long_header = header;
  // 9000 is the sum of the pieces below, 4000 + 4000 + 1000, so the last piece completes the
  // message. Changing one side alone leaves the transfer open or overfull.
  long_header.mutable_render_session_data_header()->set_payload_size(9000);
  Append(exchange, long_header);
  // With its envelope a 4000-byte piece still fits the 4096-byte packets of the fuzz target's
  // link.
  for (size_t piece : {4000u, 4000u, 1000u}) {
    ap::Halv3McuMessage chunk = payload;
    chunk.mutable_render_session_data_payload()->set_payload(std::string(piece, 'q'));
    Append(exchange, chunk);
  }
  Append(exchange, selected);
  Append(exchange, locale);
  ap::Halv3McuMessage close;
  close.set_message_type(ap::CLOSE_SESSION);
  close.set_session_id(7);
  Append(exchange, close);
  writer.Add("exchange", exchange);

  // The Ostel renderer: a session, an engine-sized message, a diagnostics
  // request and the close.
  vek::fuzz::Seed ostel;
  // The copy keeps the box, z-order and bindings. The id has to change in the envelope and in the
  // parameters alike.
  ap::Halv3McuMessage ostel_request = request;
  ostel_request.set_session_id(8);
  ostel_request.mutable_request_render_session_params()->set_renderer_type(ap::RENDERER_TYPE_OSTEL);
  ostel_request.mutable_request_render_session_params()->set_id(8);
  Append(ostel, ostel_request);
  ap::Halv3McuMessage ostel_header = header;
  ostel_header.set_session_id(8);
  ostel_header.mutable_render_session_data_header()->set_header(std::string(20, '\x15'));
  // Matches the 600 bytes below, so one payload datagram completes the message.
  ostel_header.mutable_render_session_data_header()->set_payload_size(600);
  Append(ostel, ostel_header);
  ap::Halv3McuMessage ostel_payload = payload;
  ostel_payload.set_session_id(8);
  ostel_payload.mutable_render_session_data_payload()->set_payload(std::string(600, 'o'));
  Append(ostel, ostel_payload);
  // Sent before the close, so the handler runs while session 8 is open.
  Append(ostel, diagnostic);
  close.set_session_id(8);
  Append(ostel, close);
  writer.Add("ostel_exchange", ostel);
  return writer.Finish();
}
