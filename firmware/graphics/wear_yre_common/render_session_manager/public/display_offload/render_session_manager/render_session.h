#pragma once

// The base of every render session on the MCU and the small types that
// travel with sessions: what a request carries, one received session
// message, the interfaces through which a session talks back to the render
// service, the renderer description a factory publishes and the factory
// interface the manager drives.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "display_offload/render_session_manager/owned_buffer.h"
#include "lumet/canvas.h"
#include "lumet/path.h"
#include "pw_allocator/allocator.h"
#include "pw_containers/vector.h"
#include "pw_result/result.h"
#include "pw_status/status.h"
#include "pw_string/string.h"

namespace display_offload::render_session_manager {

class RenderSessionManager;

// Renderer kinds in the manager's numbering (the protocol adds one).
enum class RendererType : int {
  kRemote = 0,
  kOstel = 1,
  kReserved = 2,
  kTesting = 3,
  kBrightness = 4,
};
inline constexpr int kMaxRendererType = 4;

enum class Eligibility : int { k0 = 0, k1 = 1, k2 = 2 };
enum class AmbientTransitionEvent : uint32_t { kToAmbient = 0, kToInteractive = 1 };
enum class AudioStateEvent : uint32_t { kState0 = 0, kState1 = 1 };

// Ticks of 1/32768 s.
struct RenderTime {
  int64_t elapsed = 0;
  int64_t wall_clock = 0;
  int64_t utc_offset = 0;
};

// The locale record handed unchanged to every session.
struct LocaleConfig {
  static constexpr size_t kDigits = 10;
  uint32_t plus_sign_prefix = 0;
  uint32_t plus_sign_suffix = 0;
  uint32_t minus_sign_prefix = 0;
  uint32_t minus_sign_suffix = 0;
  uint32_t decimal_separator = 0;
  uint32_t grouping_separator = 0;
  uint8_t group_size_primary = 0;
  uint8_t group_size_secondary = 0;
  uint8_t group_size_min = 0;
  uint32_t digits[kDigits] = {};
};

// The UI data service's health figures for the sessions: 61 optional
// entries of {timestamp in ms, one 32-bit value (a float's bits or a whole
// number, as the entry's source says)}, then up to 16 records that the
// service leaves empty.
struct HealthDataEntry {
  int64_t timestamp_ms = 0;
  uint32_t value = 0;
};
struct HealthDataPayload {
  static constexpr size_t kEntryCount = 61;
  static constexpr size_t kMaxRecords = 16;
  std::array<std::optional<HealthDataEntry>, kEntryCount> entries{};
  uint32_t record_count = 0;
};

// One complete session message: the header and the payload, each owned.
struct MessageContext {
  MessageContext() = default;
  MessageContext(OwnedBuffer header_buffer, OwnedBuffer payload_buffer)
      : header(std::move(header_buffer)), payload(std::move(payload_buffer)) {}
  MessageContext(MessageContext&&) = default;
  MessageContext& operator=(MessageContext&&) = default;
  OwnedBuffer header;
  OwnedBuffer payload;
};

// Deletes an object made with `New` from the allocator it came from.
struct AllocatorDeleter {
  pw::Allocator* allocator = nullptr;
  template <typename T>
  void operator()(T* object) const {
    if (object == nullptr) return;
    object->~T();
    if (allocator != nullptr) allocator->Deallocate(object);
  }
};
template <typename T>
using Owned = std::unique_ptr<T, AllocatorDeleter>;

// A T in memory from `allocator`; empty when it has no room.
template <typename T, typename... Args>
Owned<T> New(pw::Allocator& allocator, Args&&... args) {
  void* memory = allocator.Allocate(pw::allocator::Layout::Of<T>());
  if (memory == nullptr) return Owned<T>(nullptr, AllocatorDeleter{&allocator});
  return Owned<T>(new (memory) T(std::forward<Args>(args)...), AllocatorDeleter{&allocator});
}

// std::allocate_shared over a pw::Allocator (the object and its count in one
// block from the allocator).
template <typename T>
class SharedAllocator {
 public:
  using value_type = T;
  explicit SharedAllocator(pw::Allocator& allocator) : allocator_(&allocator) {}
  template <typename U>
  SharedAllocator(const SharedAllocator<U>& other) : allocator_(other.allocator()) {}
  T* allocate(size_t n) {
    void* memory = allocator_->Allocate(pw::allocator::Layout(n * sizeof(T), alignof(T)));
    if (memory == nullptr) {
      // allocate_shared has no failure path without exceptions: callers
      // check the room first (MakeShared).
      __builtin_trap();
    }
    return static_cast<T*>(memory);
  }
  void deallocate(T* p, size_t) { allocator_->Deallocate(p); }
  pw::Allocator* allocator() const { return allocator_; }
  template <typename U>
  bool operator==(const SharedAllocator<U>& other) const {
    return allocator_ == other.allocator();
  }
  template <typename U>
  bool operator!=(const SharedAllocator<U>& other) const {
    return allocator_ != other.allocator();
  }

 private:
  pw::Allocator* allocator_;
};

// A shared T from `allocator`; empty when the allocator has no room for it
// (probed with a block of the control block's size first).
template <typename T, typename... Args>
std::shared_ptr<T> MakeShared(pw::Allocator& allocator, Args&&... args) {
  // The control block of allocate_shared holds the object and two counts.
  constexpr size_t kProbe = sizeof(T) + 4 * sizeof(void*);
  void* probe = allocator.Allocate(pw::allocator::Layout(kProbe, alignof(std::max_align_t)));
  if (probe == nullptr) return nullptr;
  allocator.Deallocate(probe);
  return std::allocate_shared<T>(SharedAllocator<T>(allocator), std::forward<Args>(args)...);
}

namespace platform {

class MessageSender {
 public:
  virtual ~MessageSender() = default;
  // Sends one session message; both buffers pass to the sender.
  virtual void sendMessage(OwnedBuffer header, size_t header_size, OwnedBuffer payload,
                           size_t payload_size) = 0;
  void sendMessage(OwnedBuffer header, OwnedBuffer payload) {
    const size_t header_size = header.size();
    const size_t payload_size = payload.size();
    sendMessage(std::move(header), header_size, std::move(payload), payload_size);
  }
};

class FailureHandler {
 public:
  virtual ~FailureHandler() = default;
  virtual void onFailure(int error_code, std::string_view reason) = 0;
};

}  // namespace platform

inline constexpr size_t kMaxBindings = 8;
inline constexpr size_t kMaxBindingLength = 63;
using BindingList = pw::Vector<pw::InlineString<kMaxBindingLength>, kMaxBindings>;

struct RenderSessionParams {
  RendererType renderer_type = RendererType::kRemote;
  int id = 0;
  int z_order = 0;
  lumet::SkIRect bounds{0, 0, 0, 0};
  std::shared_ptr<platform::FailureHandler> failure_handler;
  Owned<platform::MessageSender> message_sender{nullptr, AllocatorDeleter{}};
  std::optional<BindingList> authorized_bindings;
  std::optional<BindingList> prohibited_bindings;
};

// What a factory publishes of its renderer.
class RendererInfo {
 public:
  static constexpr size_t kMaxEntries = 10;
  struct Capability {
    const char* key = nullptr;
    const char* value = nullptr;
  };
  RendererInfo(RendererType type, const char* version, uint32_t maximum_header_size)
      : type_(type), version_(version), maximum_header_size_(maximum_header_size) {}
  virtual ~RendererInfo() = default;
  // Up to kMaxEntries pairs, or none.
  virtual pw::span<const Capability> getCapabilities() const { return {}; }
  virtual uint32_t getFeatureFlags() const { return 0; }

  RendererType getType() const { return type_; }
  const char* getVersion() const { return version_; }
  uint32_t getMaximumHeaderSize() const { return maximum_header_size_; }

 private:
  RendererType type_;
  const char* version_;
  uint32_t maximum_header_size_;
};

class RenderSession {
 public:
  RenderSession(int id, RenderSessionManager* manager,
                std::shared_ptr<platform::FailureHandler> failure_handler)
      : id_(id), manager_(manager), failure_handler_(std::move(failure_handler)) {}
  RenderSession(int id, RenderSessionManager* manager) : RenderSession(id, manager, nullptr) {}
  virtual ~RenderSession() = default;
  RenderSession(const RenderSession&) = delete;
  RenderSession& operator=(const RenderSession&) = delete;

  int id() const { return id_; }

  virtual pw::Status start() = 0;
  // Unregisters from the manager; a second call does nothing.
  virtual void destroy();
  virtual pw::Result<MessageContext> beginReceiveMessage(OwnedBuffer header,
                                                         size_t payload_size) = 0;
  virtual pw::Status receiveMessage(MessageContext context) = 0;
  virtual pw::Status receiveCompleteMessage(OwnedBuffer header, OwnedBuffer payload);
  virtual void processUpdates(const RenderTime& time) = 0;
  virtual std::optional<lumet::SkIRect> getDamageRegion() = 0;
  virtual bool isRenderNeeded() = 0;
  // Draws into the bounding box; nothing without one.
  virtual void render(lumet::SkCanvas& surface);
  virtual void render(lumet::SkCanvas& surface, const RenderTime& time);
  virtual void render(lumet::SkCanvas& surface, const RenderTime& time, const lumet::SkIRect& rect);
  virtual void render(lumet::SkCanvas& surface, const lumet::SkIRect& rect) = 0;
  virtual std::optional<int64_t> getNextRenderTime() = 0;
  virtual RendererType getType() const = 0;
  virtual void setEligibility(Eligibility eligibility);
  virtual void setIsSelected(bool selected);
  // Rounds each edge to floor(x + 0.5), saturated, then the integer form.
  virtual void setBoundingBox(const lumet::SkRect& box);
  virtual void setBoundingBox(const lumet::SkIRect& box);
  virtual void clearBoundingBox();
  virtual void setZOrder(int z_order);
  virtual Eligibility getEligibility() const { return eligibility_; }
  virtual bool isSelected() const { return selected_; }
  virtual std::optional<lumet::SkIRect> getBoundingBox() const { return bounding_box_; }
  virtual int getZOrder() const { return z_order_; }
  virtual pw::Status onNewHealthData(const HealthDataPayload& data) = 0;
  virtual pw::Status onAmbientTransitionEvent(AmbientTransitionEvent event) = 0;
  virtual pw::Status onAudioStateEvent(AudioStateEvent) { return pw::OkStatus(); }
  virtual pw::Status onNewLocaleConfig(const LocaleConfig& locale) = 0;
  virtual void endLowPowerDisplayUpdates() {}
  virtual std::shared_ptr<platform::FailureHandler>& getFailureHandler() {
    return failure_handler_;
  }
  virtual void dump(int, const char* const*, int) {}

 protected:
  RenderSessionManager* manager() const { return manager_; }

 private:
  void attributeChanged();

  int id_;
  RenderSessionManager* manager_;
  std::shared_ptr<platform::FailureHandler> failure_handler_;
  Eligibility eligibility_ = Eligibility::k0;
  std::optional<lumet::SkIRect> bounding_box_;
  int z_order_ = 0;
  bool selected_ = false;
};

class RenderSessionFactory {
 public:
  virtual ~RenderSessionFactory() = default;
  virtual const RendererInfo& getRendererInfo() const = 0;
  virtual bool canHandle(const RenderSessionParams& params) const {
    return params.renderer_type == getRendererInfo().getType();
  }
  virtual std::shared_ptr<RenderSession> createRenderSession(RenderSessionParams params,
                                                             RenderSessionManager& manager) = 0;
};

// Rounds each edge to floor(x + 0.5), saturated to the int32 range (NaN: 0).
lumet::SkIRect RoundRect(const lumet::SkRect& rect);

// A received message's context: `header` and a payload buffer of
// `payload_size` bytes from `allocator`; RESOURCE_EXHAUSTED (logged) when the
// allocator cannot hold it.
pw::Result<MessageContext> AllocateMessageContext(pw::Allocator& allocator, OwnedBuffer header,
                                                  size_t payload_size);

}  // namespace display_offload::render_session_manager
