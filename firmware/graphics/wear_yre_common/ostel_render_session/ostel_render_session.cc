// Runs one display session on an embedded drawing engine, reached through the glue calls, and
// builds such sessions from a factory. The manager's calls enter a session, which marks itself as
// the current one in two file-wide variables, then forwards to the engine handle `glue_` or to the
// context object the engine calls back into. Messages are checked, given a buffer and handed to
// the engine's offload callback; signals wait in a mutex-guarded queue until `processUpdates`
// drains it. A session is constructed, given a bounding box, started, and must be destroyed before
// it is deleted. `glue_` is null outside start-to-destroy, so the methods test it before use.
#define PW_LOG_MODULE_NAME "OstelRenderSession"

#include "display_offload/render_session_manager/ostel/ostel_render_session.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "cache/cache.h"
#include "display_offload/render_session_manager/render_session_manager.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "offload/offload_message.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "widget/widget.h"

namespace display_offload::render_session_manager::ostel {
namespace {

// The engine features this role switches on: the low-power role and partial
// screen updates.
// Values above this are never coalesced by dispatchEvents.
constexpr uintptr_t kMaxCoalescedSignal = 99;

// Flag bit for `SkPaint::flags`, value 32; the debug border in `render` sets it together with a
// stroke width to draw an outline.
constexpr uint32_t kPaintStroke = 1u << 5;

// Widens integer edges to float for the canvas; whole numbers up to 16,777,216 convert exactly,
// far beyond a screen coordinate.
lumet::SkRect ToRect(const lumet::SkIRect& r) {
  return {static_cast<float>(r.fLeft), static_cast<float>(r.fTop), static_cast<float>(r.fRight),
          static_cast<float>(r.fBottom)};
}

// The session now being run, -1 and null when there is none. Both change together and only in the
// entry guard. They have no lock, so sessions have to be entered from one thread at a time;
// `signalMainThread` touches neither.
int sCurrentSessionId = -1;
OstelRenderSession* sRenderSession = nullptr;

}  // namespace

// --- Entry guard ---

OstelRenderSessionEntry::OstelRenderSessionEntry(OstelRenderSession* session)
    : previous_(sRenderSession), previous_id_(sCurrentSessionId) {
  // Re-entering the same session is normal, as when `processUpdates` calls `dispatchEvents`.
  // Entering a different one is only logged: the new session still becomes current, and the outer
  // one comes back when this guard ends.
  if (sCurrentSessionId != -1 && sCurrentSessionId != session->id()) {
    PW_LOG_WARN("Invalid session nesting: Entering session %d while session %d is active",
                session->id(), sCurrentSessionId);
  }
  sCurrentSessionId = session->id();
  sRenderSession = session;
}

// Puts back what the constructor saved, so nested guards must end in reverse order, as scoped
// locals do. With session 3 entered twice, the inner guard restores 3 and the outer one restores
// -1.
OstelRenderSessionEntry::~OstelRenderSessionEntry() {
  sCurrentSessionId = previous_id_;
  sRenderSession = previous_;
}

OstelRenderSession* OstelRenderSessionEntry::current() { return sRenderSession; }
int OstelRenderSessionEntry::currentId() { return sCurrentSessionId; }

// Static because the engine's fatal-error hook carries no session: the failure goes to whichever
// session is current, and is only logged if none is entered.
void OstelRenderSessionEntry::onFailure(int code, std::string_view message) {
  if (sRenderSession == nullptr) {
    PW_LOG_ERROR("OstelRenderSessionEntry::onFailure called with no active session: %.*s (%d)",
                 static_cast<int>(message.size()), message.data(), code);
    return;
  }
  sRenderSession->onFailure(code, message);
}

// --- Context base ---

void OstelContext::signalMainThread(void* value) { session_->signalMainThread(value); }
void OstelContext::postRedisplay() { session_->setRenderNeeded(); }
lumet::SkSurface* OstelContext::getFramebuffer() { return session_->currentSurface(); }
pw::Allocator& OstelContext::getAllocator() { return session_->allocator(); }
gluecontext* OstelContext::getGlue() { return session_->glue(); }

// Sends copies of both parts, so the caller may reuse its memory on return. The result is the
// number of bytes passed on, such as 112 for a 12-byte header and a 100-byte payload, or -1 if
// there is no sender, the arguments are bad or a copy fails. A null payload counts as empty
// whatever its length says.
int OstelContext::sendMessage(const uint8_t* header, int header_length, const uint8_t* payload,
                              int payload_length) {
  platform::MessageSender* sender = session_->messageSender();
  if (sender == nullptr || header == nullptr || header_length <= 0 || payload_length < 0) return -1;
  pw::Result<OwnedBuffer> header_copy = OwnedBuffer::CopyOf(
      getAllocator(), pw::as_bytes(pw::span(header, static_cast<size_t>(header_length))));
  if (!header_copy.ok()) return -1;
  OwnedBuffer payload_copy;
  if (payload != nullptr && payload_length > 0) {
    pw::Result<OwnedBuffer> copy = OwnedBuffer::CopyOf(
        getAllocator(), pw::as_bytes(pw::span(payload, static_cast<size_t>(payload_length))));
    if (!copy.ok()) return -1;
    payload_copy = std::move(*copy);
  }
  // Read before the call below: function arguments are evaluated in no fixed order, so asking for
  // the size beside the move could find an already emptied buffer.
  const size_t payload_size = payload_copy.size();
  sender->sendMessage(std::move(*header_copy), static_cast<size_t>(header_length),
                      std::move(payload_copy), payload_size);
  return header_length + static_cast<int>(payload_size);
}

// Telemetry is optional. The factory leaves the sender null when the manager has no collector, and
// messages are then dropped silently.
void OstelContext::sendTelemetry(const TelemetryMessage& message) {
  if (SessionTelemetrySender* sender = session_->telemetrySender()) sender->sendTelemetry(message);
}

void CanvasSurface::clear(const lumet::SkIRect& rect, lumet::RGBA_8888 color) {
  lumet::SkPaint paint;
  paint.color = color;
  canvas_.drawRect(ToRect(rect), paint);
}

// --- Session ---

OstelRenderSession::OstelRenderSession(pw::Allocator& allocator,
                                       OstelContextFactory& context_factory, int id,
                                       RenderSessionManager* manager,
                                       Owned<platform::MessageSender> sender,
                                       std::shared_ptr<platform::FailureHandler> failure_handler,
                                       const std::optional<BindingList>& authorized_bindings,
                                       Owned<SessionTelemetrySender> telemetry_sender, int width,
                                       int height, std::span<const OstelOemBinding> oem_bindings)
    : RenderSession(id, manager, std::move(failure_handler)),
      allocator_(allocator),
      message_sender_(std::move(sender)),
      telemetry_sender_(std::move(telemetry_sender)),
      context_(nullptr, AllocatorDeleter{}),
      oem_bindings_(oem_bindings),
      width_(width),
      height_(height) {
  // Entered before the context is created, so code run by the factory already sees this session as
  // current.
  OstelRenderSessionEntry entry(this);
  // A missing sender halts the program here; `createRenderSession` turns that case away earlier
  // with a null result.
  PW_CHECK(message_sender_ != nullptr, "mMessageSender != nullptr. ");
  context_ = context_factory.createContext(this);
  PW_CHECK(context_ != nullptr, "mContext != nullptr. ");
  context_->setAuthorizedBindings(authorized_bindings);
  PW_LOG_INFO("[%d]: OstelRenderSession constructor screenBounds (width: %d, height: %d)", id,
              width, height);
}

// Does not delete the engine: that is the job of `destroy`, which has to run first. The context is
// released inside the entry, so its teardown still finds a current session.
OstelRenderSession::~OstelRenderSession() {
  PW_LOG_INFO("[%d]: OstelRenderSession destructor", id());
  if (glue_ != nullptr) {
    PW_LOG_ERROR("Deleting a session that has not yet called destroy() will leak memory");
  }
  OstelRenderSessionEntry entry(this);
  context_.reset();
}

// Creates the engine and brings it up. Sizes, feature switches and viewport are set before
// `glueMain`, so the engine's main function finds them in place, and the context's `onStart` runs
// last and decides the result. Expects `glue_` to be null, since it is overwritten.
pw::Status OstelRenderSession::start() {
  OstelRenderSessionEntry entry(this);
  PW_LOG_INFO("[%d]: OstelRenderSession::start()", id());
  glue_ = glueCreateContext(context_.get());
  if (glue_ == nullptr) return pw::Status::ResourceExhausted();
  glueSetInitialSize(glue_, width_, height_);
  glueSetWindowSize(glue_, width_, height_);
  glueEnable(glue_, kGlueFeatureLowPowerRole, 1);
  glueEnable(glue_, kGlueFeaturePartialUpdate, 1);
  // Applies the box the factory set earlier: at that time `glue_` was still null, so
  // `updateViewport` returned without passing it to the engine.
  updateViewport();
  glueMain(glue_, 0, nullptr);
  return context_->onStart();
}

// Closes and deletes the engine, then lets the base class finish. A repeated call warns and skips
// the engine part, but still reaches the base class. The inner block ends the session entry before
// the base class runs.
void OstelRenderSession::destroy() {
  {
    OstelRenderSessionEntry entry(this);
    PW_LOG_INFO("[%d]: OstelRenderSession::destroy()", id());
    if (glue_ != nullptr) {
      // The close event needs a live engine, so it precedes the delete; clearing the pointer
      // afterwards turns later calls into no-ops or errors.
      glueCloseEvent(glue_, glueMonotonicTime(glue_));
      glueDelete(glue_);
      glue_ = nullptr;
    } else {
      PW_LOG_WARN("OstelRenderSession has already been destroyed");
    }
  }
  RenderSession::destroy();
}

// Takes the memory from the engine's own allocator, so that the engine may keep it after delivery.
// Without a given type the default allocator is used. An empty buffer means failure: no engine,
// size zero, a size that would turn negative as an int, or no memory.
OwnedBuffer OstelRenderSession::allocPayloadBuffer(std::optional<uint32_t> allocator_type,
                                                   uint32_t size) {
  if (glue_ == nullptr || size == 0 || size > static_cast<uint32_t>(INT32_MAX))
    return OwnedBuffer();
  void* data =
      glueAllocMemory(glue_, static_cast<int>(allocator_type.value_or(kPayloadAllocatorDefault)),
                      static_cast<int>(size));
  if (data == nullptr) {
    PW_LOG_ERROR("[%d] OstelRenderSession::allocPayloadBuffer: Failed to allocate buffer size %d",
                 id(), static_cast<int>(size));
    return OwnedBuffer();
  }
  // Tied to `payload_deallocator_`, which returns the memory through the context and by which
  // `receiveMessage` later recognises an engine buffer.
  return OwnedBuffer::Adopt(static_cast<std::byte*>(data), size, payload_deallocator_);
}

// Runs when a payload buffer is dropped, possibly outside any session method, hence its own entry.
// It uses the session it belongs to, so the session must outlive its payload buffers.
void OstelRenderSession::OstelDeallocator::DoDeallocate(void* ptr) {
  if (ptr == nullptr || session_.context() == nullptr) return;
  OstelRenderSessionEntry entry(&session_);
  session_.context()->freeMemory(ptr);
}

// First step of a two-step transfer: checks the header against the announced payload size and
// returns a context holding a buffer of that size, which `receiveMessage` then delivers. The
// payload here comes from the engine's allocator even if the header names no type.
pw::Result<MessageContext> OstelRenderSession::beginReceiveMessage(OwnedBuffer header,
                                                                   size_t payload_size) {
  OstelRenderSessionEntry entry(this);
  tivro::OffloadMessageHeader parsed(reinterpret_cast<const unsigned char*>(header.data()),
                                     static_cast<int>(header.size()));
  // The range test comes first because `isValid` takes an unsigned: a 64-bit size of 4,294,967,297
  // would otherwise be checked as 1.
  if (payload_size > UINT32_MAX || !parsed.isValid(static_cast<unsigned>(payload_size))) {
    return pw::Status::InvalidArgument();
  }
  OwnedBuffer payload;
  if (payload_size > 0) {
    std::optional<int> kind = parsed.getPayloadAllocatorType();
    payload = allocPayloadBuffer(
        kind.has_value() ? std::optional<uint32_t>(static_cast<uint32_t>(*kind)) : std::nullopt,
        static_cast<uint32_t>(payload_size));
    if (payload.empty()) {
      PW_LOG_ERROR("[%d]: Could not allocate memory for incoming message", id());
      return pw::Status::ResourceExhausted();
    }
  }
  return MessageContext(std::move(header), std::move(payload));
}

// Second step of the transfer. The buffer's origin is read before the context is moved away, as
// the payload leaves with it.
pw::Status OstelRenderSession::receiveMessage(MessageContext context) {
  OstelRenderSessionEntry entry(this);
  // Only a buffer the engine allocated may stay with the engine.
  const bool engine_owned = context.payload.allocator() == &payload_deallocator_;
  return receiveMessageImpl(std::move(context), engine_owned);
}

// One-step delivery of a message that is already whole. The caller's payload is copied into engine
// memory only if the header names an allocator type; otherwise the engine sees the caller's buffer
// for the length of the callback and may not keep it.
pw::Status OstelRenderSession::receiveCompleteMessage(OwnedBuffer header, OwnedBuffer payload) {
  OstelRenderSessionEntry entry(this);
  tivro::OffloadMessageHeader parsed(reinterpret_cast<const unsigned char*>(header.data()),
                                     static_cast<int>(header.size()));
  if (payload.size() > UINT32_MAX || !parsed.isValid(static_cast<unsigned>(payload.size()))) {
    return pw::Status::InvalidArgument();
  }
  std::optional<int> kind = parsed.getPayloadAllocatorType();
  if (!payload.empty() && payload.size() != 0 && kind.has_value()) {
    OwnedBuffer copy =
        allocPayloadBuffer(static_cast<uint32_t>(*kind), static_cast<uint32_t>(payload.size()));
    if (copy.empty()) {
      // Delivering the header alone would leave the engine waiting for
      // bytes it never gets: the transfer ends here.
      return pw::Status::ResourceExhausted();
    }
    // Fits exactly, because the copy was allocated with `payload.size()`. From here the engine may
    // keep the buffer, so retaining is allowed.
    std::memcpy(copy.data(), payload.data(), payload.size());
    return receiveMessageImpl(MessageContext(std::move(header), std::move(copy)), true);
  }
  return receiveMessageImpl(MessageContext(std::move(header), std::move(payload)), false);
}

// Hands the message to the callback the engine registered. `FailedPrecondition` means there is no
// engine or a forbidden attempt to keep the payload, `NotFound` that no callback is registered. A
// payload the engine does not keep is freed when `message` goes out of scope.
pw::Status OstelRenderSession::receiveMessageImpl(MessageContext message, bool retain_allowed) {
  if (glue_ == nullptr) return pw::Status::FailedPrecondition();
  glue_offload_message_func callback = glueGetOffloadMessageCallback(glue_);
  if (callback == nullptr) return pw::Status::NotFound();
  const auto* header = reinterpret_cast<const uint8_t*>(message.header.data());
  const int header_length = static_cast<int>(message.header.size());
  // With no payload there is nothing to keep, so the callback's answer is ignored.
  if (message.payload.empty()) {
    callback(glue_, header, header_length, nullptr, 0);
    return pw::OkStatus();
  }
  int kept =
      callback(glue_, header, header_length, reinterpret_cast<uint8_t*>(message.payload.data()),
               static_cast<int>(message.payload.size()));
  if (kept != 0) {
    if (!retain_allowed) {
      // The buffer is not the engine's to free: it stays with its owner.
      PW_LOG_ERROR("[%d] OstelRenderSession::receiveMessage: Invalid attempt to retain payload",
                   id());
      return pw::Status::FailedPrecondition();
    }
    // The engine has taken the buffer over; letting go of it here stops `message` from freeing it
    // a second time on return.
    message.payload.Release();
  }
  return pw::OkStatus();
}

// The context goes first, so signals it raises while updating are still delivered by the
// `dispatchEvents` call of the same round.
void OstelRenderSession::processUpdates(const RenderTime& time) {
  OstelRenderSessionEntry entry(this);
  if (glue_ == nullptr) return;
  context_->processUpdates(time);
  dispatchEvents();
}

// Only queues the value under the mutex; `dispatchEvents` delivers it later. No session is
// entered, so a call from another thread leaves the current-session variables alone. When the
// fixed-size queue is full the new signal is lost and the older ones stay.
void OstelRenderSession::signalMainThread(void* value) {
  std::lock_guard lock(mutex_);
  if (signals_.full()) {
    PW_LOG_WARN("Event queue is full, dropping signal");
    return;
  }
  signals_.push_back(value);
}

// Delivers queued signals in order and returns how many reached the delivery step. Runs of equal
// values up to 99 shrink to one: 5, 5, 120, 120, 5 is delivered as 5, 120, 120, 5 and gives 4. The
// last 5 goes out because only neighbours are compared.
size_t OstelRenderSession::dispatchEvents() {
  OstelRenderSessionEntry entry(this);
  size_t count;
  {
    std::lock_guard lock(mutex_);
    // Fixes the amount of work up front. Signals queued during delivery wait for the next call, so
    // a handler that signals again cannot keep this loop running forever.
    count = signals_.size();
  }
  size_t delivered = 0;
  uintptr_t last = 0;
  for (size_t i = 0; i < count; ++i) {
    uintptr_t value;
    {
      // Held only while taking one value. Delivery happens unlocked, so engine code that calls
      // `signalMainThread` can take the mutex.
      std::lock_guard lock(mutex_);
      if (signals_.empty()) break;
      value = reinterpret_cast<uintptr_t>(signals_.front());
      signals_.pop_front();
    }
    // `last` starts at 0, which is also a possible signal; the test on `delivered` keeps a first
    // signal of 0 from being dropped as a duplicate.
    if (delivered > 0 && value <= kMaxCoalescedSignal && value == last) {
      PW_LOG_DEBUG("[%d]: OstelRenderSession::dispatchEvents: Skipping duplicate event %lld", id(),
                   static_cast<long long>(value));
      continue;
    }
    if (glue_ != nullptr) glueSignalEvent(glue_, glueMonotonicTime(glue_), static_cast<int>(value));
    last = value;
    ++delivered;
  }
  return delivered;
}

// Gives the engine the bounding box as origin and size: edges 10, 20, 110, 220 become position 10,
// 20 and size 100 by 200. A missing, empty or inverted box gives a viewport of size zero.
void OstelRenderSession::updateViewport() {
  if (glue_ == nullptr) {
    PW_LOG_DEBUG("[%d]: OstelRenderSession has no mGlue", id());
    return;
  }
  std::optional<lumet::SkIRect> box = getBoundingBox();
  if (box.has_value() && box->fLeft < box->fRight && box->fTop < box->fBottom) {
    glueSetViewport(glue_, box->fLeft, box->fTop, box->fRight - box->fLeft,
                    box->fBottom - box->fTop);
  } else {
    glueSetViewport(glue_, 0, 0, 0, 0);
    PW_LOG_WARN("[%d]: OstelRenderSession has no bounding box", id());
  }
}

// The base class stores the box first, because `updateViewport` reads it back through
// `getBoundingBox`.
void OstelRenderSession::setBoundingBox(const lumet::SkIRect& box) {
  RenderSession::setBoundingBox(box);
  updateViewport();
}

void OstelRenderSession::render(lumet::SkCanvas& canvas, const lumet::SkIRect& rect) {
  OstelRenderSessionEntry entry(this);
  if (glue_ == nullptr) return;
  const int z = getZOrder();
  // The z level is sent only when it differs from the last one sent, and before the display event
  // so that this frame already uses it.
  if (z != last_z_level_) {
    PW_LOG_INFO("[%d]: z-order value changed: 0x%x -> 0x%x", id(),
                static_cast<unsigned>(last_z_level_), static_cast<unsigned>(z));
    glueSetZLevel(glue_, z);
    last_z_level_ = z;
  }
  CanvasSurface surface(canvas, rect);
  // Points at a local object, so it is valid only during this call and is cleared before
  // returning.
  current_surface_ = &surface;
  // Cleared before the display event, not after, so a redraw requested while the engine is drawing
  // is not wiped out.
  render_needed_ = 0;
  glueDisplayEvent(glue_, glueMonotonicTime(glue_));
  // Drawn after the engine's content, so the frame stays visible on top of it.
  if (debug_border_.load() != 0) {
    lumet::SkPaint paint;
    paint.color = 0xFF0000FFu;
    paint.flags = kPaintStroke;
    paint.strokeWidth = 1.0f;
    canvas.drawRect(ToRect(rect), paint);
  }
  current_surface_ = nullptr;
}

// Works out which part of the screen the next frame would change, in screen coordinates. Empty
// when no redraw is pending, the engine or box is missing, the query fails, or nothing is left
// inside the box.
std::optional<lumet::SkIRect> OstelRenderSession::getDamageRegion() {
  if (render_needed_ == 0 || glue_ == nullptr) return std::nullopt;
  std::optional<lumet::SkIRect> box = getBoundingBox();
  if (!box.has_value()) {
    PW_LOG_WARN("OstelRenderSession %d has no bounding box...", id());
    return std::nullopt;
  }
  // No canvas exists outside `render`, so the null surface takes its place while the engine is
  // asked for its changed area.
  current_surface_ = &null_surface_;
  int x = 0, y = 0, w = 0, h = 0;
  if (glueGetPartialArea(glue_, &x, &y, &w, &h) != 0) {
    PW_LOG_ERROR("Could not get bounding box from Tivro");
    return std::nullopt;
  }
  current_surface_ = nullptr;
  // The engine's area is relative to the box, so the box origin is added, plus a margin of 2
  // pixels on each side. With box 100, 50, 300, 250 and an area at 0, 10 of 40 by 20, this gives
  // 98, 58, 142, 82; clipping to the box below moves the left edge to 100.
  lumet::SkIRect region{box->fLeft + x - 2, box->fTop + y - 2, box->fLeft + x + w + 2,
                        box->fTop + y + h + 2};
  region.fLeft = std::max(region.fLeft, box->fLeft);
  region.fTop = std::max(region.fTop, box->fTop);
  region.fRight = std::min(region.fRight, box->fRight);
  region.fBottom = std::min(region.fBottom, box->fBottom);
  if (region.fLeft >= region.fRight || region.fTop >= region.fBottom) return std::nullopt;
  return region;
}

std::optional<int64_t> OstelRenderSession::getNextRenderTime() {
  OstelRenderSessionEntry entry(this);
  // The context answers in milliseconds, while callers of the session get ticks.
  return vek::graphics::MsToTicks(context_->getNextRenderTime());
}

// Translates a display mode change into an engine signal. An unknown event is refused before
// anything is sent; a known one reports success even if there is no engine to receive it.
pw::Status OstelRenderSession::onAmbientTransitionEvent(AmbientTransitionEvent event) {
  OstelRenderSessionEntry entry(this);
  int signal;
  switch (event) {
    case AmbientTransitionEvent::kToAmbient:
      signal = kEngineSignalAmbient;
      break;
    case AmbientTransitionEvent::kToInteractive:
      signal = kEngineSignalInteractive;
      break;
    default:
      return pw::Status::InvalidArgument();
  }
  if (glue_ != nullptr) glueSignalMainThread(glue_, signal);
  return pw::OkStatus();
}

// Same scheme as the ambient events: `kState0` is signalled as listening and `kState1` as not
// listening.
pw::Status OstelRenderSession::onAudioStateEvent(AudioStateEvent event) {
  OstelRenderSessionEntry entry(this);
  int signal;
  switch (event) {
    case AudioStateEvent::kState0:
      signal = kEngineSignalListening;
      break;
    case AudioStateEvent::kState1:
      signal = kEngineSignalNotListening;
      break;
    default:
      return pw::Status::InvalidArgument();
  }
  if (glue_ != nullptr) glueSignalMainThread(glue_, signal);
  return pw::OkStatus();
}

pw::Status OstelRenderSession::onNewLocaleConfig(const LocaleConfig& locale) {
  OstelRenderSessionEntry entry(this);
  return context_->onNewLocaleConfig(locale);
}

// Tells the engine to leave offload, then the context. Without an engine or a registered callback
// neither is told; if the callback itself fails, that is logged and the context still hears of it.
void OstelRenderSession::endLowPowerDisplayUpdates() {
  OstelRenderSessionEntry entry(this);
  PW_LOG_INFO("[%d]: OstelRenderSession::endLowPowerDisplayUpdates", id());
  glue_offload_event_func callback =
      glue_ != nullptr ? glueGetOffloadEventCallback(glue_) : nullptr;
  if (callback == nullptr) {
    PW_LOG_ERROR(
        "[%d]: OstelRenderSession::endLowPowerDisplayUpdates: Failed to get "
        "GLUEoffloadeventcallback",
        id());
    return;
  }
  if (callback(glue_, kOffloadEventDeoffload) != 0) {
    PW_LOG_ERROR(
        "[%d]: OstelRenderSession::endLowPowerDisplayUpdates: Failed to send "
        "GLUE_OFFLOAD_EVENT_DEOFFLOAD",
        id());
  }
  context_->onEndLowPowerDisplayUpdates();
}

void OstelRenderSession::dump(int argc, const char* const* argv, int fd) {
  OstelRenderSessionEntry entry(this);
  context_->dump(argc, argv, fd);
}

pw::Result<pw::InlineString<64>> OstelRenderSession::getAttribute(std::string_view view_path,
                                                                  std::string_view element,
                                                                  std::string_view attribute) {
  OstelRenderSessionEntry entry(this);
  return context_->getAttribute(view_path, element, attribute);
}

pw::Status OstelRenderSession::setAttribute(std::string_view view_path, std::string_view element,
                                            std::string_view attribute, std::string_view value) {
  OstelRenderSessionEntry entry(this);
  return context_->setAttribute(view_path, element, attribute, value);
}

void OstelRenderSession::setDebugTimeDirect(int64_t ms) {
  OstelRenderSessionEntry entry(this);
  if (glue_ != nullptr) glueSetDebugTimeDirect(glue_, ms);
}

int64_t OstelRenderSession::getDebugTime() {
  OstelRenderSessionEntry entry(this);
  return glue_ != nullptr ? glueGetDebugTime(glue_) : 0;
}

// Separates "not ready" from "cannot tell": false means the engine answered with a status other
// than 1, while a missing engine, a missing callback or a failed query gives `Internal`.
pw::Result<bool> OstelRenderSession::isReadyToRender() {
  OstelRenderSessionEntry entry(this);
  glue_offload_render_status_func callback =
      glue_ != nullptr ? glueGetOffloadRenderStatusCallback(glue_) : nullptr;
  if (callback == nullptr) {
    PW_LOG_ERROR(
        "[%d]: OstelRenderSession::isReadyToRender: Failed to get GLUEoffloadrenderstatuscallback",
        id());
    return pw::Status::Internal();
  }
  int status = 0;
  if (callback(glue_, &status) != 0) return pw::Status::Internal();
  return status == 1;
}

// Returns the engine's own state value, or -1 when there is no engine or no callback to ask.
int OstelRenderSession::getOffloadState() {
  OstelRenderSessionEntry entry(this);
  glue_offload_get_state_func callback =
      glue_ != nullptr ? glueGetOffloadGetStateCallback(glue_) : nullptr;
  if (callback == nullptr) {
    PW_LOG_ERROR(
        "[%d]: OstelRenderSession::getOffloadState: Failed to get GLUEoffloadgetstatecallback",
        id());
    return -1;
  }
  return callback(glue_);
}

namespace {

// Holds the engine's multithreading lock for one scope.
class EngineLock {
 public:
  // Needs a non-null engine. The destructor unlocks, so an early return from the guarded scope
  // cannot leave the engine locked.
  explicit EngineLock(gluecontext* glue) : glue_(glue) { glueLockMultithreadingMutex(glue_); }
  ~EngineLock() { glueUnlockMultithreadingMutex(glue_); }
  EngineLock(const EngineLock&) = delete;
  EngineLock& operator=(const EngineLock&) = delete;

 private:
  gluecontext* glue_;
};

// Visits (index, file) for each file of the engine's cache in use, under
// the engine's lock; false when the engine, its cache or a file is missing.
template <typename Visit>
bool ForEachCacheFileInUse(gluecontext* glue, Visit&& visit) {
  // Tested before locking, since the lock itself is taken on the engine.
  if (glue == nullptr) {
    PW_LOG_ERROR("mGlue is nullptr");
    return false;
  }
  EngineLock lock(glue);
  auto* cache = static_cast<cachecontext*>(glueGetCacheContext(glue));
  if (cache == nullptr) {
    PW_LOG_ERROR("glueGetCacheContext(mGlue=%p) returns nullptr", static_cast<void*>(glue));
    return false;
  }
  bool whole = true;
  const int count = get_cache_count(cache);
  // Entry 0 is not visited. A missing file makes the result false but does not end the walk, so
  // the remaining files are still seen.
  for (int index = 1; index < count; ++index) {
    const cachefile* file = get_cache_file(cache, index);
    if (file == nullptr) {
      PW_LOG_ERROR("get_cache_file(cache=%p, index=%i) returns nullptr", static_cast<void*>(cache),
                   index);
      whole = false;
      continue;
    }
    // Called with the engine's lock held, so visitors should be brief and should not hold on to
    // the file reference.
    if (get_cache_used(file) > 0) visit(index, *file);
  }
  return whole;
}

}  // namespace

// Ignores the walk's result: if a file is missing, the caller simply gets the items that could be
// read.
void OstelRenderSession::getCacheInfo(const pw::Function<void(const CacheItem&)>& visit) {
  OstelRenderSessionEntry entry(this);
  ForEachCacheFileInUse(glue_, [&](int index, const cachefile& file) {
    visit(CacheItem{index, get_cache_hash(&file), get_cache_format(&file),
                    static_cast<uint32_t>(get_cache_item_total_size(&file))});
  });
}

int OstelRenderSession::countResourcesByHash(uint32_t hash) {
  OstelRenderSessionEntry entry(this);
  int matching = 0;
  const bool whole = ForEachCacheFileInUse(glue_, [&](int, const cachefile& file) {
    if (get_cache_hash(&file) == hash) ++matching;
  });
  // A partial count could pass for a true one, so an incomplete walk gives -1; 0 means that the
  // whole cache was checked without a match.
  return whole ? matching : -1;
}

void OstelRenderSession::onFailure(int code, std::string_view message) {
  std::shared_ptr<platform::FailureHandler>& handler = getFailureHandler();
  if (handler == nullptr) {
    PW_LOG_ERROR("No FailureHandler in OstelRenderSession %d", id());
    return;
  }
  PW_LOG_ERROR("[%d]: OstelRenderSession::onFailure called: %.*s (%d)", id(),
               static_cast<int>(message.size()), message.data(), code);
  handler->onFailure(code, message);
}

// `snprintf` returns the length it wanted to write, so a result of `len` or more means the text
// was cut. A three-digit version needs `len` of at least 4. On failure the buffer is emptied, so
// that no shortened number is read as a version.
pw::Status OstelRenderSession::getOffloadVersionString(char* buf, int len) {
  if (buf == nullptr || len < 1) return pw::Status::InvalidArgument();
  const int n =
      std::snprintf(buf, static_cast<size_t>(len), "%d", static_cast<int>(TIVRO_OFFLOAD_VERSION));
  if (n < 0 || n >= len) {
    buf[0] = '\0';
    return pw::Status::ResourceExhausted();
  }
  return pw::OkStatus();
}

// Writes one widget as name=major.minor, for example "text=2.1". `NotFound` marks an index past
// the last widget and is what ends the loop in `getWidgetVersionsString`, so it must stay distinct
// from the other errors.
pw::Status OstelRenderSession::getWidgetVersionString(int index, char* buf, int len) {
  if (buf == nullptr) return pw::Status::InvalidArgument();
  // Emptied before the other checks, so a caller with room for at least one character finds a
  // terminated string even after an error.
  if (len > 0) buf[0] = '\0';
  if (index < 0 || len <= 0) return pw::Status::InvalidArgument();
  const pruliwidgetdefinition* definition = nullptr;
  const int rc = pruliGetWidgetDefinition(nullptr, index, &definition);
  if (rc == 2) return pw::Status::NotFound();
  if (rc != 0 || definition == nullptr || definition->name == nullptr)
    return pw::Status::InvalidArgument();
  const int n = std::snprintf(buf, static_cast<size_t>(len), "%s=%hu.%hu", definition->name,
                              definition->version_major, definition->version_minor);
  if (n < 1 || n >= len) {
    PW_LOG_ERROR("OstelRenderSession: Too long widget name: length = %hu, max = %hu, name = '%s'",
                 static_cast<unsigned short>(n), static_cast<unsigned short>(len),
                 definition->name);
    buf[0] = '\0';
    return pw::Status::OutOfRange();
  }
  return pw::OkStatus();
}

// Reported to clients through the `OstelRendererInfo` constructor; it is static because no session
// exists at that point.
uint32_t OstelRenderSession::getMaxOstelMessageHeaderSizeBytes() {
  constexpr uint32_t kMaxHeader = 100;
  PW_LOG_DEBUG("Ostel message max header size: %u", static_cast<unsigned>(kMaxHeader));
  return kMaxHeader;
}

// --- Renderer info and factory ---

std::optional<OstelRendererInfo::Text> OstelRendererInfo::getWidgetVersionsString(
    pw::Allocator& allocator, VersionFunction versions) {
  constexpr size_t kGrowth = 1024;
  std::byte* buffer = nullptr;
  size_t capacity = 0;
  size_t length = 0;
  pw::Status status;
  // Asks for widgets by rising index until `NotFound`, joining them with a comma and a space. Any
  // other error discards the whole list, so a list that is returned is complete.
  for (int index = 0;; ++index) {
    char entry[64];
    status = versions(index, entry, sizeof(entry));
    if (status.IsNotFound()) {
      status = pw::OkStatus();
      break;
    }
    if (!status.ok()) break;
    const size_t entry_length = std::strlen(entry);
    // The 3 covers the separator's two characters and the terminator. With 1024 bytes, 960 used
    // and an entry of 62, the 64 left are fewer than 65, so the buffer grows to 2048. One step is
    // enough, as an entry has at most 63 characters.
    if (capacity - length < entry_length + 3) {
      void* grown = allocator.Reallocate(buffer, pw::allocator::Layout(capacity + kGrowth, 8));
      if (grown == nullptr) {
        // A failed reallocation leaves the old buffer valid; the error path after the loop frees
        // it.
        status = pw::Status::ResourceExhausted();
        break;
      }
      buffer = static_cast<std::byte*>(grown);
      capacity += kGrowth;
    }
    char* text = reinterpret_cast<char*>(buffer);
    if (length > 0) {
      std::memcpy(text + length, ", ", 2);
      length += 2;
    }
    std::memcpy(text + length, entry, entry_length);
    length += entry_length;
    text[length] = '\0';
  }
  if (!status.ok()) {
    PW_LOG_ERROR("OstelRendererInfo: Cannot set Tivro/Ostel capabilities: %s: %s", "widgetVersions",
                 status.str());
    allocator.Deallocate(buffer);
    return std::nullopt;
  }
  // No widgets at all is not an error, but it also yields no text.
  if (buffer == nullptr) return std::nullopt;
  return Text{OwnedBuffer::Adopt(buffer, capacity, allocator), length};
}

OstelRendererInfo::OstelRendererInfo(pw::Allocator& allocator, VersionFunction versions)
    : RendererInfo(RendererType::kOstel, version_,
                   OstelRenderSession::getMaxOstelMessageHeaderSizeBytes()),
      version_{} {
  // If the version does not fit its array, "-1" is reported in its place.
  if (!OstelRenderSession::getOffloadVersionString(version_, sizeof(version_)).ok()) {
    std::snprintf(version_, sizeof(version_), "-1");
  }
  widget_versions_ = getWidgetVersionsString(allocator, versions);
  // Set after the list is built, because it takes its pointer from that text; the value is null
  // when there is no list.
  capability_ = {"widgetVersions",
                 widget_versions_.has_value() ? widget_versions_->c_str() : nullptr};
}

OstelRenderSessionFactory::OstelRenderSessionFactory(pw::Allocator& allocator,
                                                     OstelContextFactory& context_factory,
                                                     OstelRendererInfo::VersionFunction versions)
    : allocator_(allocator), context_factory_(context_factory), info_(allocator, versions) {}

// Bindings beyond the array's capacity are dropped with a warning. Sessions receive the ones
// registered before their creation, so register first.
void OstelRenderSessionFactory::registerOemBinding(uint32_t data_type, const char* name) {
  if (binding_count_ == bindings_.size()) {
    PW_LOG_WARN("OEM bindings full. Dropping binding for dataType: %u",
                static_cast<unsigned>(data_type));
    return;
  }
  bindings_[binding_count_++] = {data_type, name};
}

// Builds a session and gives it its box, but does not start it. Null means that the message sender
// is missing or memory ran out.
std::shared_ptr<RenderSession> OstelRenderSessionFactory::createRenderSession(
    RenderSessionParams params, RenderSessionManager& manager) {
  if (params.message_sender == nullptr) {
    PW_LOG_ERROR("Ostel renderer requires a message sender to operate");
    return nullptr;
  }
  Owned<SessionTelemetrySender> telemetry(nullptr, AllocatorDeleter{&allocator_});
  if (OffloadTelemetryCollector* collector = manager.getTelemetryCollector()) {
    telemetry = New<SessionTelemetrySender>(allocator_, *collector, params.id);
  } else {
    PW_LOG_INFO("OffloadTelemetryCollector is null, not creating SessionTelemetrySender.");
  }
  const int width = params.bounds.fRight - params.bounds.fLeft;
  const int height = params.bounds.fBottom - params.bounds.fTop;
  // The first allocator provides the session's memory, the second is the one it works with. The
  // span points into this factory's array, so the factory must outlive its sessions.
  std::shared_ptr<OstelRenderSession> session = MakeShared<OstelRenderSession>(
      allocator_, allocator_, context_factory_, params.id, &manager,
      std::move(params.message_sender), params.failure_handler, params.authorized_bindings,
      std::move(telemetry), width, height,
      std::span<const OstelOemBinding>(bindings_.data(), binding_count_));
  if (session == nullptr) {
    PW_LOG_ERROR("Could not allocate OstelRenderSession");
    return nullptr;
  }
  // Only stored for now, since the engine does not exist yet; `start` passes it on.
  session->setBoundingBox(params.bounds);
  return session;
}

}  // namespace display_offload::render_session_manager::ostel

// Fatal-error hook with C linkage, so it has no session argument and relies on the current one. A
// null text becomes an empty view, because building a `string_view` from a null pointer is
// undefined.
extern "C" void ostelOffloadFatalError(int code, const char* text) {
  display_offload::render_session_manager::ostel::OstelRenderSessionEntry::onFailure(
      code, text != nullptr ? std::string_view(text) : std::string_view());
}
