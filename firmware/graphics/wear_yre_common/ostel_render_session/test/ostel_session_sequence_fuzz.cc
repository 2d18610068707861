// Sequences of engine offload messages from the application processor into
// one Ostel session of its own per input, as the render service delivers
// them: each record is a message by either delivery path, and frames run
// between records. The session's memory is bounded: it comes from the
// render sessions' allocator, the session is ended after the input, and
// whatever the messages did, nothing of it may outlive the session (the
// allocator's bytes in use return to what they were before it started).
//
// Input: records of u8 flags (bit 0: delivered as one complete message,
// else begun and then received as the render service does; bit 1: a frame
// runs after it; bit 2: the session goes to ambient and back), u8 header
// length, u16 payload length (little endian), the header, the payload; a
// short last record takes what is left. Seeds:
// ostel_session_sequence_fuzz_seeds, sequences of the engine's own offload
// messages.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "display_offload/render_session_manager/ostel/ostel_render_session.h"
#include "display_offload/render_session_manager/render_session_manager.h"
#include "ostel_fuzz_doubles.h"
#include "pw_allocator/first_fit.h"
#include "pw_allocator/tracking_allocator.h"
#include "pw_log/host_sink.h"
#include "vek/graphics/tivro/vek_ostel_context.h"

namespace {

using namespace display_offload::render_session_manager;

using fuzzing::CountFailures;
using fuzzing::DropSender;
using fuzzing::NoWidgets;

struct Engines {
  Engines()
      : heap(16 * 1024 * 1024),
        first_fit(pw::ByteSpan(heap.data(), heap.size())),
        allocator("render_sessions", first_fit),
        contexts(allocator, vek::graphics::TivroRendererAllocators{}),
        factory(allocator, contexts, NoWidgets) {
    pw::log_host::SetSink([](const pw::log_host::Entry&) {});
    manager.addRenderSessionFactory(factory).IgnoreError();
  }

  std::shared_ptr<ostel::OstelRenderSession> Start(int id) {
    RenderSessionParams params;
    params.renderer_type = RendererType::kOstel;
    params.id = id;
    params.bounds = {0, 0, 480, 480};
    params.failure_handler = failures;
    params.message_sender = New<DropSender>(allocator);
    std::shared_ptr<RenderSession> made = factory.createRenderSession(std::move(params), manager);
    auto session = std::static_pointer_cast<ostel::OstelRenderSession>(made);
    if (session != nullptr && !session->start().ok()) session.reset();
    return session;
  }

  std::vector<std::byte> heap;
  pw::allocator::FirstFitAllocator first_fit;
  pw::allocator::TrackingAllocator allocator;
  vek::graphics::VEKOstelContextFactory contexts;
  ostel::OstelRenderSessionFactory factory;
  RenderSessionManager manager;
  std::shared_ptr<CountFailures> failures = std::make_shared<CountFailures>();
  ostel::NullCanvas canvas;
  int64_t ticks = 32768;
  int next_id = 1;
  bool warmed_up = false;
};

Engines& Get() {
  // Never destroyed: the engine contexts live for the whole run.
  static Engines* engines = new Engines();
  return *engines;
}

void Frame(Engines& e, ostel::OstelRenderSession& session) {
  e.ticks += 1092;
  session.processUpdates(RenderTime{e.ticks, e.ticks, 0});
  session.getDamageRegion();
  session.render(e.canvas, lumet::SkIRect{0, 0, 480, 480});
}

void Deliver(Engines& e, ostel::OstelRenderSession& session, uint8_t flags,
             const uint8_t* header_bytes, size_t header_length, const uint8_t* payload_bytes,
             size_t payload_length) {
  pw::Result<OwnedBuffer> header =
      OwnedBuffer::CopyOf(e.allocator, pw::as_bytes(pw::span(header_bytes, header_length)));
  if (!header.ok()) return;
  if ((flags & 1) != 0) {
    pw::Result<OwnedBuffer> payload =
        OwnedBuffer::CopyOf(e.allocator, pw::as_bytes(pw::span(payload_bytes, payload_length)));
    if (!payload.ok()) return;
    session.receiveCompleteMessage(std::move(*header), std::move(*payload)).IgnoreError();
  } else {
    pw::Result<MessageContext> context =
        session.beginReceiveMessage(std::move(*header), payload_length);
    if (!context.ok()) return;
    if (payload_length > 0) std::memcpy(context->payload.data(), payload_bytes, payload_length);
    session.receiveMessage(std::move(*context)).IgnoreError();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Engines& e = Get();
  // The engine keeps what its first session sets up (fonts, caches) for the
  // later ones: the bound holds from the second session on.
  if (!e.warmed_up) {
    std::shared_ptr<ostel::OstelRenderSession> first = e.Start(e.next_id++);
    if (first == nullptr) __builtin_trap();
    Frame(e, *first);
    first->destroy();
    first.reset();
    e.warmed_up = true;
  }
  const uint32_t before = e.allocator.allocated_bytes();
  {
    std::shared_ptr<ostel::OstelRenderSession> session = e.Start(e.next_id++);
    // A session that cannot start on an idle engine is a broken harness.
    if (session == nullptr || session->glue() == nullptr) __builtin_trap();
    size_t pos = 0;
    while (pos + 4 <= size) {
      const uint8_t flags = data[pos];
      size_t header_length = data[pos + 1];
      size_t payload_length = static_cast<size_t>(data[pos + 2] | (data[pos + 3] << 8));
      pos += 4;
      header_length = std::min(header_length, size - pos);
      const uint8_t* header = data + pos;
      pos += header_length;
      payload_length = std::min(payload_length, size - pos);
      const uint8_t* payload = data + pos;
      pos += payload_length;
      Deliver(e, *session, flags, header, header_length, payload, payload_length);
      if ((flags & 4) != 0) {
        session->onAmbientTransitionEvent(AmbientTransitionEvent::kToAmbient).IgnoreError();
        session->onAmbientTransitionEvent(AmbientTransitionEvent::kToInteractive).IgnoreError();
      }
      if ((flags & 2) != 0) Frame(e, *session);
    }
    Frame(e, *session);
    session->destroy();
  }
  if (e.allocator.allocated_bytes() > before) __builtin_trap();
  return 0;
}
