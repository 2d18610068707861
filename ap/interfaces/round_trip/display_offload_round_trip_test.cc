// The display-offload and diagnostics interfaces, every method, from this
// process on the echo services of round_trip_server (display_offload_echo.h)
// in another. The one-way display-offload calls are answered through
// callback objects of this process; each callback writes a line of what
// arrived into an inbox that the test waits on (bounded).

#include <aidl/vendor/norvale/diagnostic_display_offload/IDisplayOffloadDiagnostics.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/BnBrightnessConfigCallback.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/BnDisplayControlCallback.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/BnDisplayOffloadCapabilitiesChangedListener.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/BnDisplayOffloadCycleStatsCallback.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/BnGestureConfigCallback.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/BnGetFramebufferCallback.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/BnLocaleConfigCallback.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/BnRenderSessionFailure.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/BnRenderSessionMessageReceiver.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/BnRenderSessionRequestCallback.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/BnResetCallback.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/IDisplayOffload.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <android/hardware_buffer.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "health_values.h"
#include "round_trip_fixture.h"

namespace {

namespace d3 = ::aidl::vendor::norvale_hathwick::displayoffload3;
namespace diag = ::aidl::vendor::norvale::diagnostic_display_offload;
using Lines = std::vector<std::string>;

// Collects what the callbacks receive, as text. Callbacks run on binder threads and append with
// Add, while the test thread blocks in Take. The mutex guards lines_. The two public pointers are
// handed over by order alone: they are stored before the line that announces them is added, and
// read after that line was taken.
class Inbox {
 public:
  void Add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    cv_.notify_all();
  }
  // The next 'count' lines, sorted (answers on different binders may
  // overtake each other); fewer if they do not come within a minute.
  Lines Take(size_t count) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before the first wait, so lines that arrived before this call count
    // and a spurious wake-up does not end the wait. A timeout is not an error here: the code goes
    // on with whatever has come.
    cv_.wait_for(lock, std::chrono::seconds(60), [&] { return lines_.size() >= count; });
    // Surplus lines stay for the next call: with three lines waiting, Take(1) returns the oldest
    // and leaves two. So the count has to match the number of answers the preceding calls cause,
    // or later expectations see lines that belong to an earlier step.
    size_t n = std::min(count, lines_.size());
    Lines out(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(n));
    lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(n));
    // Sorting comes after the cut, so it reorders the oldest n lines and does not choose among all
    // that wait. Expected lists therefore have to be written in byte order, not in call order.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Both are set by RequestCallback::onOpened and stay set afterwards, since the inbox lives as
  // long as the process. Read them only after Take has returned the "opened" line.
  std::shared_ptr<d3::IRenderSession> session;
  std::shared_ptr<d3::IRenderSessionMessageSender> sender;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  Lines lines_;
};

Inbox& TheInbox() {
  // Created once, on first use, and never deleted, so a callback that arrives on a binder thread
  // while the process exits still finds a live mutex.
  static Inbox* inbox = new Inbox;
  return *inbox;
}

std::string Int(int32_t v) { return std::to_string(v); }
// Taken for enums, which do not convert to int32_t by themselves: RendererType::BRIGHTNESS becomes
// "4". A 64-bit integer would also match this template better than the overload above and would be
// cut to 32 bits.
template <typename E>
std::string Int(E v) {
  return std::to_string(static_cast<int32_t>(v));
}

// The shared-memory region's size and bytes.
std::string Region(const ::aidl::android::hardware::common::Ashmem& memory) {
  std::string bytes(static_cast<size_t>(memory.size), '\0');
  // pread takes its position as an argument, so the result does not depend on the file offset,
  // which duplicated descriptors share. A failed or short read differs from memory.size and gives
  // "unreadable"; six bytes holding "pixels" give "6:pixels". The size must not be negative, as it
  // is cast to size_t above.
  ssize_t n = ::pread(memory.fd.get(), bytes.data(), bytes.size(), 0);
  return std::to_string(memory.size) + ":" + (n == memory.size ? bytes : "unreadable");
}

std::string Describe(const d3::RenderSessionMessage& m) {
  std::string out = "header " + aidl_support::text::Of(m.header);
  // A missing payload and an empty one are different results: the first ends in "no payload", the
  // second in "data []".
  if (!m.payload) return out + " no payload";
  using Tag = d3::RenderSessionMessage::Payload::Tag;
  if (m.payload->getTag() == Tag::data) {
    return out + " data " + aidl_support::text::Of(m.payload->get<Tag::data>());
  }
  // Whatever is not data is taken for sharedMemory. Reading a union through the wrong tag aborts
  // the process, so a further union member would need its own branch before this line.
  return out + " memory " + Region(m.payload->get<Tag::sharedMemory>());
}

struct RequestCallback : d3::BnRenderSessionRequestCallback {
  ndk::ScopedAStatus onOpened(const d3::RenderSessionProperties& p,
                              const std::shared_ptr<d3::IRenderSession>& session) override {
    // These two stores must come before Add. Its unlock, followed by the lock in Take, makes them
    // visible to the test thread; stored after Add, they could still be null or old when the test
    // wakes and reads them.
    TheInbox().session = session;
    TheInbox().sender = p.messageSender;
    const d3::RendererInfo& r = p.rendererInfo;
    // Absent values become words and do not stop the callback: a bundle without "engine" gives
    // "?", one without "aod" gives "-", and a missing binder gives "null". The failing comparison
    // then shows which part was lost.
    TheInbox().Add("opened " + Int(p.sessionId) + " " + Int(r.rendererType) + " " +
                   Int(r.maximumHeaderSizeBytes) + " " + r.version + " " +
                   r.capabilities.getString("engine").value_or("?") + " " +
                   (r.featureFlags.getBoolean("aod").value_or(false) ? "aod" : "-") + " " +
                   (session ? "session" : "null") + " " + (p.messageSender ? "sender" : "null"));
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onOpenFailed(const std::string& message, bool retriable) override {
    TheInbox().Add("failed " + message + (retriable ? " retriable" : " final"));
    return ndk::ScopedAStatus::ok();
  }
};
struct Failure : d3::BnRenderSessionFailure {
  ndk::ScopedAStatus onFailed(const std::string& why) override {
    TheInbox().Add("session " + why);
    return ndk::ScopedAStatus::ok();
  }
};
struct Receiver : d3::BnRenderSessionMessageReceiver {
  ndk::ScopedAStatus onMessageReceived(const d3::RenderSessionMessage& m) override {
    // The text is made inside the callback because the message, with any descriptor in it, is only
    // borrowed for the duration of the call.
    TheInbox().Add("message " + Describe(m));
    return ndk::ScopedAStatus::ok();
  }
};
struct Capabilities : d3::BnDisplayOffloadCapabilitiesChangedListener {
  ndk::ScopedAStatus onDisplayOffloadCapabilitiesChanged(
      const d3::DisplayOffloadCapabilities& c) override {
    std::string renderers;
    // Adds " type/header size/version" for each renderer, as in " 3/512/registered". Without
    // renderers nothing is added and the line ends after the feature flags, as in "capabilities
    // off 0".
    for (const auto& r : c.supportedRenderers) {
      renderers +=
          " " + Int(r.rendererType) + "/" + Int(r.maximumHeaderSizeBytes) + "/" + r.version;
    }
    TheInbox().Add(std::string("capabilities ") + (c.enabled ? "on" : "off") + " " +
                   Int(c.supportedSystemFeatures.flags) + renderers);
    return ndk::ScopedAStatus::ok();
  }
};
struct Control : d3::BnDisplayControlCallback {
  using R = d3::IDisplayControlCallback::Response;
  ndk::ScopedAStatus onBeginLowPowerDisplayControlResponse(R r) override {
    return Line("begin control " + Int(r));
  }
  ndk::ScopedAStatus onBeginLowPowerDisplayUpdatesResponse(R r) override {
    return Line("begin updates " + Int(r));
  }
  ndk::ScopedAStatus onEndLowPowerDisplayUpdatesResponse(R r) override {
    return Line("end updates " + Int(r));
  }
  ndk::ScopedAStatus onEndLowPowerDisplayControlResponse(
      R r, const d3::DisplayControlState& state) override {
    return Line("end control " + Int(r) + " " + state.toString());
  }
  // Adds the line and supplies the ok status in one expression. It is static so that the other
  // callback types below can use it without a Control object.
  static ndk::ScopedAStatus Line(std::string text) {
    TheInbox().Add(std::move(text));
    return ndk::ScopedAStatus::ok();
  }
};
struct Stats : d3::BnDisplayOffloadCycleStatsCallback {
  ndk::ScopedAStatus onOffloadCycleStats(
      const d3::DisplayOffloadCycleStats& s,
      d3::IDisplayOffloadCycleStatsCallback::ErrorCode e) override {
    std::string sessions;
    for (const auto& x : s.sessionStats) {
      // Number and list are joined without a space, so a session with value11 11 and array4 {4,
      // 44} reads " 11[4, 44]" and one with zero and an empty list reads " 0[]".
      sessions += " " + Int(x.value11) + aidl_support::text::Of(x.array4);
    }
    return Control::Line("stats " + Int(e) + " " + aidl_support::text::Of(s.array1) + " " +
                         aidl_support::text::Of(s.float2) + " " + Int(s.value19) + sessions);
  }
};
struct Framebuffer : d3::BnGetFramebufferCallback {
  ndk::ScopedAStatus onGetFramebufferResponse(
      d3::IGetFramebufferCallback::Response r,
      const ::aidl::android::hardware::HardwareBuffer& buffer) override {
    // Zeroed first because describe is skipped for a null buffer; the line then reads "0x0 format
    // 0" instead of showing uninitialised values. get() only lends the buffer, so nothing is
    // released here.
    AHardwareBuffer_Desc desc{};
    if (buffer.get() != nullptr) AHardwareBuffer_describe(buffer.get(), &desc);
    return Control::Line("framebuffer " + Int(r) + " " + std::to_string(desc.width) + "x" +
                         std::to_string(desc.height) + " format " + std::to_string(desc.format));
  }
};
struct Brightness : d3::BnBrightnessConfigCallback {
  ndk::ScopedAStatus onBrightnessConfigResponse(
      d3::IBrightnessConfigCallback::Response r) override {
    return Control::Line("brightness " + Int(r));
  }
};
struct Gesture : d3::BnGestureConfigCallback {
  ndk::ScopedAStatus onGestureConfigResponse(d3::IGestureConfigCallback::Response r) override {
    return Control::Line("gesture " + Int(r));
  }
};
struct Locale : d3::BnLocaleConfigCallback {
  ndk::ScopedAStatus onLocaleConfigResponse(d3::ILocaleConfigCallback::Response r) override {
    return Control::Line("locale " + Int(r));
  }
};
struct Reset : d3::BnResetCallback {
  ndk::ScopedAStatus onResetResponse(d3::IResetCallback::Response r) override {
    return Control::Line("reset " + Int(r));
  }
};

// The steps share one inbox and one params object and depend on their order: each Take has to
// drain what its step caused before the next step begins. ASSERT is used where later lines would
// be pointless or would dereference null.
TEST_F(RoundTripTest, DisplayOffloadEveryMethodOfTheFourteenInterfaces) {
  ndk::SpAIBinder binder = Service(d3::IDisplayOffload::descriptor);
  std::shared_ptr<d3::IDisplayOffload> service = d3::IDisplayOffload::fromBinder(binder);
  ASSERT_NE(service, nullptr);
  // Proves that the calls go through a proxy. With a local object they would be plain virtual
  // calls and nothing would be written to or read from a parcel.
  ASSERT_TRUE(service->isRemote());
  Inbox& inbox = TheInbox();

  // A refused request carries every field of the params back in its text.
  d3::IDisplayOffload::RenderSessionParams params;
  params.sessionId = -5;
  // The braces fill the fields in declaration order, which is bottom, left, right, top: 1.5 is the
  // bottom edge and 4.0 the top, as the expected text shows.
  params.boundingBox = {1.5f, 2.0f, 3.0f, 4.0f};
  params.failureListener = ndk::SharedRefBase::make<Failure>();
  // A present list with a null element; it comes back as "[a;null;]", so the null entry is neither
  // dropped nor turned into an empty string.
  params.authorizedBindings = std::vector<std::optional<std::string>>{"a", std::nullopt};
  auto request = ndk::SharedRefBase::make<RequestCallback>();
  // For a one-way call an ok status only says that the transaction was sent. Whether the request
  // was accepted shows in the callback's line.
  ASSERT_TRUE(service->requestRenderSession(params, request).isOk());
  EXPECT_EQ(inbox.Take(1),
            Lines{"failed refused -5 RectF{bottom: 1.500000, left: 2.000000, right: 3.000000, "
                  "top: 4.000000} failure no receiver [a;null;] null final"});

  // An opened session: its control and its messages, both ways.
  params.rendererType = d3::RendererType::BRIGHTNESS;
  // The box and the failure listener remain from the refused request. The id is now non-negative,
  // which selects the opened path, and 21, 4, 640 and 9 all differ, so two exchanged fields would
  // change the expected line.
  params.reserved = 9;
  params.sessionId = 21;
  params.zOrder = 640;
  params.messageReceiver = ndk::SharedRefBase::make<Receiver>();
  ASSERT_TRUE(service->requestRenderSession(params, request).isOk());
  EXPECT_EQ(inbox.Take(1), Lines{"opened 21 4 640 v9 lumet aod session sender"});
  ASSERT_NE(inbox.session, nullptr);
  ASSERT_NE(inbox.sender, nullptr);
  ASSERT_TRUE(inbox.session->setEligibility(d3::IRenderSession::Eligibility::PREFERRED).isOk());
  ASSERT_TRUE(inbox.session->setBoundingBox({0.0f, -1.0f, 2.0f, 0.25f}).isOk());
  ASSERT_TRUE(inbox.session->setZOrder(-7).isOk());
  ASSERT_TRUE(inbox.session->close().isOk());
  // Listed in sorted order: "box" comes first although the eligibility was set before it, and
  // "closed" comes second although close was the last call.
  EXPECT_EQ(inbox.Take(4), (Lines{"session box RectF{bottom: 0.000000, left: -1.000000, right: "
                                  "2.000000, top: 0.250000}",
                                  "session closed", "session eligibility 2", "session z -7"}));

  d3::RenderSessionMessage plain;
  plain.header = {1, 2};
  d3::RenderSessionMessage inline_payload;
  inline_payload.header = {3};
  inline_payload.payload =
      d3::RenderSessionMessage::Payload::make<d3::RenderSessionMessage::Payload::Tag::data>(
          std::vector<uint8_t>{});
  d3::RenderSessionMessage shared;
  shared.header = {};
  ::aidl::android::hardware::common::Ashmem memory;
  int fd = ::memfd_create("round-trip", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "pixels", 6, 0), 6);
  // The scoped descriptor takes ownership of fd, so the test must not close it itself.
  memory.fd.set(fd);
  memory.size = 6;
  // The region is moved because its descriptor cannot be copied; memory no longer holds the file
  // afterwards, and shared keeps it open until the test ends.
  shared.payload =
      d3::RenderSessionMessage::Payload::make<d3::RenderSessionMessage::Payload::Tag::sharedMemory>(
          std::move(memory));
  // Pointers, because an initializer list would have to copy the messages, and a message that can
  // hold a descriptor is not copyable.
  for (const d3::RenderSessionMessage* m : {&plain, &inline_payload, &shared}) {
    ASSERT_TRUE(inbox.sender->sendMessage(*m).isOk());
  }
  // The empty header sorts last because "]" has a higher byte value than the digits "1" and "3".
  EXPECT_EQ(inbox.Take(3), (Lines{"message header [1, 2] no payload", "message header [3] data []",
                                  "message header [] memory 6:pixels"}));

  // Capabilities, then each configuration: its answer, and its text at the
  // registered listener.
  auto capabilities = ndk::SharedRefBase::make<Capabilities>();
  ASSERT_TRUE(service->registerDisplayOffloadCapabilitiesChangedListener(capabilities).isOk());
  EXPECT_EQ(inbox.Take(1), Lines{"capabilities on 5 3/512/registered"});
  d3::LocaleConfig locale{"+", "\xe2\x88\x92\xe2\x80\x8e",    ",", ".", 3, 2,
                          1,   {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
  ASSERT_TRUE(service->setLocaleConfig(locale, ndk::SharedRefBase::make<Locale>()).isOk());
  // Two lines per configuration while a listener is registered: the listener's and the callback's
  // own. Without the registration above, Take(2) would wait out its full minute and return one
  // line. Their order is alphabetical, so "brightness" precedes "capabilities" below, while
  // "locale" and "gesture" follow it.
  EXPECT_EQ(inbox.Take(2),
            (Lines{"capabilities on 5 3/512/LocaleConfig{plusSign: +, minusSign: "
                   "\xe2\x88\x92\xe2\x80\x8e, decimalSeparator: ,, groupingSeparator: ., "
                   "groupSizePrimary: 3, groupSizeSecondary: 2, groupSizeMin: 1, digits: [0, 1, "
                   "2, 3, 4, 5, 6, 7, 8, 9]}",
                   "locale 1"}));
  d3::BrightnessConfig brightness{15000, {0.0f, 10.0f}, {5.0f}, {0.1f}, {0.5f}};
  ASSERT_TRUE(
      service->setBrightnessConfig(brightness, ndk::SharedRefBase::make<Brightness>()).isOk());
  EXPECT_EQ(inbox.Take(2),
            (Lines{"brightness 2",
                   "capabilities on 5 3/512/BrightnessConfig{displayTimeoutMs: 15000, aodLux: "
                   "[0.000000, 10.000000], interactiveLux: [5.000000], aodBrightness: "
                   "[0.100000], interactiveBrightness: [0.500000]}"}));
  ASSERT_TRUE(service->setGestureConfig({true, false}, ndk::SharedRefBase::make<Gesture>()).isOk());
  EXPECT_EQ(inbox.Take(2), (Lines{"capabilities on 5 3/512/GestureConfig{wakeOnTilt: true, "
                                  "interactiveOnTilt: false}",
                                  "gesture 0"}));
  ASSERT_TRUE(service->unregisterDisplayOffloadCapabilitiesChangedListener(capabilities).isOk());
  EXPECT_EQ(inbox.Take(1), Lines{"capabilities off 0"});

  // Display control hands the state over and gets it back.
  auto control = ndk::SharedRefBase::make<Control>();
  // The state passed here is what the final end call must return: 0.75 and DOZE reappear in the
  // "end control" line. That line sorts before "end updates" although its call is made last.
  ASSERT_TRUE(
      service->beginLowPowerDisplayControl(control, {0.75f, d3::DisplayPowerMode::DOZE}).isOk());
  ASSERT_TRUE(service->beginLowPowerDisplayUpdates(control).isOk());
  ASSERT_TRUE(service->endLowPowerDisplayUpdates(control).isOk());
  ASSERT_TRUE(service->endLowPowerDisplayControl(control).isOk());
  EXPECT_EQ(inbox.Take(4), (Lines{"begin control 0", "begin updates 2",
                                  "end control 0 DisplayControlState{displayBrightness: 0.750000, "
                                  "displayPowerMode: DOZE}",
                                  "end updates 0"}));

  // This call has no callback to wait for. One-way calls on the same binder object are handled in
  // the order they were sent, so the statistics requested next already carry {21, 3}.
  ASSERT_TRUE(service->setSelectedRenderSessions({21, 3}).isOk());
  ASSERT_TRUE(service->getOffloadCycleStats(ndk::SharedRefBase::make<Stats>()).isOk());
  EXPECT_EQ(inbox.Take(1), Lines{"stats 3 [21, 3] 0.500000 19 11[4, 44] 0[]"});
  ASSERT_TRUE(service->getFramebuffer(ndk::SharedRefBase::make<Framebuffer>()).isOk());
  EXPECT_EQ(inbox.Take(1), Lines{"framebuffer 0 3x2 format 3"});
  ASSERT_TRUE(service->reset(ndk::SharedRefBase::make<Reset>()).isOk());
  EXPECT_EQ(inbox.Take(1), Lines{"reset 2"});
}

TEST_F(RoundTripTest, DiagnosticsEveryMethodOfTheFiveInterfaces) {
  std::shared_ptr<diag::IDisplayOffloadDiagnostics> d =
      diag::IDisplayOffloadDiagnostics::fromBinder(
          Service(diag::IDisplayOffloadDiagnostics::descriptor));
  ASSERT_NE(d, nullptr);
  // Starts as the opposite of the expected answer, so a reply that never wrote the result would
  // fail the check.
  bool shown = false;
  ASSERT_TRUE(d->isSurfaceShown(&shown).isOk());
  EXPECT_TRUE(shown);
  std::vector<int32_t> ids;
  ASSERT_TRUE(d->getSelectedSessionIds(&ids).isOk());
  EXPECT_EQ(ids, (std::vector<int32_t>{9, -1, 2147483647}));
  ndk::ScopedAStatus echoed = d->injectAmbientTransitionEvent(
      diag::IDisplayOffloadDiagnostics::AmbientTransitionEventType::TO_INTERACTIVE);
  // A status carries a service-specific code only if the call ended with that kind of exception;
  // otherwise this getter returns 0. The text belongs to the status object and is valid only as
  // long as it lives.
  EXPECT_EQ(echoed.getServiceSpecificError(), round_trip::kEchoed);
  EXPECT_STREQ(echoed.getMessage(), "ambient TO_INTERACTIVE");
  echoed = d->injectOnFailure(4, -2, "gone");
  EXPECT_STREQ(echoed.getMessage(), "failure 4 -2 gone");

  std::shared_ptr<diag::IDiagnosticRenderSession> none;
  // An unknown session is an ok status with a null pointer, so callers must check the pointer as
  // well as the status.
  ASSERT_TRUE(d->getRenderSessionById(0, &none).isOk());
  EXPECT_EQ(none, nullptr);
  for (int32_t id : {7, 8}) {
    std::shared_ptr<diag::IDiagnosticRenderSession> s;
    ASSERT_TRUE(d->getRenderSessionById(id, &s).isOk());
    ASSERT_NE(s, nullptr);
    // One variable serves four getters. For id 7 they must give 7, 8, 9 and 10, all different, so
    // a getter that left it untouched would be noticed.
    int32_t value = 0;
    d3::RendererType type{};
    std::optional<d3::RectF> box;
    ASSERT_TRUE(s->getId(&value).isOk());
    EXPECT_EQ(value, id);
    ASSERT_TRUE(s->getRendererType(&type).isOk());
    // Id 7 must give renderer type 2 and id 8 type 3.
    EXPECT_EQ(static_cast<int32_t>(type), id % 5);
    ASSERT_TRUE(s->getEligibility(&value).isOk());
    EXPECT_EQ(value, id + 1);
    ASSERT_TRUE(s->getZOrder(&value).isOk());
    EXPECT_EQ(value, id + 2);
    ASSERT_TRUE(s->getExperienceType(&value).isOk());
    EXPECT_EQ(value, id + 3);
    ASSERT_TRUE(s->getBoundingBox(&box).isOk());
    if (id % 2 == 0) {
      EXPECT_FALSE(box.has_value());
    } else {
      // The 7.0f stands for id 7, the only odd id in the loop; another odd id would need its own
      // expected box.
      EXPECT_EQ(box, (d3::RectF{7.0f, 2.0f, 3.0f, 4.0f}));
    }
  }

  using Tag = diag::ConcreteRenderSession::Tag;
  std::optional<diag::ConcreteRenderSession> concrete;
  // The id decides which kind comes back: -1 gives none, 3 an ostel, 4 a removista and 5 a testing
  // session. The same optional is overwritten by each lookup.
  ASSERT_TRUE(d->getConcreteRenderSessionById(-1, &concrete).isOk());
  EXPECT_FALSE(concrete.has_value());

  ASSERT_TRUE(d->getConcreteRenderSessionById(3, &concrete).isOk());
  // The tag must be confirmed before get, which aborts on a mismatch. The session pointer is then
  // copied out, so it stays valid when concrete is overwritten by the next lookup.
  ASSERT_TRUE(concrete && concrete->getTag() == Tag::ostelSession);
  std::shared_ptr<diag::IDiagnosticOstelRenderSession> ostel = concrete->get<Tag::ostelSession>();
  ASSERT_NE(ostel, nullptr);
  std::string text;
  ASSERT_TRUE(ostel->getAttribute("root", "clock", "color", &text).isOk());
  EXPECT_EQ(text, "root/clock/color");
  std::vector<diag::CacheItem> cache;
  ASSERT_TRUE(ostel->getCacheInfo(&cache).isOk());
  EXPECT_EQ(cache, (std::vector<diag::CacheItem>{{1, -2, 3, 4}, {5, 6, 7, 80000}}));
  EXPECT_STREQ(ostel->setAttribute("root", "hand", "angle", "90").getMessage(),
               "root/hand/angle=90");
  int64_t time = 0;
  // Set and get are separate calls, so the service object has to keep the value in between. It is
  // negative and too large for 32 bits, so truncation or a lost sign would show.
  ASSERT_TRUE(ostel->setDebugTimeDirect(-1234567890123).isOk());
  ASSERT_TRUE(ostel->getDebugTime(&time).isOk());
  EXPECT_EQ(time, -1234567890123);
  diag::OffloadState state{};
  ASSERT_TRUE(ostel->getOffloadState(&state).isOk());
  EXPECT_EQ(static_cast<int32_t>(state), -3);
  bool ready = false;
  ASSERT_TRUE(ostel->isReadyToRender(&ready).isOk());
  EXPECT_TRUE(ready);
  int32_t count = 0;
  ASSERT_TRUE(ostel->countResourcesByHash(-100, &count).isOk());
  EXPECT_EQ(count, -50);

  ASSERT_TRUE(d->getConcreteRenderSessionById(4, &concrete).isOk());
  ASSERT_TRUE(concrete && concrete->getTag() == Tag::removistaSession);
  auto removista = concrete->get<Tag::removistaSession>();
  ASSERT_NE(removista, nullptr);
  float f = 0;
  int32_t i = 0;
  int64_t l = 0;
  // Must run before a value is stored under this name: an unknown name is reported as an
  // exception, not as an empty string.
  EXPECT_EQ(removista->getNamedString("missing", &text).getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  ASSERT_TRUE(removista->setNamedString("s", "ünïcode").isOk());
  ASSERT_TRUE(removista->setNamedFloat("f", -0.125f).isOk());
  // Written as a subtraction because 2147483648 does not fit an int, so its negation would be a
  // wider type. This is the smallest int32_t.
  ASSERT_TRUE(removista->setNamedInt("i", -2147483647 - 1).isOk());
  // This is 2^53 + 1, which a double cannot hold; a detour through floating point would return
  // 9007199254740992.
  ASSERT_TRUE(removista->setNamedLong("l", 9007199254740993).isOk());
  ASSERT_TRUE(removista->getNamedString("s", &text).isOk());
  ASSERT_TRUE(removista->getNamedFloat("f", &f).isOk());
  ASSERT_TRUE(removista->getNamedInt("i", &i).isOk());
  ASSERT_TRUE(removista->getNamedLong("l", &l).isOk());
  EXPECT_EQ(text, "ünïcode");
  // Exact comparison works because -0.125 is a power of two and has no rounding error.
  EXPECT_EQ(f, -0.125f);
  EXPECT_EQ(i, -2147483647 - 1);
  EXPECT_EQ(l, 9007199254740993);
  diag::IDiagnosticRemovistaRenderSession::Visibility visibility{};
  ASSERT_TRUE(removista->getComponentVisibility(3, &visibility).isOk());
  EXPECT_EQ(static_cast<int32_t>(visibility), 3);
  ASSERT_TRUE(removista->getTextLayoutText(12, &text).isOk());
  EXPECT_EQ(text, "text of 12");

  ASSERT_TRUE(d->getConcreteRenderSessionById(5, &concrete).isOk());
  ASSERT_TRUE(concrete && concrete->getTag() == Tag::testingSession);
  auto testing = concrete->get<Tag::testingSession>();
  ASSERT_NE(testing, nullptr);
  bool has = false;
  ASSERT_TRUE(testing->hasIncomingMessageQueue(&has).isOk());
  EXPECT_TRUE(has);
  ASSERT_TRUE(testing->hasOutgoingMessageSender(&has).isOk());
  // has was true from the previous query, so false here can only come from this reply.
  EXPECT_FALSE(has);
  diag::IDiagnosticTestingRenderSession::AmbientStateType ambient{};
  ASSERT_TRUE(testing->getAmbientState(&ambient).isOk());
  EXPECT_EQ(ambient, diag::IDiagnosticTestingRenderSession::AmbientStateType::INTERACTIVE);
  // One-way: queued on the service's own time; the test asks until it is.
  d3::RenderSessionMessage message;
  message.header = {0xde, 0xad};
  message.payload =
      d3::RenderSessionMessage::Payload::make<d3::RenderSessionMessage::Payload::Tag::data>(
          std::vector<uint8_t>{7});
  ASSERT_TRUE(testing->sendOutgoingMessage(message).isOk());
  ASSERT_TRUE(testing->echoIncomingMessage().isOk());
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  Lines popped;
  // Polls until both messages are out or a minute has passed; steady_clock is not affected by
  // changes to the system time. On timeout popped stays short and the comparison after the loop
  // fails, so the test cannot hang here.
  while (popped.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(testing->hasIncomingMessageInQueue(&has).isOk());
    // Pop is called only after the queue reported a message; an empty queue means giving up the
    // processor and asking again.
    if (!has) {
      std::this_thread::yield();
      continue;
    }
    d3::RenderSessionMessage back;
    ASSERT_TRUE(testing->popIncomingMessageFromQueue(&back).isOk());
    popped.push_back(Describe(back));
  }
  // The two one-way calls leave two equal messages, so their order does not matter. Bytes print in
  // decimal: 0xde is 222 and 0xad is 173.
  EXPECT_EQ(popped, (Lines{"header [222, 173] data [7]", "header [222, 173] data [7]"}));
}

}  // namespace
