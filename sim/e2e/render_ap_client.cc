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
// Every datagram is one whole Halv3McuMessage; answers are waited for at
// most 20 s on the wall clock (the simulated watch runs in real time).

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
#include <vector>

#include "blocking_data_link.h"
#include "halv3_mcu_message.pb.h"
#include "vek/shared/data_link/data_link.h"
#include "vek/shared/data_link/vek_data_link.h"

namespace {

using namespace std::chrono_literals;
namespace pb = display_offload::halv3_mcu_message;
using vek::shared::data_link::DataLink;
using vek::shared::data_link::VekDataLink;

// The largest datagram on the render link, envelope included, and the
// largest payload piece of a session message that fits one.
constexpr size_t kMaxDatagramBytes = 4096;
constexpr size_t kMaxPieceBytes = 4061;
constexpr int32_t kSessionId = 7;
constexpr int32_t kOstelSessionId = 8;
constexpr size_t kMessageBytes = 10000;

using vek::e2e::BlockingLink;

bool Send(BlockingLink& link, const pb::Halv3McuMessage& message, size_t* size = nullptr) {
  const std::string bytes = message.SerializeAsString();
  if (size != nullptr) *size = bytes.size();
  if (bytes.size() > kMaxDatagramBytes) {
    std::printf("datagram of %zu bytes is over the link's limit\n", bytes.size());
    return false;
  }
  if (!link.Send(bytes)) {
    std::printf("sending %s failed\n", pb::MessageType_Name(message.message_type()).c_str());
    return false;
  }
  return true;
}

// The next message of `type`; others (such as CAPABILITIES_CHANGED) are
// named and passed over.
std::optional<pb::Halv3McuMessage> Await(BlockingLink& link, pb::MessageType type) {
  for (;;) {
    std::optional<std::string> packet = link.Receive();
    if (!packet.has_value()) {
      std::printf("no %s\n", pb::MessageType_Name(type).c_str());
      return std::nullopt;
    }
    pb::Halv3McuMessage message;
    if (!message.ParseFromString(*packet)) {
      std::printf("undecodable datagram of %zu bytes\n", packet->size());
      continue;
    }
    if (message.message_type() == type) return message;
    std::printf("passed over %s\n", pb::MessageType_Name(message.message_type()).c_str());
  }
}

uint32_t Digest(const std::string& bytes) {
  uint32_t hash = 2166136261u;
  for (char c : bytes) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 16777619u;
  }
  return hash;
}

// Asks for a session of `type` with a 200 x 200 box; prints "session <id>
// status <s> version <v> max_header <n>". True when it was granted.
bool RequestSession(BlockingLink& link, pb::RendererType type, int32_t id, int32_t z_order) {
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
  box->set_right(200);
  box->set_bottom(200);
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
                        const std::string& payload) {
  std::string datagrams;
  std::string pieces;
  pb::Halv3McuMessage header;
  header.set_message_type(pb::RENDER_SESSION_MESSAGE_TO_MCU_HEADER);
  header.set_session_id(id);
  pb::RenderSessionMessageDataHeader* data_header = header.mutable_render_session_data_header();
  data_header->set_header(session_header);
  data_header->set_payload_size(static_cast<int32_t>(payload.size()));
  size_t size = 0;
  if (!Send(link, header, &size)) return false;
  datagrams = std::to_string(size);
  for (size_t offset = 0; offset < payload.size(); offset += kMaxPieceBytes) {
    const std::string piece = payload.substr(offset, kMaxPieceBytes);
    pb::Halv3McuMessage message;
    message.set_message_type(pb::RENDER_SESSION_MESSAGE_TO_MCU_PAYLOAD);
    message.set_session_id(id);
    message.mutable_render_session_data_payload()->set_payload(piece);
    if (!Send(link, message, &size)) return false;
    datagrams += " " + std::to_string(size);
    pieces += (pieces.empty() ? "" : " ") + std::to_string(piece.size());
  }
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
                pb::RendererType_Name(renderer.renderer_type()).c_str(),
                renderer.version().c_str(), renderer.maximum_header_size_bytes());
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "session-walk") != 0) {
    std::fprintf(stderr, "usage: render_ap_client session-walk\n");
    return 2;
  }
  std::unique_ptr<DataLink> link = vek::shared::data_link::CreateVekDataLink(VekDataLink::kRenderer);
  BlockingLink render(*link);
  if (!render.Open(30s)) {
    // The MCU opens its end once the time is synchronised.
    std::printf("the render link did not connect\n");
    std::fflush(stdout);
    std::_Exit(1);  // a link still opening may not be destroyed
  }
  std::printf("render link connected\n");
  std::fflush(stdout);
  const int status = SessionWalk(render);
  if (!render.Close()) {
    std::printf("the render link did not close\n");
    std::fflush(stdout);
    std::_Exit(1);  // a link still open may not be destroyed
  }
  return status;
}
