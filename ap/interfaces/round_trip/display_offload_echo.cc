/*
 * Provides display-offload and diagnostics services whose answers depend on the input in ways a
 * test can predict. Display-offload methods answer mostly through the callbacks they are given; a
 * stored capabilities listener also receives each configuration as text. Diagnostics methods
 * return results directly, as fixed values, values computed from an id, or values stored earlier.
 * State lives in the service objects behind mutexes, and the display-offload service releases its
 * lock before it calls a client. The two factories at the end are the way in from the server.
 */
#include "display_offload_echo.h"

#include <aidl/vendor/norvale/diagnostic_display_offload/BnDiagnosticOstelRenderSession.h>
#include <aidl/vendor/norvale/diagnostic_display_offload/BnDiagnosticRemovistaRenderSession.h>
#include <aidl/vendor/norvale/diagnostic_display_offload/BnDiagnosticRenderSession.h>
#include <aidl/vendor/norvale/diagnostic_display_offload/BnDiagnosticTestingRenderSession.h>
#include <aidl/vendor/norvale/diagnostic_display_offload/BnDisplayOffloadDiagnostics.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/BnDisplayOffload.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/BnRenderSession.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/BnRenderSessionMessageSender.h>
#include <aidl_support/text.h>
#include <android/hardware_buffer.h>
#include <android/hardware_buffer_aidl.h>
#include <fcntl.h>

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "health_values.h"

namespace round_trip {
namespace {

namespace d3 = ::aidl::vendor::norvale_hathwick::displayoffload3;
namespace diag = ::aidl::vendor::norvale::diagnostic_display_offload;

// For methods without a result: the text of the arguments travels back as the message of a
// service-specific error.
ndk::ScopedAStatus Echoed(const std::string& text) {
  return ndk::ScopedAStatus::fromServiceSpecificErrorWithMessage(kEchoed, text.c_str());
}

// Keeps a missing list, an empty list and a missing item apart: they give "null", "[]" and
// "[null;]". A list of "a" and a missing item gives "[a;null;]".
std::string Bindings(const std::optional<std::vector<std::optional<std::string>>>& list) {
  if (!list) return "null";
  std::string out = "[";
  for (const auto& item : *list) out += (item ? *item : "null") + ";";
  return out + "]";
}

// The session that onOpened hands to the client. It has no result to return, so it reports each
// call as text through the failure listener the client supplied with its request.
class EchoSession : public d3::BnRenderSession {
 public:
  explicit EchoSession(std::shared_ptr<d3::IRenderSessionFailure> failure)
      : failure_(std::move(failure)) {}
  ndk::ScopedAStatus setEligibility(d3::IRenderSession::Eligibility eligibility) override {
    return Tell("eligibility " + std::to_string(static_cast<int32_t>(eligibility)));
  }
  ndk::ScopedAStatus setBoundingBox(const d3::RectF& box) override {
    return Tell("box " + box.toString());
  }
  ndk::ScopedAStatus setZOrder(int32_t z) override { return Tell("z " + std::to_string(z)); }
  // Only reports the call; the listener is kept, so later calls on the session are still reported.
  ndk::ScopedAStatus close() override { return Tell("closed"); }

 private:
  ndk::ScopedAStatus Tell(const std::string& text) {
    // Without a listener the call is silently accepted. The status of onFailed is dropped, so a
    // client that has gone away does not change the answer.
    if (failure_ != nullptr) failure_->onFailed(text);
    return ndk::ScopedAStatus::ok();
  }
  std::shared_ptr<d3::IRenderSessionFailure> failure_;
};

// Sends each message straight back to the receiver from the session request, which lets the client
// compare what it sent with what it gets.
class EchoSender : public d3::BnRenderSessionMessageSender {
 public:
  explicit EchoSender(std::shared_ptr<d3::IRenderSessionMessageReceiver> receiver)
      : receiver_(std::move(receiver)) {}
  ndk::ScopedAStatus sendMessage(const d3::RenderSessionMessage& message) override {
    if (receiver_ != nullptr) receiver_->onMessageReceived(message);
    return ndk::ScopedAStatus::ok();
  }

 private:
  std::shared_ptr<d3::IRenderSessionMessageReceiver> receiver_;
};

// Fills a renderer description from the three arguments plus one fixed capability and one fixed
// flag. Session requests and capability reports both use it, with header and version as carriers
// for whatever they want to show.
d3::RendererInfo Renderer(d3::RendererType type, int32_t header, std::string version) {
  d3::RendererInfo info;
  info.rendererType = type;
  info.maximumHeaderSizeBytes = header;
  info.version = std::move(version);
  info.capabilities.putString("engine", "lumet");
  info.featureFlags.putBoolean("aod", true);
  return info;
}

// Methods here return OK and put the real answer into a callback, so a null callback means there
// is nothing to see. registerDisplayOffloadCapabilitiesChangedListener is the exception: it
// returns the status of its callback.
class EchoDisplayOffload : public d3::BnDisplayOffload {
 public:
  ndk::ScopedAStatus requestRenderSession(
      const d3::IDisplayOffload::RenderSessionParams& p,
      const std::shared_ptr<d3::IRenderSessionRequestCallback>& callback) override {
    // Both outcomes are reported through the callback, so without one there is nothing to do.
    if (callback == nullptr) return ndk::ScopedAStatus::ok();
    // A negative id asks for the refusal path, where the parameters come back as text. Id -5 with
    // no listeners and no lists gives "refused -5", the box, then "no failure no receiver null
    // null".
    if (p.sessionId < 0) {
      callback->onOpenFailed(
          "refused " + std::to_string(p.sessionId) + " " + p.boundingBox.toString() + " " +
              (p.failureListener ? "failure" : "no failure") + " " +
              (p.messageReceiver ? "receiver" : "no receiver") + " " +
              Bindings(p.authorizedBindings) + " " + Bindings(p.prohibitedBindings),
          false);
      return ndk::ScopedAStatus::ok();
    }
    // On success the parameters return inside the properties. A zOrder of 7 and a reserved of 3
    // show up as a maximum header size of 7 and version "v3".
    d3::RenderSessionProperties properties;
    properties.sessionId = p.sessionId;
    properties.rendererInfo = Renderer(p.rendererType, p.zOrder, "v" + std::to_string(p.reserved));
    // The sender takes hold of the message receiver, and the session below of the failure
    // listener. Each keeps its client object alive for as long as it lives itself.
    properties.messageSender = ndk::SharedRefBase::make<EchoSender>(p.messageReceiver);
    callback->onOpened(properties, ndk::SharedRefBase::make<EchoSession>(p.failureListener));
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus registerDisplayOffloadCapabilitiesChangedListener(
      const std::shared_ptr<d3::IDisplayOffloadCapabilitiesChangedListener>& l) override {
    if (l == nullptr) return ndk::ScopedAStatus::ok();
    {
      // The lock covers the assignment alone. The callback runs after it is released, because a
      // client that called this service from its callback would otherwise wait on a mutex that is
      // still held.
      std::lock_guard lock(mutex_);
      listener_ = l;
    }
    // Returns the listener's own status, so a failing listener makes the registration fail,
    // although it is already stored by then.
    return Capabilities(l, "registered");
  }
  ndk::ScopedAStatus unregisterDisplayOffloadCapabilitiesChangedListener(
      const std::shared_ptr<d3::IDisplayOffloadCapabilitiesChangedListener>& l) override {
    {
      // There is a single slot, and it is cleared whatever listener is passed in.
      std::lock_guard lock(mutex_);
      listener_ = nullptr;
    }
    // A default-built value marks this report: unlike the one sent on registration, it lists no
    // renderers. A null listener is skipped.
    if (l != nullptr) l->onDisplayOffloadCapabilitiesChanged(d3::DisplayOffloadCapabilities{});
    return ndk::ScopedAStatus::ok();
  }
  // The ids come back to the client as array1 of getOffloadCycleStats.
  ndk::ScopedAStatus setSelectedRenderSessions(const std::vector<int32_t>& ids) override {
    std::lock_guard lock(mutex_);
    selected_ = ids;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus beginLowPowerDisplayControl(
      const std::shared_ptr<d3::IDisplayControlCallback>& cb,
      const d3::DisplayControlState& state) override {
    {
      // Saved even when there is no callback, because endLowPowerDisplayControl hands this state
      // back later.
      std::lock_guard lock(mutex_);
      state_ = state;
    }
    if (cb)
      cb->onBeginLowPowerDisplayControlResponse(d3::IDisplayControlCallback::Response::SUCCESS);
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus beginLowPowerDisplayUpdates(
      const std::shared_ptr<d3::IDisplayControlCallback>& cb) override {
    // Answers FAILURE where the matching end call answers SUCCESS, so the client sees both values
    // arrive.
    if (cb)
      cb->onBeginLowPowerDisplayUpdatesResponse(d3::IDisplayControlCallback::Response::FAILURE);
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus endLowPowerDisplayUpdates(
      const std::shared_ptr<d3::IDisplayControlCallback>& cb) override {
    if (cb) cb->onEndLowPowerDisplayUpdatesResponse(d3::IDisplayControlCallback::Response::SUCCESS);
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus endLowPowerDisplayControl(
      const std::shared_ptr<d3::IDisplayControlCallback>& cb) override {
    // Copied under the lock and sent after it is released. The stored state is not cleared, so a
    // second end call reports the same one; before the first begin it is the default state.
    d3::DisplayControlState state;
    {
      std::lock_guard lock(mutex_);
      state = state_;
    }
    if (cb) {
      cb->onEndLowPowerDisplayControlResponse(d3::IDisplayControlCallback::Response::SUCCESS,
                                              state);
    }
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus getOffloadCycleStats(
      const std::shared_ptr<d3::IDisplayOffloadCycleStatsCallback>& cb) override {
    // The selected ids are the one part that varies; the remaining values are fixed. 0.5 is exact
    // in binary, so a client can compare it for equality.
    d3::DisplayOffloadCycleStats stats;
    {
      std::lock_guard lock(mutex_);
      stats.array1 = selected_;
    }
    stats.float2 = 0.5f;
    stats.value19 = 19;
    d3::DisplayOffloadSessionStats session;
    session.value11 = 11;
    session.array4 = {4, 44};
    // The filled session comes first and a default one second, so the client can check both the
    // order and the defaults.
    stats.sessionStats = {session, d3::DisplayOffloadSessionStats{}};
    // The stats are sent complete together with NOT_READY, which shows that code and data travel
    // independently.
    if (cb)
      cb->onOffloadCycleStats(stats, d3::IDisplayOffloadCycleStatsCallback::ErrorCode::NOT_READY);
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus setLocaleConfig(
      const d3::LocaleConfig& config,
      const std::shared_ptr<d3::ILocaleConfigCallback>& cb) override {
    if (cb) {
      // A minusSign of size 4 is accepted and one of size 5 is answered with INVALID_ARGUMENT.
      // Only the response differs; the configuration goes on to the listener either way.
      cb->onLocaleConfigResponse(config.minusSign.size() > 4
                                     ? d3::ILocaleConfigCallback::Response::INVALID_ARGUMENT
                                     : d3::ILocaleConfigCallback::Response::SUCCESS);
    }
    // Runs after the response, so a client sees the callback's answer first and the listener's
    // report second.
    return Configured(config.toString());
  }
  ndk::ScopedAStatus setBrightnessConfig(
      const d3::BrightnessConfig& config,
      const std::shared_ptr<d3::IBrightnessConfigCallback>& cb) override {
    // The configuration does not influence this answer; its content reaches the client through
    // Configured.
    if (cb) cb->onBrightnessConfigResponse(d3::IBrightnessConfigCallback::Response::FAILURE);
    return Configured(config.toString());
  }
  ndk::ScopedAStatus setGestureConfig(
      const d3::GestureConfig& config,
      const std::shared_ptr<d3::IGestureConfigCallback>& cb) override {
    if (cb) cb->onGestureConfigResponse(d3::IGestureConfigCallback::Response::SUCCESS);
    return Configured(config.toString());
  }
  ndk::ScopedAStatus getFramebuffer(
      const std::shared_ptr<d3::IGetFramebufferCallback>& cb) override {
    // The braces zero the fields not set below, which matters because the allocator requires the
    // reserved ones to be zero.
    AHardwareBuffer_Desc desc{};
    desc.width = 3;
    desc.height = 2;
    desc.layers = 1;
    desc.format = AHARDWAREBUFFER_FORMAT_R8G8B8_UNORM;
    desc.usage = AHARDWAREBUFFER_USAGE_CPU_READ_RARELY;
    AHardwareBuffer* buffer = nullptr;
    // With a null callback nothing is allocated. If the allocation fails, no response is sent at
    // all, while the method still returns OK.
    if (cb && AHardwareBuffer_allocate(&desc, &buffer) == 0) {
      // The HardwareBuffer wrapper takes over the reference from the allocation and releases it
      // when the temporary is destroyed, so no explicit release follows. Nothing is drawn into the
      // 3 by 2 buffer.
      cb->onGetFramebufferResponse(d3::IGetFramebufferCallback::Response::SUCCESS,
                                   ::aidl::android::hardware::HardwareBuffer(buffer));
    }
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus reset(const std::shared_ptr<d3::IResetCallback>& cb) override {
    if (cb) cb->onResetResponse(d3::IResetCallback::Response::FAILURE);
    return ndk::ScopedAStatus::ok();
  }

 private:
  // Sends a report whose renderer version carries the given text: "registered" after a
  // registration, or the printed configuration after a set call. The caller must not hold mutex_
  // and must pass a listener that is not null.
  ndk::ScopedAStatus Capabilities(
      const std::shared_ptr<d3::IDisplayOffloadCapabilitiesChangedListener>& l,
      const std::string& version) {
    d3::DisplayOffloadCapabilities caps;
    caps.enabled = true;
    caps.supportedRenderers = {Renderer(d3::RendererType::TESTING, 512, version)};
    caps.supportedSystemFeatures.flags = 5;
    return l->onDisplayOffloadCapabilitiesChanged(caps);
  }
  // Reports a configuration to the stored listener, if there is one, and returns OK whatever the
  // listener answers.
  ndk::ScopedAStatus Configured(const std::string& text) {
    std::shared_ptr<d3::IDisplayOffloadCapabilitiesChangedListener> l;
    {
      std::lock_guard lock(mutex_);
      // This copy keeps the listener alive for the call below even if another thread unregisters
      // it in the meantime.
      l = listener_;
    }
    if (l != nullptr) Capabilities(l, text);
    return ndk::ScopedAStatus::ok();
  }

  // Guards the three members below and is held only while they are read or written, not during
  // callbacks.
  std::mutex mutex_;
  std::shared_ptr<d3::IDisplayOffloadCapabilitiesChangedListener> listener_;
  std::vector<int32_t> selected_;
  d3::DisplayControlState state_;
};

// Derives its answers from the id, so a client can tell which session it reached. Id 7 gives
// renderer type 2, eligibility 8, z-order 9, a box starting with 7 and experience type 10.
class EchoDiagSession : public diag::BnDiagnosticRenderSession {
 public:
  explicit EchoDiagSession(int32_t id) : id_(id) {}
  ndk::ScopedAStatus getId(int32_t* r) override { return Give(r, id_); }
  ndk::ScopedAStatus getRendererType(d3::RendererType* r) override {
    return Give(r, static_cast<d3::RendererType>(id_ % 5));
  }
  ndk::ScopedAStatus getEligibility(int32_t* r) override { return Give(r, id_ + 1); }
  ndk::ScopedAStatus getZOrder(int32_t* r) override { return Give(r, id_ + 2); }
  ndk::ScopedAStatus getBoundingBox(std::optional<d3::RectF>* r) override {
    // Even ids have no bounding box and odd ids have one, which covers both states of the
    // optional. Negative odd ids count as odd too, since -3 % 2 is -1 and not 0.
    if (id_ % 2 == 0) return Give(r, std::optional<d3::RectF>());
    return Give(r, std::optional<d3::RectF>(d3::RectF{1.0f * id_, 2.0f, 3.0f, 4.0f}));
  }
  ndk::ScopedAStatus getExperienceType(int32_t* r) override { return Give(r, id_ + 3); }

 private:
  // Value and result may differ in type as long as one can be assigned to the other. Callers must
  // pass a result pointer that is not null.
  template <typename T, typename V>
  static ndk::ScopedAStatus Give(T* result, V value) {
    *result = std::move(value);
    return ndk::ScopedAStatus::ok();
  }
  int32_t id_;
};

// The debug time is the one value kept here. Attributes are not stored: the getter builds its
// answer from the three names, and the setter echoes them with the value.
class EchoOstel : public diag::BnDiagnosticOstelRenderSession {
 public:
  ndk::ScopedAStatus getAttribute(const std::string& view, const std::string& element,
                                  const std::string& name, std::string* r) override {
    *r = view + "/" + element + "/" + name;
    return ndk::ScopedAStatus::ok();
  }
  // A negative number and one above 65535 are included, so a field that lost its sign or was
  // narrowed to 16 bits would show.
  ndk::ScopedAStatus getCacheInfo(std::vector<diag::CacheItem>* r) override {
    *r = {{1, -2, 3, 4}, {5, 6, 7, 80000}};
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus setAttribute(const std::string& view, const std::string& element,
                                  const std::string& name, const std::string& value) override {
    // For view "v", element "e", name "n" and value "1" the message is "v/e/n=1".
    return Echoed(view + "/" + element + "/" + name + "=" + value);
  }
  ndk::ScopedAStatus setDebugTimeDirect(int64_t time) override {
    std::lock_guard lock(mutex_);
    time_ = time;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus getDebugTime(int64_t* r) override {
    std::lock_guard lock(mutex_);
    *r = time_;
    return ndk::ScopedAStatus::ok();
  }
  // The raw number -3 is cast to the enum, so the client has to receive it unchanged as a number.
  ndk::ScopedAStatus getOffloadState(diag::OffloadState* r) override {
    *r = static_cast<diag::OffloadState>(-3);
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus isReadyToRender(bool* r) override {
    *r = true;
    return ndk::ScopedAStatus::ok();
  }
  // Integer division drops the fraction towards zero: 7 gives 3 and -7 gives -3.
  ndk::ScopedAStatus countResourcesByHash(int32_t hash, int32_t* r) override {
    *r = hash / 2;
    return ndk::ScopedAStatus::ok();
  }

 private:
  std::mutex mutex_;
  int64_t time_ = 0;
};

// A store of named values with one map per type, so the same name can hold a string and an int at
// once without either replacing the other. The public methods choose the map, and Get and Set do
// the work.
class EchoRemovista : public diag::BnDiagnosticRemovistaRenderSession {
 public:
  ndk::ScopedAStatus getNamedString(const std::string& n, std::string* r) override {
    return Get(strings_, n, r);
  }
  ndk::ScopedAStatus setNamedString(const std::string& n, const std::string& v) override {
    return Set(strings_, n, v);
  }
  ndk::ScopedAStatus getNamedFloat(const std::string& n, float* r) override {
    return Get(floats_, n, r);
  }
  ndk::ScopedAStatus setNamedFloat(const std::string& n, float v) override {
    return Set(floats_, n, v);
  }
  ndk::ScopedAStatus getNamedInt(const std::string& n, int32_t* r) override {
    return Get(ints_, n, r);
  }
  ndk::ScopedAStatus setNamedInt(const std::string& n, int32_t v) override {
    return Set(ints_, n, v);
  }
  ndk::ScopedAStatus getNamedLong(const std::string& n, int64_t* r) override {
    return Get(longs_, n, r);
  }
  ndk::ScopedAStatus setNamedLong(const std::string& n, int64_t v) override {
    return Set(longs_, n, v);
  }
  // The id itself becomes the visibility, so the client chooses which value comes back.
  ndk::ScopedAStatus getComponentVisibility(
      int32_t id, diag::IDiagnosticRemovistaRenderSession::Visibility* r) override {
    *r = static_cast<diag::IDiagnosticRemovistaRenderSession::Visibility>(id);
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus getTextLayoutText(int32_t id, std::string* r) override {
    *r = "text of " + std::to_string(id);
    return ndk::ScopedAStatus::ok();
  }

 private:
  // Fails with EX_ILLEGAL_ARGUMENT and the name as message when the name was never set in this
  // map. The result is then left alone.
  template <typename T>
  ndk::ScopedAStatus Get(const std::map<std::string, T>& values, const std::string& name,
                         T* result) {
    std::lock_guard lock(mutex_);
    // Uses find because operator[] would add an empty entry for an unknown name, and the next
    // lookup would then succeed.
    auto it = values.find(name);
    if (it == values.end()) {
      return ndk::ScopedAStatus::fromExceptionCodeWithMessage(EX_ILLEGAL_ARGUMENT, name.c_str());
    }
    *result = it->second;
    return ndk::ScopedAStatus::ok();
  }
  // Adds the name or replaces its former value, so setting the same name twice leaves the second
  // value.
  template <typename T>
  ndk::ScopedAStatus Set(std::map<std::string, T>& values, const std::string& name, T value) {
    std::lock_guard lock(mutex_);
    values[name] = value;
    return ndk::ScopedAStatus::ok();
  }
  // One mutex for all four maps.
  std::mutex mutex_;
  std::map<std::string, std::string> strings_;
  std::map<std::string, float> floats_;
  std::map<std::string, int32_t> ints_;
  std::map<std::string, int64_t> longs_;
};

// A copy of a message; a shared-memory payload gets a descriptor of its own.
d3::RenderSessionMessage Clone(const d3::RenderSessionMessage& m) {
  using Tag = d3::RenderSessionMessage::Payload::Tag;
  // Built field by field because a message can own a file descriptor, which makes it movable but
  // not copyable. A message without a payload yields a copy without one.
  d3::RenderSessionMessage copy;
  copy.header = m.header;
  if (m.payload && m.payload->getTag() == Tag::data) {
    copy.payload = d3::RenderSessionMessage::Payload::make<Tag::data>(m.payload->get<Tag::data>());
  } else if (m.payload) {
    // Any payload that is not data is read as shared memory, so this branch relies on the union
    // having those two kinds.
    const auto& memory = m.payload->get<Tag::sharedMemory>();
    ::aidl::android::hardware::common::Ashmem region;
    // The incoming descriptor is closed with its message once the call is over, so a queued copy
    // needs a duplicate. The duplicate refers to the same memory, not to a copy of its content,
    // and the close-on-exec flag keeps it out of programs started later.
    region.fd.set(::fcntl(memory.fd.get(), F_DUPFD_CLOEXEC, 0));
    region.size = memory.size;
    copy.payload = d3::RenderSessionMessage::Payload::make<Tag::sharedMemory>(std::move(region));
  }
  return copy;
}

// A first-in, first-out queue that the client fills and drains itself: what goes in through
// sendOutgoingMessage comes out through popIncomingMessageFromQueue. After sending A and B,
// echoIncomingMessage makes the queue A, B, A.
class EchoTesting : public diag::BnDiagnosticTestingRenderSession {
 public:
  ndk::ScopedAStatus hasIncomingMessageQueue(bool* r) override {
    *r = true;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus hasIncomingMessageInQueue(bool* r) override {
    std::lock_guard lock(mutex_);
    *r = !queue_.empty();
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus popIncomingMessageFromQueue(d3::RenderSessionMessage* r) override {
    std::lock_guard lock(mutex_);
    // An empty queue is an error rather than an empty message, so the client can tell the two
    // apart. front must not be called on an empty deque either.
    if (queue_.empty()) return ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_STATE);
    *r = std::move(queue_.front());
    // The message was moved into the result just above, because pop_front returns nothing and
    // destroys the element.
    queue_.pop_front();
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus hasOutgoingMessageSender(bool* r) override {
    *r = false;
    return ndk::ScopedAStatus::ok();
  }
  // Queues the message; echoIncomingMessage queues the first again.
  ndk::ScopedAStatus sendOutgoingMessage(const d3::RenderSessionMessage& message) override {
    std::lock_guard lock(mutex_);
    // Stores a clone, since the argument is const and ends with the call.
    queue_.push_back(Clone(message));
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus echoIncomingMessage() override {
    std::lock_guard lock(mutex_);
    // Copies the front message to the back without removing it. An empty queue stays empty and the
    // call still succeeds.
    if (!queue_.empty()) queue_.push_back(Clone(queue_.front()));
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus getAmbientState(
      diag::IDiagnosticTestingRenderSession::AmbientStateType* r) override {
    *r = diag::IDiagnosticTestingRenderSession::AmbientStateType::INTERACTIVE;
    return ndk::ScopedAStatus::ok();
  }

 private:
  std::mutex mutex_;
  std::deque<d3::RenderSessionMessage> queue_;
};

// The entry point to the diagnostic sessions. Sessions from getRenderSessionById are made afresh
// and depend on the id alone, while the concrete ones are members and keep their state between
// lookups.
class EchoDiagnostics : public diag::BnDisplayOffloadDiagnostics {
 public:
  ndk::ScopedAStatus isSurfaceShown(bool* r) override {
    *r = true;
    return ndk::ScopedAStatus::ok();
  }
  // Id 0 gives a null session with an OK status, which is how "no such session" reaches the
  // client.
  ndk::ScopedAStatus getRenderSessionById(
      int32_t id, std::shared_ptr<diag::IDiagnosticRenderSession>* r) override {
    *r = id == 0 ? nullptr : ndk::SharedRefBase::make<EchoDiagSession>(id);
    return ndk::ScopedAStatus::ok();
  }
  // A fixed list that is not sorted and holds a negative id and the largest 32-bit one, so order,
  // sign and range can be checked.
  ndk::ScopedAStatus getSelectedSessionIds(std::vector<int32_t>* r) override {
    *r = {9, -1, 2147483647};
    return ndk::ScopedAStatus::ok();
  }
  // 0 an Ostel, 1 a Removista, 2 a testing session (the same object each
  // time); a negative id has none.
  ndk::ScopedAStatus getConcreteRenderSessionById(
      int32_t id, std::optional<diag::ConcreteRenderSession>* r) override {
    using Tag = diag::ConcreteRenderSession::Tag;
    // Must come before the remainder tests: -3 % 3 is 0 and would otherwise select the Ostel
    // session. Of the other ids, 3 gives Ostel, 4 Removista and 5 testing.
    if (id < 0) {
      r->reset();
    } else if (id % 3 == 0) {
      *r = diag::ConcreteRenderSession::make<Tag::ostelSession>(ostel_);
    } else if (id % 3 == 1) {
      *r = diag::ConcreteRenderSession::make<Tag::removistaSession>(removista_);
    } else {
      *r = diag::ConcreteRenderSession::make<Tag::testingSession>(testing_);
    }
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus injectAmbientTransitionEvent(
      diag::IDisplayOffloadDiagnostics::AmbientTransitionEventType event) override {
    return Echoed("ambient " + toString(event));
  }
  // Session 3, reason 2 and message "lost" come back as "failure 3 2 lost".
  ndk::ScopedAStatus injectOnFailure(int32_t session, int32_t reason,
                                     const std::string& message) override {
    return Echoed("failure " + std::to_string(session) + " " + std::to_string(reason) + " " +
                  message);
  }

 private:
  // Created once per diagnostics object and shared by the ids that map to the same kind. A value
  // set through id 1 can be read through id 4, and messages queued through id 2 can be popped
  // through id 5.
  std::shared_ptr<EchoOstel> ostel_ = ndk::SharedRefBase::make<EchoOstel>();
  std::shared_ptr<EchoRemovista> removista_ = ndk::SharedRefBase::make<EchoRemovista>();
  std::shared_ptr<EchoTesting> testing_ = ndk::SharedRefBase::make<EchoTesting>();
};

}  // namespace

// Each call returns a new service with its own listener, selection and display state, so a server
// that wants them shared between clients must publish a single instance.
std::shared_ptr<d3::IDisplayOffload> MakeDisplayOffloadEcho() {
  return ndk::SharedRefBase::make<EchoDisplayOffload>();
}

// Named values, queued messages and the debug time belong to the returned object and start out
// empty or zero.
std::shared_ptr<diag::IDisplayOffloadDiagnostics> MakeDiagnosticsEcho() {
  return ndk::SharedRefBase::make<EchoDiagnostics>();
}

}  // namespace round_trip
