// render_ap_client: the application processor's side of display offload's
// render link ("Renderer", "/dev/pellak_render"), speaking Halv3McuMessage
// as the display offload service does.
//
//   render_ap_client session-walk
//       GET_CAPABILITIES: one "renderer <type> version <v> max_header <n>"
//       line per renderer the MCU offers; REQUEST_RENDER_SESSION of a testing
//       session (id 7, z-order 17): "session 7 status <s> version <v>
//       max_header <n>"; SET_SELECTED_RENDER_SESSIONS [7]; a 10000-byte
//       session message to it as a header datagram and pieces of at most
//       4061 bytes: "session message 10000 bytes: datagrams <sizes>, pieces
//       <sizes>, digest <fnv-1a>"; CLOSE_SESSION 7, then a z-order for the
//       closed session and a GET_CAPABILITIES whose answer shows the MCU
//       has handled all before it. Then an Ostel session (id 8, z-order 2),
//       a 600-byte message to it with a 20-byte header, CLOSE_SESSION 8 and
//       a last GET_CAPABILITIES ("walk done").
//       Exit status 0 when every answer came and the session was granted.
//
//   render_ap_client ostel-face <face.svgml>
//       A high-power UI engine loads the watch face (480 x 480) and offloads
//       it to an Ostel session (id 9, z-order 1, selected): each offload
//       message the engine sends goes out as a session message, each session
//       message from the MCU goes to the engine. Prints "ostel message <n>
//       bytes" per message sent, "hipower: state <name>" as the engine's
//       machine moves, and "face offloaded" once it is OffloadReady; then
//       closes the session. Exit status 0 when it got there.
//
//   render_ap_client ostel-live <face.svgml> <ms_since_midnight> <unix_time_at_boot_ms>
//       The time reference as below ("time reference sent"), then the face
//       offloaded as ostel-face does; while its session is open the MCU
//       takes the panel on the display-control link (brightness 100,
//       DOZE: "begin control <status>", "begin updates <status>") and runs
//       low-power updates for a second, then hands it back ("end control
//       <power mode>"), so the panel shows the face as the MCU's engine
//       draws it with the time it was given.
//
//   render_ap_client ostel-device-ui <face.svgml> <ms_since_midnight> <unix_time_at_boot_ms>
//       As ostel-live, the face loaded with the device layer's custom events
//       (the watch's engines run with them); while the MCU runs low-power
//       updates it waits 5 s, then injects the transition to ambient
//       through the render session diagnostics ("to ambient <status>",
//       the diagnostic answer's status field) and runs a second more.
//
//   render_ap_client time-reference <ms_since_midnight> <unix_time_at_boot_ms>
//       SEND_TIME_REFERENCE with the two values (UTC offset 0), then a
//       GET_CAPABILITIES whose answer shows the MCU has handled it: "time
//       reference sent". Exit status 0 when the answer came.
//
// Every datagram is one whole Halv3McuMessage; answers are waited for at
// most 20 s on the wall clock (the simulated watch runs in real time).

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "blocking_data_link.h"
#include "glue/glue.h"
#include "halv3_mcu_message.pb.h"
#include "halv3_messages.h"
#include "mcu_supervisord/data_link/vek_data_link.h"
#include "offload/carrier/socket_carrier.h"
#include "offload/carrier/view_services.h"
#include "offload/offload.h"
#include "offload/offload_fsm.h"
#include "offload/offload_host.h"
#include "offload/offload_message.h"
#include "svgml/svgml.h"
#include "tivro/widgets/zandrelface/vendor_app.h"
#include "vek/shared/data_link/data_link.h"

namespace {

using namespace std::chrono_literals;
namespace pb = display_offload::halv3_mcu_message;
using vek::shared::data_link::DataLink;
using vek::shared::data_link::VekDataLink;

// The largest datagram on the render link, envelope included, and the
// largest payload piece of a session message that fits one.
using vek::e2e::kMaxDatagramBytes;
constexpr size_t kMaxPieceBytes = 4061;
constexpr int32_t kSessionId = 7;
constexpr int32_t kOstelSessionId = 8;
constexpr size_t kMessageBytes = 10000;
constexpr int32_t kFaceSessionId = 9;
constexpr int kFaceSize = 480;

using vek::e2e::Await;
using vek::e2e::BlockingLink;
using vek::e2e::Of;
using vek::e2e::Send;

uint32_t Digest(const std::string& bytes) {
  uint32_t hash = 2166136261u;
  for (char c : bytes) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 16777619u;
  }
  return hash;
}

// Asks for a session of `type` with a `size` x `size` box; prints "session <id>
// status <s> version <v> max_header <n>". True when it was granted.
bool RequestSession(BlockingLink& link, pb::RendererType type, int32_t id, int32_t z_order,
                    int size = 200) {
  pb::Halv3McuMessage request;
  request.set_message_type(pb::REQUEST_RENDER_SESSION);
  request.set_session_id(id);
  pb::RequestRenderSessionParams* params = request.mutable_request_render_session_params();
  params->set_renderer_type(type);
  params->set_id(id);
  params->set_z_order(z_order);
  pb::RectF* box = params->mutable_bounding_box();
  box->set_left(0);
  box->set_top(0);
  box->set_right(static_cast<float>(size));
  box->set_bottom(static_cast<float>(size));
  if (!Send(link, request)) return false;
  std::optional<pb::Halv3McuMessage> granted = Await(link, pb::REQUEST_RENDER_SESSION_RESPONSE);
  if (!granted.has_value()) return false;
  const pb::RequestRenderSessionResponse& response = granted->request_render_session_response();
  std::printf("session %d status %s version %s max_header %d\n", granted->session_id(),
              pb::Status_Name(response.status()).c_str(),
              response.renderer_info().version().c_str(),
              response.renderer_info().maximum_header_size_bytes());
  return response.status() == pb::SUCCESS;
}

// One session message: a header datagram, then the payload in pieces of at
// most kMaxPieceBytes; prints "session message <n> bytes: datagrams
// <sizes>, pieces <sizes>, digest <fnv-1a>".
bool SendSessionMessage(BlockingLink& link, int32_t id, const std::string& session_header,
                        const std::string& payload, bool quiet = false) {
  std::string datagrams;
  std::string pieces;
  pb::Halv3McuMessage header;
  header.set_message_type(pb::RENDER_SESSION_MESSAGE_TO_MCU_HEADER);
  header.set_session_id(id);
  pb::RenderSessionMessageDataHeader* data_header = header.mutable_render_session_data_header();
  data_header->set_header(session_header);
  data_header->set_payload_size(static_cast<int32_t>(payload.size()));
  size_t size = 0;
  if (!Send(link, header, stdout, &size)) return false;
  datagrams = std::to_string(size);
  for (size_t offset = 0; offset < payload.size(); offset += kMaxPieceBytes) {
    const std::string piece = payload.substr(offset, kMaxPieceBytes);
    pb::Halv3McuMessage message;
    message.set_message_type(pb::RENDER_SESSION_MESSAGE_TO_MCU_PAYLOAD);
    message.set_session_id(id);
    message.mutable_render_session_data_payload()->set_payload(piece);
    if (!Send(link, message, stdout, &size)) return false;
    datagrams += " " + std::to_string(size);
    pieces += (pieces.empty() ? "" : " ") + std::to_string(piece.size());
  }
  if (quiet) return true;
  char digest[9];
  std::snprintf(digest, sizeof(digest), "%08x", static_cast<unsigned>(Digest(payload)));
  std::printf("session message %zu bytes: datagrams %s, pieces %s, digest %s\n", payload.size(),
              datagrams.c_str(), pieces.c_str(), digest);
  return true;
}

bool CloseSession(BlockingLink& link, int32_t id) {
  pb::Halv3McuMessage close;
  close.set_message_type(pb::CLOSE_SESSION);
  close.set_session_id(id);
  if (!Send(link, close)) return false;
  std::printf("closed %d\n", id);
  return true;
}

int SessionWalk(BlockingLink& link) {
  pb::Halv3McuMessage get;
  get.set_message_type(pb::GET_CAPABILITIES);
  if (!Send(link, get)) return 1;
  std::optional<pb::Halv3McuMessage> caps = Await(link, pb::GET_CAPABILITIES_RESPONSE);
  if (!caps.has_value()) return 1;
  for (const pb::RendererInfo& renderer : caps->capabilities().supported_renderers()) {
    std::printf("renderer %s version %s max_header %d\n",
                pb::RendererType_Name(renderer.renderer_type()).c_str(), renderer.version().c_str(),
                renderer.maximum_header_size_bytes());
  }

  if (!RequestSession(link, pb::RENDERER_TYPE_TESTING, kSessionId, 17)) return 1;

  pb::Halv3McuMessage select;
  select.set_message_type(pb::SET_SELECTED_RENDER_SESSIONS);
  select.mutable_set_selected_render_sessions_params()->add_session_id(kSessionId);
  if (!Send(link, select)) return 1;
  std::printf("selected %d\n", kSessionId);

  // The session message: a header, then its payload in pieces.
  std::string payload(kMessageBytes, '\0');
  for (size_t i = 0; i < payload.size(); ++i) {
    payload[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  }
  if (!SendSessionMessage(link, kSessionId, "e2e session header", payload)) return 1;
  if (!CloseSession(link, kSessionId)) return 1;
  // The closed session is unknown to the MCU from now on.
  pb::Halv3McuMessage z_order;
  z_order.set_message_type(pb::SET_SESSION_Z_ORDER);
  z_order.set_session_id(kSessionId);
  z_order.mutable_set_session_z_order_params()->set_z_order(3);
  if (!Send(link, z_order)) return 1;
  // An answer after them: the MCU has handled everything sent before.
  if (!Send(link, get) || !Await(link, pb::GET_CAPABILITIES_RESPONSE).has_value()) return 1;

  // The Ostel renderer takes a session; a message of the engine's sizes (a
  // header of 20 bytes, one piece of payload) that is no engine message is
  // refused; then the session closes.
  if (!RequestSession(link, pb::RENDERER_TYPE_OSTEL, kOstelSessionId, 2)) return 1;
  const std::string ostel_header(20, '\x15');
  if (!SendSessionMessage(link, kOstelSessionId, ostel_header, std::string(600, '\x5a'))) {
    return 1;
  }
  if (!CloseSession(link, kOstelSessionId)) return 1;
  if (!Send(link, get) || !Await(link, pb::GET_CAPABILITIES_RESPONSE).has_value()) return 1;
  std::printf("walk done\n");
  return 0;
}

// The engine's offload messages over the render link: the host hooks send
// each as a session message of the face's session.
BlockingLink* g_face_link = nullptr;

int SendOffloadMessage(void*, gluecontext*, const uint8_t* header, int header_length,
                       const uint8_t* payload, int payload_length) {
  if (g_face_link == nullptr) return 32;  // EPIPE: no link
  const std::string session_header(reinterpret_cast<const char*>(header),
                                   static_cast<size_t>(header_length));
  const std::string body =
      payload != nullptr && payload_length > 0
          ? std::string(reinterpret_cast<const char*>(payload), static_cast<size_t>(payload_length))
          : std::string();
  if (!SendSessionMessage(*g_face_link, kFaceSessionId, session_header, body, true)) return 5;
  std::printf("ostel message %d bytes\n", header_length + payload_length);
  return header_length + payload_length;
}
int OffloadCapable(void*, gluecontext*) { return 1; }
uint32_t PeerVersion(void*, gluecontext*) { return TIVRO_OFFLOAD_VERSION; }

int PrintedState(gluecontext* ctx, int printed) {
  const int state = offload_get_state_callback(ctx);
  if (state != printed) {
    std::printf("hipower: state %s\n", offload_fsm_state_to_string(state));
    std::fflush(stdout);
  }
  return state;
}

// Session messages from the MCU to the engine until its machine is
// OffloadReady (true) or in error, the session fails or the MCU goes quiet.
bool CarryUntilReady(BlockingLink& link, gluecontext* ctx) {
  int state = PrintedState(ctx, -1);
  std::vector<uint8_t> header, payload;
  size_t expected = 0;
  bool in_message = false;
  while (state != HIPOWER_STATE_OFFLOAD_READY && state != HIPOWER_STATE_OFFLOAD_ERROR) {
    std::optional<std::string> packet = link.Receive();
    if (!packet.has_value()) {
      std::printf("the MCU went quiet\n");
      return false;
    }
    pb::Halv3McuMessage message;
    if (!message.ParseFromString(*packet)) continue;
    if (message.message_type() == pb::SESSION_FAILED) {
      std::printf("session %d failed: %s\n", message.session_id(),
                  message.session_failed_params().message_string().c_str());
      return false;
    }
    if (message.session_id() != kFaceSessionId) continue;
    if (message.message_type() == pb::RENDER_SESSION_MESSAGE_FROM_MCU_HEADER) {
      const pb::RenderSessionMessageDataHeader& data = message.render_session_data_header();
      header.assign(data.header().begin(), data.header().end());
      payload.clear();
      expected = static_cast<size_t>(std::max(data.payload_size(), 0));
      in_message = true;
    } else if (message.message_type() == pb::RENDER_SESSION_MESSAGE_FROM_MCU_PAYLOAD &&
               in_message) {
      const std::string& piece = message.render_session_data_payload().payload();
      payload.insert(payload.end(), piece.begin(), piece.end());
    } else {
      continue;
    }
    if (!in_message || payload.size() < expected) continue;
    in_message = false;
    glueLockMultithreadingMutex(ctx);
    const int delivered = pruli::offload_carrier::Deliver(ctx, header, payload);
    glueUnlockMultithreadingMutex(ctx);
    if (delivered != 1) return false;
    state = PrintedState(ctx, state);
  }
  return state == HIPOWER_STATE_OFFLOAD_READY;
}

// Runs while the offloaded face's session is open; false when it failed.
using WhileOpen = bool (*)(void* context);

int OffloadFace(BlockingLink& link, const char* face_path, WhileOpen while_open = nullptr,
                void* context = nullptr, bool device_layer = false) {
  if (!RequestSession(link, pb::RENDERER_TYPE_OSTEL, kFaceSessionId, 1, kFaceSize)) return 1;
  pb::Halv3McuMessage select;
  select.set_message_type(pb::SET_SELECTED_RENDER_SESSIONS);
  select.mutable_set_selected_render_sessions_params()->add_session_id(kFaceSessionId);
  if (!Send(link, select)) return 1;

  gluecontext* ctx = glueCreate(nullptr);
  // The settings an engine's start gives it (the separators among them).
  if (ctx == nullptr || glueInitMultithreadingMutex(ctx) != 0 || glueInitSettings(ctx) != 0)
    return 1;
  static offload_host hooks{};
  hooks.send_message = SendOffloadMessage;
  hooks.check_capability = OffloadCapable;
  hooks.get_version = PeerVersion;
  g_face_link = &link;
  offload_host_attach(&hooks);
  if (offload_create(ctx) != 0) return 1;
  pruli::offload_carrier::AddViewServices(ctx);
  if (device_layer && glueSetCustomEvents(ctx, tivro_vendor_custom_events_list(),
                                          tivro_vendor_custom_events_count()) != 0) {
    std::printf("custom events not installed\n");
    return 1;
  }
  glueLockMultithreadingMutex(ctx);
  svgml* view = load_svgml(nullptr, ctx, face_path, kFaceSize, kFaceSize, 0, nullptr, nullptr,
                           nullptr, nullptr);
  glueUnlockMultithreadingMutex(ctx);
  bool ok = view != nullptr;
  if (!ok) std::printf("cannot load %s\n", face_path);
  if (ok) {
    offload_event_callback(ctx, OFFLOAD_EVENT_RENDER_SESSION_SUCCESS);
    glueLockMultithreadingMutex(ctx);
    offload_event_callback(ctx, OFFLOAD_EVENT_OFFLOAD_START);
    glueUnlockMultithreadingMutex(ctx);
    ok = CarryUntilReady(link, ctx);
    if (ok) std::printf("face offloaded\n");
    std::fflush(stdout);
    if (ok && while_open != nullptr) ok = while_open(context);
  }
  offload_delete(ctx);
  g_face_link = nullptr;
  glueSetCustomColors(ctx, nullptr, 0, 0);
  glueSetCustomEvents(ctx, nullptr, 0);
  glueSetLocaleTexts(ctx, nullptr, 0);
  pruli::offload_carrier::RemoveViewServices(ctx);
  glueDelete(ctx);
  if (!CloseSession(link, kFaceSessionId)) return 1;
  // An answer after the close: the MCU has handled it.
  pb::Halv3McuMessage get;
  get.set_message_type(pb::GET_CAPABILITIES);
  if (!Send(link, get) || !Await(link, pb::GET_CAPABILITIES_RESPONSE).has_value()) return 1;
  std::fflush(stdout);
  return ok ? 0 : 1;
}

int SendTimeReference(BlockingLink& link, uint32_t ms_since_midnight,
                      uint64_t unix_time_at_boot_ms) {
  pb::Halv3McuMessage time;
  time.set_message_type(pb::SEND_TIME_REFERENCE);
  auto* snapshot = time.mutable_time_reference_snapshot();
  snapshot->set_ms_since_midnight(ms_since_midnight);
  snapshot->set_unix_time_at_boot_ms(unix_time_at_boot_ms);
  snapshot->set_gmtoff_sec(0);
  if (!Send(link, time)) return 1;
  pb::Halv3McuMessage get;
  get.set_message_type(pb::GET_CAPABILITIES);
  if (!Send(link, get) || !Await(link, pb::GET_CAPABILITIES_RESPONSE).has_value()) return 1;
  std::printf("time reference sent\n");
  std::fflush(stdout);
  return 0;
}

// The render link, for what runs while the face's session is open.
BlockingLink* g_render_link = nullptr;

// Asks the render session diagnostics to move the sessions to ambient
// (request field 3, event 1) and prints "to ambient <status>" (the answer's
// field 1). False when no answer came.
bool InjectToAmbient() {
  if (g_render_link == nullptr) return false;
  pb::Halv3McuMessage request = Of(pb::RENDER_SESSION_DIAGNOSTIC);
  pb::RenderSessionDiagnosticData* data = request.mutable_render_session_diagnostic_data();
  data->set_serialized_diagnostic_message(std::string("\x18\x01", 2));
  data->set_diagnostic_request_id(1);
  if (!Send(*g_render_link, request)) return false;
  std::optional<pb::Halv3McuMessage> answer =
      Await(*g_render_link, pb::RENDER_SESSION_DIAGNOSTIC_RESPONSE);
  if (!answer.has_value()) return false;
  const std::string& bytes =
      answer->render_session_diagnostic_data().serialized_diagnostic_message();
  // The status: field 1, a one-byte varint.
  const int status = bytes.size() >= 2 && bytes[0] == '\x08' ? static_cast<uint8_t>(bytes[1]) : -1;
  std::printf("to ambient %d\n", status);
  std::fflush(stdout);
  return true;
}

// The MCU takes the panel and runs low-power updates for a second (or, with
// `ambient`, 5 s, the transition to ambient and a second more), then hands
// it back.
bool RunOnThePanel(void* context, bool ambient) {
  BlockingLink& control = *static_cast<BlockingLink*>(context);
  // Without a brightness configuration the MCU takes the always-on display
  // as disabled and turns the panel off.
  pb::Halv3McuMessage brightness = Of(pb::SET_BRIGHTNESS_CONFIG);
  auto* curve = brightness.mutable_set_brightness_config_params();
  curve->add_aod_lux(0);
  curve->add_interactive_lux(0);
  curve->add_aod_brightness(100);
  curve->add_interactive_brightness(200);
  if (!Send(control, brightness)) return false;
  pb::Halv3McuMessage begin = Of(pb::BEGIN_DISPLAY_CONTROL);
  begin.mutable_begin_display_control_params()->set_display_brightness(100);
  begin.mutable_begin_display_control_params()->set_display_power_mode(pb::DOZE);
  if (!Send(control, begin)) return false;
  std::optional<pb::Halv3McuMessage> began = Await(control, pb::BEGIN_DISPLAY_CONTROL_RESPONSE);
  if (!began.has_value()) return false;
  std::printf("begin control %s\n",
              pb::Status_Name(began->begin_display_control_response().status()).c_str());
  if (!Send(control, Of(pb::BEGIN_DISPLAY_UPDATES))) return false;
  std::optional<pb::Halv3McuMessage> updates = Await(control, pb::BEGIN_DISPLAY_UPDATES_RESPONSE);
  if (!updates.has_value()) return false;
  std::printf("begin updates %s\n",
              pb::Status_Name(updates->begin_display_updates_response().status()).c_str());
  std::fflush(stdout);
  if (ambient) {
    // Time for the rotation vector to reach the face while the MCU draws.
    std::this_thread::sleep_for(5s);
    if (!InjectToAmbient()) return false;
  }
  std::this_thread::sleep_for(1s);
  if (!Send(control, Of(pb::END_DISPLAY_UPDATES)) ||
      !Await(control, pb::END_DISPLAY_UPDATES_RESPONSE).has_value()) {
    return false;
  }
  // The last frame reaches the panel at its next vsync.
  std::this_thread::sleep_for(100ms);
  if (!Send(control, Of(pb::END_DISPLAY_CONTROL))) return false;
  std::optional<pb::Halv3McuMessage> ended = Await(control, pb::END_DISPLAY_CONTROL_RESPONSE);
  if (!ended.has_value()) return false;
  std::printf(
      "end control %s\n",
      pb::PowerMode_Name(ended->end_display_control_response().last_display_power_mode_configured())
          .c_str());
  return true;
}

bool ShowOnThePanel(void* context) { return RunOnThePanel(context, false); }
bool ShowThenGoToAmbient(void* context) { return RunOnThePanel(context, true); }

int OstelLive(BlockingLink& render, const char* face_path, uint32_t ms_since_midnight,
              uint64_t unix_time_at_boot_ms, bool device_layer = false) {
  std::unique_ptr<DataLink> control_link =
      vek::shared::data_link::CreateVekDataLink(VekDataLink::kDisplayControl);
  BlockingLink control(*control_link);
  if (!control.Open(30s)) {
    std::printf("the display-control link did not connect\n");
    std::fflush(stdout);
    std::_Exit(1);  // a link still opening may not be destroyed
  }
  int status = SendTimeReference(render, ms_since_midnight, unix_time_at_boot_ms);
  g_render_link = &render;
  if (status == 0) {
    status = device_layer ? OffloadFace(render, face_path, ShowThenGoToAmbient, &control, true)
                          : OffloadFace(render, face_path, ShowOnThePanel, &control);
  }
  g_render_link = nullptr;
  std::fflush(stdout);
  if (!control.Close()) {
    std::printf("the display-control link did not close\n");
    std::fflush(stdout);
    std::_Exit(1);  // a link still open may not be destroyed
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const bool walk = argc == 2 && std::strcmp(argv[1], "session-walk") == 0;
  const bool face = argc == 3 && std::strcmp(argv[1], "ostel-face") == 0;
  const bool time = argc == 4 && std::strcmp(argv[1], "time-reference") == 0;
  const bool live = argc == 5 && std::strcmp(argv[1], "ostel-live") == 0;
  const bool device_ui = argc == 5 && std::strcmp(argv[1], "ostel-device-ui") == 0;
  if (!walk && !face && !time && !live && !device_ui) {
    std::fprintf(stderr,
                 "usage: render_ap_client session-walk | ostel-face <face.svgml> | "
                 "ostel-live <face.svgml> <ms_since_midnight> <unix_time_at_boot_ms> | "
                 "ostel-device-ui <face.svgml> <ms_since_midnight> <unix_time_at_boot_ms> | "
                 "time-reference <ms_since_midnight> <unix_time_at_boot_ms>\n");
    return 2;
  }
  std::unique_ptr<DataLink> link =
      vek::shared::data_link::CreateVekDataLink(VekDataLink::kRenderer);
  BlockingLink render(*link);
  if (!render.Open(30s)) {
    // The MCU opens its end once the time is synchronised.
    std::printf("the render link did not connect\n");
    std::fflush(stdout);
    std::_Exit(1);  // a link still opening may not be destroyed
  }
  std::printf("render link connected\n");
  std::fflush(stdout);
  const int status =
      walk   ? SessionWalk(render)
      : time ? SendTimeReference(render, static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)),
                                 std::strtoull(argv[3], nullptr, 10))
      : live || device_ui
          ? OstelLive(render, argv[2], static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)),
                      std::strtoull(argv[4], nullptr, 10), device_ui)
          : OffloadFace(render, argv[2]);
  if (!render.Close()) {
    std::printf("the render link did not close\n");
    std::fflush(stdout);
    std::_Exit(1);  // a link still open may not be destroyed
  }
  return status;
}
