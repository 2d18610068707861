// Session messages from the application processor into an Ostel session:
// any header and payload pair, by either delivery path, reaches the
// session's engine (in its low-power role) without harm, and the session
// then updates, measures and renders.
//
// Input: u8 flags (bit 0: delivered as one complete message, else begun and
// then received as the render service does; bit 1: the session is sent to
// ambient and back afterwards), u8 header length, the header bytes, then the
// payload (the rest). The seeds are the engine's own offload messages
// (libpruli/offload/fuzz_corpus, the same input form: its byte 0 selects
// the engine role there, the delivery path here).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "display_offload/render_session_manager/ostel/ostel_render_session.h"
#include "display_offload/render_session_manager/render_session_manager.h"
#include "ostel_fuzz_doubles.h"
#include "pw_allocator/first_fit.h"
#include "pw_log/host_sink.h"
#include "vek/graphics/tivro/vek_ostel_context.h"

namespace {

using namespace display_offload::render_session_manager;

using fuzzing::CountFailures;
using fuzzing::DropSender;
using fuzzing::NoWidgets;

struct Harness {
  Harness()
      : heap(16 * 1024 * 1024),
        allocator(pw::ByteSpan(heap.data(), heap.size())),
        contexts(allocator, vek::graphics::TivroRendererAllocators{}),
        factory(allocator, contexts, NoWidgets) {
    pw::log_host::SetSink([](const pw::log_host::Entry&) {});
    manager.addRenderSessionFactory(factory).IgnoreError();
    RenderSessionParams params;
    params.renderer_type = RendererType::kOstel;
    params.id = 1;
    params.bounds = {0, 0, 480, 480};
    params.failure_handler = failures;
    params.message_sender = New<DropSender>(allocator);
    std::shared_ptr<RenderSession> made = factory.createRenderSession(std::move(params), manager);
    session = std::static_pointer_cast<ostel::OstelRenderSession>(made);
    if (session != nullptr && !session->start().ok()) session.reset();
  }

  std::vector<std::byte> heap;
  pw::allocator::FirstFitAllocator allocator;
  vek::graphics::VEKOstelContextFactory contexts;
  ostel::OstelRenderSessionFactory factory;
  RenderSessionManager manager;
  std::shared_ptr<CountFailures> failures = std::make_shared<CountFailures>();
  std::shared_ptr<ostel::OstelRenderSession> session;
  ostel::NullCanvas canvas;
  int64_t ticks = 32768;
};

Harness& Get() {
  // Never destroyed: the engine lives for the whole run.
  static Harness* harness = new Harness();
  return *harness;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Harness& h = Get();
  // A harness without its started session is broken, not the input.
  if (h.session == nullptr || h.session->glue() == nullptr) __builtin_trap();
  const uint8_t flags = data[0];
  const size_t header_length = data[1] <= size - 2 ? data[1] : size - 2;
  const uint8_t* header_bytes = data + 2;
  const uint8_t* payload_bytes = header_bytes + header_length;
  const size_t payload_length = size - 2 - header_length;

  pw::Result<OwnedBuffer> header =
      OwnedBuffer::CopyOf(h.allocator, pw::as_bytes(pw::span(header_bytes, header_length)));
  if (!header.ok()) return 0;
  if ((flags & 1) != 0) {
    pw::Result<OwnedBuffer> payload =
        OwnedBuffer::CopyOf(h.allocator, pw::as_bytes(pw::span(payload_bytes, payload_length)));
    if (!payload.ok()) return 0;
    h.session->receiveCompleteMessage(std::move(*header), std::move(*payload)).IgnoreError();
  } else {
    pw::Result<MessageContext> context =
        h.session->beginReceiveMessage(std::move(*header), payload_length);
    if (context.ok()) {
      if (payload_length > 0) std::memcpy(context->payload.data(), payload_bytes, payload_length);
      h.session->receiveMessage(std::move(*context)).IgnoreError();
    }
  }
  if ((flags & 2) != 0) {
    h.session->onAmbientTransitionEvent(AmbientTransitionEvent::kToAmbient).IgnoreError();
    h.session->onAmbientTransitionEvent(AmbientTransitionEvent::kToInteractive).IgnoreError();
  }
  // One frame: the clocks move on, the engine's signals and timers run, and
  // what it wants drawn is measured and drawn.
  h.ticks += 1092;
  h.session->processUpdates(RenderTime{h.ticks, h.ticks, 0});
  h.session->getDamageRegion();
  h.session->render(h.canvas, lumet::SkIRect{0, 0, 480, 480});
  return 0;
}
