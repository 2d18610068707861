// ostel_relay: carries a Java host's engine offload messages over display
// offload's render link ("Renderer", "/dev/pellak_render") to an Ostel
// session of the MCU, and the session's messages back, standing in for the
// display offload service between libostel's host and the MCU.
//
//   ostel_relay
//       GET_CAPABILITIES: one "renderer <type> capability <key>=<value>" line
//       per capability of each renderer the MCU offers; then an Ostel session
//       (id 11, z-order 1, 480 x 480, selected). Once it is granted the relay
//       writes an empty frame on its standard output. From then on every
//       frame read on standard input (header length and payload length as
//       32-bit big-endian words, then the header and payload bytes) goes to
//       the session as one session message, and every whole session message
//       from the MCU is written on standard output as such a frame. At the
//       end of its input it closes the session and waits for a
//       GET_CAPABILITIES answer. Exit status 0 when everything was carried.
//
// Standard output carries frames only: every line the relay prints goes to
// standard error. Answers are waited for at most 20 s on the wall clock.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "blocking_data_link.h"
#include "halv3_mcu_message.pb.h"
#include "halv3_messages.h"
#include "mcu_supervisord/data_link/vek_data_link.h"
#include "vek/shared/data_link/data_link.h"

namespace {

using namespace std::chrono_literals;
namespace pb = display_offload::halv3_mcu_message;
using vek::e2e::BlockingLink;

// Its standard output carries the frames: what it says goes to standard error.
bool RelaySend(BlockingLink& link, const pb::Halv3McuMessage& message) {
  return vek::e2e::Send(link, message, stderr);
}
std::optional<pb::Halv3McuMessage> RelayAwait(BlockingLink& link, pb::MessageType type) {
  return vek::e2e::Await(link, type, stderr, /*name_others=*/false);
}
using vek::shared::data_link::DataLink;
using vek::shared::data_link::VekDataLink;

using vek::e2e::kMaxDatagramBytes;
constexpr size_t kMaxPieceBytes = 4061;
constexpr int32_t kSessionId = 11;
constexpr int kFaceSize = 480;
// No engine message comes near these.
constexpr uint32_t kMaxHeaderBytes = 4096;
constexpr uint32_t kMaxPayloadBytes = 1u << 24;

int g_frames_out = -1;
std::mutex g_frames_mutex;

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, void* data, size_t size) {
  auto* p = static_cast<uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void PutWord(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value >> 24);
  out[1] = static_cast<uint8_t>(value >> 16);
  out[2] = static_cast<uint8_t>(value >> 8);
  out[3] = static_cast<uint8_t>(value);
}

uint32_t Word(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) << 24 | static_cast<uint32_t>(in[1]) << 16 |
         static_cast<uint32_t>(in[2]) << 8 | in[3];
}

bool WriteFrame(const std::string& header, const std::string& payload) {
  uint8_t lengths[8];
  PutWord(lengths, static_cast<uint32_t>(header.size()));
  PutWord(lengths + 4, static_cast<uint32_t>(payload.size()));
  std::lock_guard lock(g_frames_mutex);
  return WriteAll(g_frames_out, lengths, sizeof(lengths)) &&
         WriteAll(g_frames_out, header.data(), header.size()) &&
         WriteAll(g_frames_out, payload.data(), payload.size());
}

void PrintCapabilities(const pb::Halv3McuMessage& caps) {
  for (const pb::RendererInfo& renderer : caps.capabilities().supported_renderers()) {
    for (const pb::StringEntry& entry : renderer.capabilities()) {
      std::fprintf(stderr, "renderer %s capability %s=%s\n",
                   pb::RendererType_Name(renderer.renderer_type()).c_str(), entry.key().c_str(),
                   entry.value().c_str());
    }
  }
}

bool OpenSession(BlockingLink& link) {
  pb::Halv3McuMessage get;
  get.set_message_type(pb::GET_CAPABILITIES);
  if (!RelaySend(link, get)) return false;
  std::optional<pb::Halv3McuMessage> caps = RelayAwait(link, pb::GET_CAPABILITIES_RESPONSE);
  if (!caps.has_value()) return false;
  PrintCapabilities(*caps);

  pb::Halv3McuMessage request;
  request.set_message_type(pb::REQUEST_RENDER_SESSION);
  request.set_session_id(kSessionId);
  pb::RequestRenderSessionParams* params = request.mutable_request_render_session_params();
  params->set_renderer_type(pb::RENDERER_TYPE_OSTEL);
  params->set_id(kSessionId);
  params->set_z_order(1);
  pb::RectF* box = params->mutable_bounding_box();
  box->set_left(0);
  box->set_top(0);
  box->set_right(static_cast<float>(kFaceSize));
  box->set_bottom(static_cast<float>(kFaceSize));
  if (!RelaySend(link, request)) return false;
  std::optional<pb::Halv3McuMessage> granted =
      RelayAwait(link, pb::REQUEST_RENDER_SESSION_RESPONSE);
  if (!granted.has_value()) return false;
  const pb::RequestRenderSessionResponse& response = granted->request_render_session_response();
  std::fprintf(stderr, "session %d status %s\n", granted->session_id(),
               pb::Status_Name(response.status()).c_str());
  if (response.status() != pb::SUCCESS) return false;
  pb::Halv3McuMessage select;
  select.set_message_type(pb::SET_SELECTED_RENDER_SESSIONS);
  select.mutable_set_selected_render_sessions_params()->add_session_id(kSessionId);
  return RelaySend(link, select);
}

// One message of the host as a header datagram and payload pieces.
bool SendSessionMessage(BlockingLink& link, const std::string& header, const std::string& payload) {
  pb::Halv3McuMessage head;
  head.set_message_type(pb::RENDER_SESSION_MESSAGE_TO_MCU_HEADER);
  head.set_session_id(kSessionId);
  head.mutable_render_session_data_header()->set_header(header);
  head.mutable_render_session_data_header()->set_payload_size(static_cast<int32_t>(payload.size()));
  if (!RelaySend(link, head)) return false;
  for (size_t offset = 0; offset < payload.size(); offset += kMaxPieceBytes) {
    pb::Halv3McuMessage piece;
    piece.set_message_type(pb::RENDER_SESSION_MESSAGE_TO_MCU_PAYLOAD);
    piece.set_session_id(kSessionId);
    piece.mutable_render_session_data_payload()->set_payload(
        payload.substr(offset, kMaxPieceBytes));
    if (!RelaySend(link, piece)) return false;
  }
  return true;
}

// The MCU's side: whole session messages become frames, until the answer to
// the last GET_CAPABILITIES once the host's input has ended.
void CarryFromMcu(BlockingLink& link, const std::atomic<bool>& closing, std::atomic<bool>& done) {
  std::string header, payload;
  size_t expected = 0;
  bool in_message = false;
  while (!done) {
    std::optional<std::string> packet = link.Receive();
    if (!packet.has_value()) {
      if (closing) break;
      continue;
    }
    pb::Halv3McuMessage message;
    if (!message.ParseFromString(*packet)) continue;
    switch (message.message_type()) {
      case pb::SESSION_FAILED:
        std::fprintf(stderr, "session %d failed: %s\n", message.session_id(),
                     message.session_failed_params().message_string().c_str());
        break;
      case pb::GET_CAPABILITIES_RESPONSE:
        if (closing) done = true;
        break;
      case pb::RENDER_SESSION_MESSAGE_FROM_MCU_HEADER:
        if (message.session_id() != kSessionId) break;
        header = message.render_session_data_header().header();
        payload.clear();
        expected =
            static_cast<size_t>(std::max(message.render_session_data_header().payload_size(), 0));
        in_message = true;
        break;
      case pb::RENDER_SESSION_MESSAGE_FROM_MCU_PAYLOAD:
        if (message.session_id() != kSessionId || !in_message) break;
        payload += message.render_session_data_payload().payload();
        break;
      default:
        break;
    }
    if (in_message && payload.size() >= expected) {
      in_message = false;
      std::fprintf(stderr, "from the MCU: %zu+%zu\n", header.size(), payload.size());
      if (!WriteFrame(header, payload)) std::fprintf(stderr, "the host is gone\n");
    }
  }
}

int Relay(BlockingLink& link) {
  if (!OpenSession(link)) return 1;
  if (!WriteFrame("", "")) return 1;
  std::atomic<bool> closing{false};
  std::atomic<bool> done{false};
  std::thread from_mcu([&] { CarryFromMcu(link, closing, done); });
  bool ok = true;
  int messages = 0;
  for (;;) {
    uint8_t lengths[8];
    if (!ReadAll(STDIN_FILENO, lengths, sizeof(lengths))) break;
    const uint32_t header_length = Word(lengths);
    const uint32_t payload_length = Word(lengths + 4);
    if (header_length > kMaxHeaderBytes || payload_length > kMaxPayloadBytes) {
      std::fprintf(stderr, "frame of %u+%u bytes refused\n", header_length, payload_length);
      ok = false;
      break;
    }
    std::string header(header_length, '\0'), payload(payload_length, '\0');
    if (!ReadAll(STDIN_FILENO, header.data(), header.size()) ||
        !ReadAll(STDIN_FILENO, payload.data(), payload.size())) {
      ok = false;
      break;
    }
    if (!SendSessionMessage(link, header, payload)) {
      ok = false;
      break;
    }
    ++messages;
  }
  std::fprintf(stderr, "carried %d messages to the MCU\n", messages);
  closing = true;
  pb::Halv3McuMessage close;
  close.set_message_type(pb::CLOSE_SESSION);
  close.set_session_id(kSessionId);
  pb::Halv3McuMessage get;
  get.set_message_type(pb::GET_CAPABILITIES);
  ok = RelaySend(link, close) && RelaySend(link, get) && ok;
  from_mcu.join();
  ok = ok && done;
  std::fprintf(stderr, "relay %s\n", ok ? "done" : "failed");
  return ok ? 0 : 1;
}

}  // namespace

int main() {
  // Frames keep the real standard output; prints go to standard error.
  g_frames_out = ::dup(STDOUT_FILENO);
  if (g_frames_out < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return 1;
  std::unique_ptr<DataLink> link =
      vek::shared::data_link::CreateVekDataLink(VekDataLink::kRenderer);
  BlockingLink render(*link);
  if (!render.Open(30s)) {
    std::fprintf(stderr, "the render link did not connect\n");
    std::_Exit(1);  // a link still opening may not be destroyed
  }
  const int status = Relay(render);
  if (!render.Close()) {
    std::fprintf(stderr, "the render link did not close\n");
    std::_Exit(1);
  }
  ::close(g_frames_out);
  return status;
}
