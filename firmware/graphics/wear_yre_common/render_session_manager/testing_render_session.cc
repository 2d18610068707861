// Gives the render session manager two simple renderers, each with a session class and a factory.
// The brightness session logs its start and its destruction, and its factory refuses a request
// that brings a message sender. The testing session draws a square whose place and colour follow
// its z-order, and it keeps the last ambient state. A message for it passes through
// beginReceiveMessage, which makes room for the payload, and receiveMessage, which queues it,
// until echoIncomingMessage sends the oldest one back through the session's sender.
#define PW_LOG_MODULE_NAME "RSM_Testing"

#include "display_offload/render_session_manager/testing_render_session.h"

#include <cinttypes>
#include <cstdint>

#include "display_offload/render_session_manager/render_session_manager.h"
#include "pw_log/log.h"

namespace display_offload::render_session_manager {
namespace brightness {

pw::Status BrightnessRenderSession::start() {
  PW_LOG_INFO("BrightnessRenderSession::start()");
  return pw::OkStatus();
}

void BrightnessRenderSession::destroy() {
  PW_LOG_INFO("BrightnessRenderSession::destroy()");
  // The override replaces the base version, so that has to be called explicitly or the session
  // would stay registered with the manager.
  RenderSession::destroy();
}

std::shared_ptr<RenderSession> BrightnessRenderSessionFactory::createRenderSession(
    RenderSessionParams params, RenderSessionManager& manager) {
  if (params.message_sender != nullptr) {
    PW_LOG_ERROR("Brightness renderer does not support a message sender");
    // Null is how a factory declines; the manager then registers nothing and answers with an
    // error.
    return nullptr;
  }
  return MakeShared<BrightnessRenderSession>(allocator_, params.id, &manager);
}

}  // namespace brightness

namespace testing {
namespace {

// The marker's colour for z-order mod 8, as 0xAARRGGBB: blue, white, green,
// black, cyan, magenta, yellow, red.
constexpr uint32_t kMarkerColoursArgb[8] = {0xFF0000FFu, 0xFFFFFFFFu, 0xFF00FF00u, 0xFF000000u,
                                            0xFF00FFFFu, 0xFFFF00FFu, 0xFFFFFF00u, 0xFFFF0000u};

// The renderer's colour word (red in the low byte) of an 0xAARRGGBB colour.
constexpr lumet::RGBA_8888 FromArgb(uint32_t argb) {
  // Alpha and green stay in place while red and blue change sides: blue 0xFF0000FF becomes
  // 0xFFFF0000.
  return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
}
static_assert(FromArgb(0xFF00FFFFu) == 0xFFFFFF00u);

const TestingRendererInfo& SharedInfo() {
  // Built on the first call and then shared, so the reference that getRendererInfo returns stays
  // valid after the factory is gone.
  static const TestingRendererInfo info;
  return info;
}

// The non-negative remainder.
int Mod(int value, int divisor) {
  const int r = value % divisor;
  // The C++ remainder takes the sign of the dividend: -1 % 16 is -1, which becomes 15 here.
  // Without this a negative z-order would index before the colour table. The divisor must be
  // positive.
  return r < 0 ? r + divisor : r;
}

// FNV-1a of `bytes`: what the log shows of a received payload, so that a
// test on the other processor can tell it arrived whole and in order.
uint32_t Digest(pw::ConstByteSpan bytes) {
  uint32_t hash = 2166136261u;
  for (std::byte b : bytes) {
    hash ^= static_cast<uint32_t>(b);
    // Unsigned multiplication wraps modulo 2^32, as the hash needs. An empty payload skips the
    // loop and yields the starting value.
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace

TestingRenderSession::TestingRenderSession(pw::Allocator& allocator, int id,
                                           RenderSessionManager* manager,
                                           Owned<platform::MessageSender> sender,
                                           std::shared_ptr<platform::FailureHandler> handler,
                                           int z_order, const lumet::SkIRect& bounds)
    : RenderSession(id, manager, std::move(handler)),
      allocator_(allocator),
      sender_(std::move(sender)) {
  setZOrder(z_order);
  setBoundingBox(bounds);
}

pw::Result<MessageContext> TestingRenderSession::beginReceiveMessage(OwnedBuffer header,
                                                                     size_t payload_size) {
  return AllocateMessageContext(allocator_, std::move(header), payload_size);
}

pw::Status TestingRenderSession::receiveMessage(MessageContext context) {
  // A full queue keeps its older messages and refuses the new one, whose buffers are released with
  // the parameter.
  if (queue_.full()) {
    PW_LOG_ERROR("Received message queue full, dropping the message");
    return pw::Status::ResourceExhausted();
  }
  PW_LOG_INFO(
      "Testing session %d received a message: header %u bytes, payload %u bytes, "
      "digest %08" PRIx32,
      id(), static_cast<unsigned>(context.header.size()),
      static_cast<unsigned>(context.payload.size()), Digest(context.payload.span()));
  // Moved only after the log statement, which still reads the sizes and the payload bytes.
  queue_.push_back(std::move(context));
  return pw::OkStatus();
}

void TestingRenderSession::render(lumet::SkCanvas& surface, const lumet::SkIRect& rect) {
  const int z = getZOrder();
  // The offset runs from 0 to 150 and then repeats, so z-order -1 gives 15 and a square from 250
  // to 300.
  const int offset = 10 * Mod(z, 16);
  lumet::SkRect square{static_cast<float>(100 + offset), static_cast<float>(100 + offset),
                       static_cast<float>(150 + offset), static_cast<float>(150 + offset)};
  const lumet::SkRect limit{static_cast<float>(rect.fLeft), static_cast<float>(rect.fTop),
                            static_cast<float>(rect.fRight), static_cast<float>(rect.fBottom)};
  // intersect also shrinks square to the part inside the limit, so the draw below is already
  // clipped; it returns false when the two do not overlap.
  if (!square.intersect(limit)) return;
  lumet::SkPaint paint;
  // Colours repeat after 8 z-orders and places after 16, so 1 and 9 are both white but start at
  // 110 and 190.
  paint.color = FromArgb(kMarkerColoursArgb[Mod(z, 8)]);
  surface.drawRect(square, paint);
}

pw::Status TestingRenderSession::onAmbientTransitionEvent(AmbientTransitionEvent event) {
  switch (event) {
    case AmbientTransitionEvent::kToAmbient:
      interactive_ = false;
      return pw::OkStatus();
    case AmbientTransitionEvent::kToInteractive:
      interactive_ = true;
      return pw::OkStatus();
  }
  // Reached by a value that matches no enumerator, which a cast from a number can produce;
  // interactive_ keeps its old value.
  return pw::Status::InvalidArgument();
}

void TestingRenderSession::sendMessage(OwnedBuffer header, OwnedBuffer payload) {
  // Without a sender the message is dropped, and its buffers are released when the call returns.
  if (sender_ != nullptr) sender_->sendMessage(std::move(header), std::move(payload));
}

void TestingRenderSession::echoIncomingMessage() {
  if (queue_.empty()) return;
  // Moved out before pop_front, which destroys the queue's slot and whatever it still holds.
  MessageContext oldest = std::move(queue_.front());
  queue_.pop_front();
  sendMessage(std::move(oldest.header), std::move(oldest.payload));
}

const RendererInfo& TestingRenderSessionFactory::getRendererInfo() const { return SharedInfo(); }

std::shared_ptr<RenderSession> TestingRenderSessionFactory::createRenderSession(
    RenderSessionParams params, RenderSessionManager& manager) {
  // The first allocator_ is where MakeShared puts the session; the second is passed to the
  // session's constructor, and message payloads are allocated from it.
  return MakeShared<TestingRenderSession>(
      allocator_, allocator_, params.id, &manager, std::move(params.message_sender),
      std::move(params.failure_handler), params.z_order, params.bounds);
}

}  // namespace testing
}  // namespace display_offload::render_session_manager
