#pragma once

// The render session that runs the UI engine on the MCU in its low-power
// role. The application processor's engine streams views, assets and values
// to it as engine offload messages; the session feeds them to its own
// engine instance, lets the engine draw into the surface the render service
// hands it and sends the engine's replies back through its message sender.
//
// Every operation that calls into the engine runs inside an
// OstelRenderSessionEntry, so that engine callbacks (the porting layer) find
// the session they belong to. Render thread only, except signalMainThread.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "display_offload/render_session_manager/offload_telemetry.h"
#include "display_offload/render_session_manager/render_session.h"
#include "glue/glue_types.h"
#include "lumet/canvas.h"
#include "lumet/nema.h"
#include "pw_allocator/allocator.h"
#include "pw_containers/inline_deque.h"
#include "pw_function/function.h"
#include "pw_result/result.h"
#include "pw_status/status.h"
#include "pw_sync/mutex.h"
#include "vek/graphics/tivro/glue-v3/context.h"

extern "C" {
// The engine's fatal-error hook on this side: the current session fails.
void ostelOffloadFatalError(int code, const char* text);
}

namespace display_offload::render_session_manager::ostel {

class OstelRenderSession;

struct OstelOemBinding {
  uint32_t data_type = 0;
  const char* name = nullptr;
};
inline constexpr size_t kMaxOemBindings = 16;

// The engine-facing context of one session. The base forwards to its
// session; the firmware's context (vek::graphics::VEKOstelContext) serves
// memory, the trove and the locale.
class OstelContext : public vek::graphics::systemcontext {
 public:
  explicit OstelContext(OstelRenderSession* session) : session_(session) {}
  ~OstelContext() override = default;

  void swapFramebuffer() override {}
  void swapFramebufferPartial(int, int, int, int) override {}
  void signalMainThread(void* value) override;
  void postRedisplay() override;
  lumet::SkSurface* getFramebuffer() override;
  // Copies of both parts to the message sender; header + payload length, or
  // -1 without a sender or when a copy cannot be made.
  int sendMessage(const uint8_t* header, int header_length, const uint8_t* payload,
                  int payload_length) override;
  void sendTelemetry(const TelemetryMessage& message) override;
  virtual pw::Status onStart() = 0;
  virtual void onEndLowPowerDisplayUpdates() = 0;
  virtual pw::Status onNewLocaleConfig(const LocaleConfig& config) = 0;
  virtual void setAuthorizedBindings(const std::optional<BindingList>& bindings) = 0;
  virtual void dump(int, const char* const*, int) {}
  virtual pw::Result<pw::InlineString<64>> getAttribute(std::string_view, std::string_view,
                                                        std::string_view) {
    return pw::Status::Unimplemented();
  }
  virtual pw::Status setAttribute(std::string_view, std::string_view, std::string_view,
                                  std::string_view) {
    return pw::Status::Unimplemented();
  }
  virtual void processUpdates(const RenderTime& time) = 0;
  // Milliseconds until the engine wants the next frame.
  virtual int64_t getNextRenderTime() { return 10; }

  pw::Allocator& getAllocator();
  gluecontext* getGlue();
  OstelRenderSession* session() const { return session_; }

 private:
  OstelRenderSession* session_;
};

class OstelContextFactory {
 public:
  virtual ~OstelContextFactory() = default;
  // Null when there is no room.
  virtual Owned<OstelContext> createContext(OstelRenderSession* session) = 0;
};

// A canvas that draws nothing (the engine measures on it).
class NullCanvas final : public lumet::SkCanvas {
 public:
  NullCanvas() : SkCanvas(lumet::SkImageInfo{1, 1, 4, 0}) {}
  void drawRect(const lumet::SkRect&, const lumet::SkPaint&) override {}
  void drawPath(const lumet::SkPath&, const lumet::SkPaint&) override {}
  void drawBitmap(const lumet::SkBitmap&, float, float, const lumet::SkPaint&) override {}
  void drawBitmapRect(const lumet::SkBitmap&, const lumet::SkIRect&, const lumet::SkRect&,
                      const lumet::SkPaint&, const lumet::SkSamplingOptions&) override {}
  void drawBitmapRectWithTint(const lumet::SkBitmap&, const lumet::SkIRect&, const lumet::SkRect&,
                              const lumet::SkPaint&, lumet::RGBA_8888,
                              const lumet::SkSamplingOptions&) override {}
  void drawLine(float, float, float, float, const lumet::SkPaint&) override {}
  void drawCircle(float, float, float, const lumet::SkPaint&) override {}
  void drawRoundRect(const lumet::SkRect&, float, float, const lumet::SkPaint&) override {}
  void drawSimpleText(const void*, size_t, lumet::SkTextEncoding, float, float,
                      const lumet::SkFont&, const lumet::SkPaint&) override {}
  void drawTextBlob(const lumet::SkTextBlob&, float, float, const lumet::SkPaint&) override {}
  void drawArcImpl(const lumet::SkRect&, float, float, bool, const lumet::SkPaint&) override {}
};

// A 1 x 1 surface over a NullCanvas.
class NullSurface final : public lumet::SkSurface {
 public:
  lumet::SkCanvas* getCanvas() override { return &canvas_; }
  void clear(lumet::RGBA_8888) override {}
  void clear(const lumet::SkIRect&, lumet::RGBA_8888) override {}
  void setClipRect(const lumet::SkIRect*) override {}
  lumet::SkIRect getClipRect() const override { return {0, 0, 1, 1}; }
  lumet::SkGraphicsContext* graphicsContext() const override { return nullptr; }

 private:
  NullCanvas canvas_;
};

// The surface of one render call: the canvas the render service hands in,
// clipped to the drawn rectangle.
class CanvasSurface final : public lumet::SkSurface {
 public:
  CanvasSurface(lumet::SkCanvas& canvas, const lumet::SkIRect& rect)
      : canvas_(canvas), clip_(rect) {}
  lumet::SkCanvas* getCanvas() override { return &canvas_; }
  void clear(lumet::RGBA_8888 color) override { clear(clip_, color); }
  void clear(const lumet::SkIRect& rect, lumet::RGBA_8888 color) override;
  void setClipRect(const lumet::SkIRect* rect) override { clip_ = rect != nullptr ? *rect : full_; }
  lumet::SkIRect getClipRect() const override { return clip_; }
  lumet::SkGraphicsContext* graphicsContext() const override { return nullptr; }

 private:
  lumet::SkCanvas& canvas_;
  lumet::SkIRect clip_;
  lumet::SkIRect full_ = clip_;
};

class OstelRenderSession final : public RenderSession {
 public:
  static constexpr size_t kSignalQueueCapacity = 32;
  static constexpr uint32_t kPayloadAllocatorDefault = 12;
  static constexpr int kEngineSignalInteractive = 10;
  static constexpr int kEngineSignalAmbient = 11;
  static constexpr int kEngineSignalListening = 13;
  static constexpr int kEngineSignalNotListening = 14;
  static constexpr int kOffloadEventDeoffload = 10;

  OstelRenderSession(pw::Allocator& allocator, OstelContextFactory& context_factory, int id,
                     RenderSessionManager* manager, Owned<platform::MessageSender> sender,
                     std::shared_ptr<platform::FailureHandler> failure_handler,
                     const std::optional<BindingList>& authorized_bindings,
                     Owned<SessionTelemetrySender> telemetry_sender, int width, int height,
                     std::span<const OstelOemBinding> oem_bindings);
  ~OstelRenderSession() override;

  pw::Status start() override;
  void destroy() override;
  pw::Result<MessageContext> beginReceiveMessage(OwnedBuffer header, size_t payload_size) override;
  pw::Status receiveMessage(MessageContext context) override;
  pw::Status receiveCompleteMessage(OwnedBuffer header, OwnedBuffer payload) override;
  void processUpdates(const RenderTime& time) override;
  std::optional<lumet::SkIRect> getDamageRegion() override;
  bool isRenderNeeded() override { return render_needed_ != 0; }
  using RenderSession::render;
  void render(lumet::SkCanvas& canvas, const lumet::SkIRect& rect) override;
  std::optional<int64_t> getNextRenderTime() override;
  RendererType getType() const override { return RendererType::kOstel; }
  using RenderSession::setBoundingBox;
  void setBoundingBox(const lumet::SkIRect& box) override;
  pw::Status onNewHealthData(const HealthDataPayload&) override { return pw::OkStatus(); }
  pw::Status onAmbientTransitionEvent(AmbientTransitionEvent event) override;
  pw::Status onAudioStateEvent(AudioStateEvent event) override;
  pw::Status onNewLocaleConfig(const LocaleConfig& locale) override;
  void endLowPowerDisplayUpdates() override;
  void dump(int argc, const char* const* argv, int fd) override;

  pw::Result<pw::InlineString<64>> getAttribute(std::string_view view_path,
                                                std::string_view element,
                                                std::string_view attribute);
  pw::Status setAttribute(std::string_view view_path, std::string_view element,
                          std::string_view attribute, std::string_view value);
  void setDebugTimeDirect(int64_t ms);
  int64_t getDebugTime();
  // The number of signals handed to the engine.
  size_t dispatchEvents();
  void signalMainThread(void* value);
  void updateViewport();
  pw::Result<bool> isReadyToRender();
  // The engine's low-power state number, -1 without it.
  int getOffloadState();
  // One file of the engine's asset cache.
  struct CacheItem {
    int32_t index = 0;
    uint32_t path_hash = 0;
    uint32_t format = 0;
    uint32_t size = 0;
  };
  // Each cache file in use (index 1 up to the cache's count - 1), in cache
  // order, under the engine's multithreading lock; nothing without the
  // engine or its cache (logged).
  void getCacheInfo(const pw::Function<void(const CacheItem&)>& visit);
  // The cache files in use whose path hash is `hash`; -1 without the engine
  // or its cache, or when a file is missing.
  int countResourcesByHash(uint32_t hash);
  void onFailure(int code, std::string_view message);
  // A buffer of `size` bytes from the engine (kind 12 when none is named),
  // freed through the session's payload deallocator; empty on failure.
  OwnedBuffer allocPayloadBuffer(std::optional<uint32_t> allocator_type, uint32_t size);
  void setDebugBorder(bool on) { debug_border_.store(on ? 1 : 0); }

  static pw::Status getOffloadVersionString(char* buf, int len);
  // "name=major.minor" of the engine's widget `index`: NOT_FOUND past the
  // last one, OUT_OF_RANGE (logged, buffer emptied) when it does not fit.
  static pw::Status getWidgetVersionString(int index, char* buf, int len);
  static uint32_t getMaxOstelMessageHeaderSizeBytes();

  // For the context and the porting layer.
  pw::Allocator& allocator() { return allocator_; }
  gluecontext* glue() { return glue_; }
  OstelContext* context() { return context_.get(); }
  lumet::SkSurface* currentSurface() { return current_surface_; }
  void setRenderNeeded() { render_needed_ = 1; }
  platform::MessageSender* messageSender() { return message_sender_.get(); }
  SessionTelemetrySender* telemetrySender() { return telemetry_sender_.get(); }
  std::span<const OstelOemBinding> oemBindings() const { return oem_bindings_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  // The allocator behind payload buffers that the engine allocated: frees
  // through the context inside this session's entry.
  class OstelDeallocator final : public pw::Allocator {
   public:
    explicit OstelDeallocator(OstelRenderSession& session) : session_(session) {}

   private:
    void* DoAllocate(Layout) override { return nullptr; }
    void DoDeallocate(void* ptr) override;
    OstelRenderSession& session_;
  };

  pw::Status receiveMessageImpl(MessageContext message, bool retain_allowed);

  pw::Allocator& allocator_;
  Owned<platform::MessageSender> message_sender_;
  Owned<SessionTelemetrySender> telemetry_sender_;
  Owned<OstelContext> context_;
  lumet::SkSurface* current_surface_ = nullptr;
  std::atomic<uint8_t> debug_border_{0};
  uint8_t render_needed_ = 0;
  gluecontext* glue_ = nullptr;
  NullSurface null_surface_;
  OstelDeallocator payload_deallocator_{*this};
  int last_z_level_ = 0;
  std::span<const OstelOemBinding> oem_bindings_;
  pw::sync::Mutex mutex_;
  pw::InlineDeque<void*, kSignalQueueCapacity> signals_;
  int width_;
  int height_;
};

// Sets the session the engine is serving for one operation and restores the
// previous one after it.
class OstelRenderSessionEntry {
 public:
  explicit OstelRenderSessionEntry(OstelRenderSession* session);
  ~OstelRenderSessionEntry();
  OstelRenderSessionEntry(const OstelRenderSessionEntry&) = delete;
  OstelRenderSessionEntry& operator=(const OstelRenderSessionEntry&) = delete;

  static OstelRenderSession* current();
  static int currentId();
  // The current session fails with the code and message.
  static void onFailure(int code, std::string_view message);

 private:
  OstelRenderSession* previous_;
  int previous_id_;
};

// The widget-versions capability text of the engine.
class OstelRendererInfo final : public RendererInfo {
 public:
  // index, scratch buffer, its size -> OK, NOT_FOUND (end) or an error.
  using VersionFunction = pw::Status (*)(int index, char* buf, int len);

  OstelRendererInfo(pw::Allocator& allocator, VersionFunction versions);
  pw::span<const Capability> getCapabilities() const override {
    return pw::span<const Capability>(&capability_, capability_.value != nullptr ? 1 : 0);
  }

  struct Text {
    OwnedBuffer buffer;
    size_t length = 0;
    const char* c_str() const { return reinterpret_cast<const char*>(buffer.data()); }
  };
  // "a=1.0, b=2.1, ..." in a buffer grown by 1024 bytes when an entry does
  // not fit; none for an empty list or on an error (logged).
  static std::optional<Text> getWidgetVersionsString(pw::Allocator& allocator,
                                                     VersionFunction versions);

 private:
  char version_[16];
  std::optional<Text> widget_versions_;
  Capability capability_;
};

class OstelRenderSessionFactory final : public RenderSessionFactory {
 public:
  OstelRenderSessionFactory(pw::Allocator& allocator, OstelContextFactory& context_factory,
                            OstelRendererInfo::VersionFunction versions);
  const RendererInfo& getRendererInfo() const override { return info_; }
  std::shared_ptr<RenderSession> createRenderSession(RenderSessionParams params,
                                                     RenderSessionManager& manager) override;
  // A full table logs "OEM bindings full. Dropping binding for dataType: %u".
  void registerOemBinding(uint32_t data_type, const char* name);

 private:
  pw::Allocator& allocator_;
  OstelContextFactory& context_factory_;
  OstelRendererInfo info_;
  std::array<OstelOemBinding, kMaxOemBindings> bindings_{};
  size_t binding_count_ = 0;
};

}  // namespace display_offload::render_session_manager::ostel
