// display_ap_client: the application processor's side of display offload on
// both links ("Renderer" and "DisplayControl"), speaking Halv3McuMessage as
// the display offload service does.
//
//   display_ap_client read-back <out.rgb>
//       On the render link: a testing session (id 4, z-order 4) over
//       0,0,480,480, selected. On the display-control link:
//       SET_BRIGHTNESS_CONFIG (one point: always-on brightness 100 and
//       interactive brightness 200, so the MCU keeps the always-on display
//       at a manual brightness of 100; without a configuration it takes
//       the always-on display as disabled and turns the panel off),
//       BEGIN_DISPLAY_CONTROL (brightness 100, DOZE) and
//       BEGIN_DISPLAY_UPDATES ("begin control <status>", "begin updates
//       <status>"), a pause of at least three frames, END_DISPLAY_UPDATES, a
//       pause for the last frame's transfer to the panel, then
//       GET_FRAMEBUFFER ("header <w> x <h> stride <s> rle <0|1>") and
//       GET_NEXT_FRAMEBUFFER_CHUNK until a chunk is the last ("chunks <n>
//       bytes <total>"). The joined chunks are expanded by this program's
//       own reader of the run-length format and written to <out.rgb> as
//       rows of 3-byte pixels ("decoded <bytes> black <n> cyan <n>"). Last
//       END_DISPLAY_CONTROL ("end control <power mode>").
//       Exit status 0 when every answer came and the picture decoded whole.
//
// Answers are waited for at most 20 s on the wall clock.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "blocking_data_link.h"
#include "halv3_mcu_message.pb.h"
#include "halv3_messages.h"
#include "mcu_supervisord/data_link/vek_data_link.h"
#include "vek/shared/data_link/data_link.h"

namespace {

using namespace std::chrono_literals;
namespace pb = display_offload::halv3_mcu_message;
using vek::e2e::Await;
using vek::e2e::BlockingLink;
using vek::e2e::Of;
using vek::e2e::Send;
using vek::shared::data_link::DataLink;
using vek::shared::data_link::VekDataLink;

constexpr int32_t kSessionId = 4;

// The run-length format of the read-back: items of a 32-bit little-endian
// header (bit 31: a run of one pixel repeated, else a group of literal
// pixels; bits 0-30: the count) and their pixels, row after row.
std::optional<std::vector<uint8_t>> Expand(const std::string& stream, size_t pixels) {
  std::vector<uint8_t> out;
  out.reserve(pixels * 3);
  size_t at = 0;
  while (at + 4 <= stream.size()) {
    uint32_t header = 0;
    for (int i = 0; i < 4; ++i)
      header |= static_cast<uint32_t>(static_cast<uint8_t>(stream[at + i])) << (8 * i);
    at += 4;
    const uint32_t count = header & 0x7FFFFFFFu;
    const bool run = (header & 0x80000000u) != 0;
    const size_t body = run ? 3 : static_cast<size_t>(count) * 3;
    if ((run && count < 2) || count == 0 || stream.size() - at < body ||
        out.size() / 3 + count > pixels) {
      return std::nullopt;
    }
    for (uint32_t i = 0; i < count; ++i) {
      const size_t from = at + (run ? 0 : static_cast<size_t>(i) * 3);
      out.insert(out.end(), stream.begin() + static_cast<long>(from),
                 stream.begin() + static_cast<long>(from + 3));
    }
    at += body;
  }
  if (at != stream.size() || out.size() != pixels * 3) return std::nullopt;
  return out;
}

int ReadBack(BlockingLink& render, BlockingLink& control, const char* out_path) {
  pb::Halv3McuMessage request = Of(pb::REQUEST_RENDER_SESSION);
  request.set_session_id(kSessionId);
  auto* params = request.mutable_request_render_session_params();
  params->set_renderer_type(pb::RENDERER_TYPE_TESTING);
  params->set_id(kSessionId);
  params->set_z_order(4);
  params->mutable_bounding_box()->set_right(480);
  params->mutable_bounding_box()->set_bottom(480);
  if (!Send(render, request)) return 1;
  std::optional<pb::Halv3McuMessage> granted = Await(render, pb::REQUEST_RENDER_SESSION_RESPONSE);
  if (!granted.has_value()) return 1;
  std::printf("session %d status %s\n", granted->session_id(),
              pb::Status_Name(granted->request_render_session_response().status()).c_str());
  pb::Halv3McuMessage select = Of(pb::SET_SELECTED_RENDER_SESSIONS);
  select.mutable_set_selected_render_sessions_params()->add_session_id(kSessionId);
  if (!Send(render, select)) return 1;

  // The display offload service configures brightness before it hands the
  // panel over; the MCU's brightness service decides the mode from it.
  pb::Halv3McuMessage brightness = Of(pb::SET_BRIGHTNESS_CONFIG);
  auto* curve = brightness.mutable_set_brightness_config_params();
  curve->add_aod_lux(0);
  curve->add_interactive_lux(0);
  curve->add_aod_brightness(100);
  curve->add_interactive_brightness(200);
  if (!Send(control, brightness)) return 1;

  pb::Halv3McuMessage begin = Of(pb::BEGIN_DISPLAY_CONTROL);
  begin.mutable_begin_display_control_params()->set_display_brightness(100);
  begin.mutable_begin_display_control_params()->set_display_power_mode(pb::DOZE);
  if (!Send(control, begin)) return 1;
  std::optional<pb::Halv3McuMessage> began = Await(control, pb::BEGIN_DISPLAY_CONTROL_RESPONSE);
  if (!began.has_value()) return 1;
  std::printf("begin control %s\n",
              pb::Status_Name(began->begin_display_control_response().status()).c_str());
  if (!Send(control, Of(pb::BEGIN_DISPLAY_UPDATES))) return 1;
  std::optional<pb::Halv3McuMessage> updates = Await(control, pb::BEGIN_DISPLAY_UPDATES_RESPONSE);
  if (!updates.has_value()) return 1;
  std::printf("begin updates %s\n",
              pb::Status_Name(updates->begin_display_updates_response().status()).c_str());
  std::fflush(stdout);
  std::this_thread::sleep_for(250ms);  // at least three frames at 60 Hz
  if (!Send(control, Of(pb::END_DISPLAY_UPDATES)) ||
      !Await(control, pb::END_DISPLAY_UPDATES_RESPONSE).has_value()) {
    return 1;
  }
  // A frame still going to the panel ends at its next vsync; a read-back
  // asked before would get its first chunk only on the next request.
  std::this_thread::sleep_for(100ms);

  if (!Send(control, Of(pb::GET_FRAMEBUFFER))) return 1;
  std::optional<pb::Halv3McuMessage> header = Await(control, pb::FRAMEBUFFER_HEADER);
  if (!header.has_value()) return 1;
  const pb::FramebufferHeader& info = header->framebuffer_header();
  std::printf("header %d x %d stride %d rle %d\n", info.width(), info.height(),
              info.stride_pixels(), info.is_rle() ? 1 : 0);
  std::string stream;
  int chunks = 0;
  for (;;) {
    std::optional<pb::Halv3McuMessage> chunk = Await(control, pb::FRAMEBUFFER_PAYLOAD);
    if (!chunk.has_value()) return 1;
    ++chunks;
    stream += chunk->framebuffer_payload().pixels();
    if (chunk->framebuffer_payload().is_last()) break;
    if (!Send(control, Of(pb::GET_NEXT_FRAMEBUFFER_CHUNK))) return 1;
  }
  std::printf("chunks %d bytes %zu\n", chunks, stream.size());
  const size_t pixels = static_cast<size_t>(info.width()) * static_cast<size_t>(info.height());
  std::optional<std::vector<uint8_t>> picture = Expand(stream, pixels);
  if (!picture.has_value()) {
    std::printf("the stream does not decode to %zu pixels\n", pixels);
    return 1;
  }
  size_t black = 0;
  size_t cyan = 0;
  for (size_t i = 0; i < picture->size(); i += 3) {
    const uint8_t r = (*picture)[i], g = (*picture)[i + 1], b = (*picture)[i + 2];
    black += r == 0 && g == 0 && b == 0 ? 1 : 0;
    cyan += r == 0 && g == 0xFF && b == 0xFF ? 1 : 0;
  }
  std::printf("decoded %zu black %zu cyan %zu\n", picture->size(), black, cyan);
  std::ofstream(out_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(picture->data()),
             static_cast<std::streamsize>(picture->size()));

  if (!Send(control, Of(pb::END_DISPLAY_CONTROL))) return 1;
  std::optional<pb::Halv3McuMessage> ended = Await(control, pb::END_DISPLAY_CONTROL_RESPONSE);
  if (!ended.has_value()) return 1;
  std::printf(
      "end control %s\n",
      pb::PowerMode_Name(ended->end_display_control_response().last_display_power_mode_configured())
          .c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "read-back") != 0) {
    std::fprintf(stderr, "usage: display_ap_client read-back <out.rgb>\n");
    return 2;
  }
  std::unique_ptr<DataLink> render_link =
      vek::shared::data_link::CreateVekDataLink(VekDataLink::kRenderer);
  std::unique_ptr<DataLink> control_link =
      vek::shared::data_link::CreateVekDataLink(VekDataLink::kDisplayControl);
  BlockingLink render(*render_link);
  BlockingLink control(*control_link);
  if (!render.Open(30s) || !control.Open(30s)) {
    std::printf("the links did not connect\n");
    std::fflush(stdout);
    std::_Exit(1);  // a link still opening may not be destroyed
  }
  std::printf("links connected\n");
  std::fflush(stdout);
  const int status = ReadBack(render, control, argv[2]);
  std::fflush(stdout);
  if (!render.Close() || !control.Close()) {
    std::printf("the links did not close\n");
    std::fflush(stdout);
    std::_Exit(1);
  }
  return status;
}
