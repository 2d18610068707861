#include "display_offload_service/display_offload.h"

#include <android/log_capture.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "aidl/vendor/norvale_hathwick/displayoffload3/BnBrightnessConfigCallback.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/BnDisplayControlCallback.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/BnDisplayOffloadCapabilitiesChangedListener.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/BnGestureConfigCallback.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/BnLocaleConfigCallback.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/BnRenderSessionFailure.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/BnRenderSessionRequestCallback.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/BnResetCallback.h"
#include "fake_transport.h"
#include "gtest/gtest.h"
#include "pathroot/pathroot.h"

namespace vendor::norvale_hathwick::displayoffload3 {
namespace {

using testing::Deliver;
using testing::FakeTransport;

// Records the calls of the callbacks as lines of text.
class Recorder {
 public:
  std::vector<std::string> lines;
};

class RequestCallback : public aidl_do::BnRenderSessionRequestCallback {
 public:
  explicit RequestCallback(Recorder& recorder) : recorder_(recorder) {}
  ndk::ScopedAStatus onOpened(const aidl_do::RenderSessionProperties& properties,
                              const std::shared_ptr<aidl_do::IRenderSession>& session) override {
    recorder_.lines.push_back(
        "opened " + std::to_string(properties.sessionId) + " type " +
        std::to_string(static_cast<int>(properties.rendererInfo.rendererType)) + " version " +
        properties.rendererInfo.version);
    properties_ = properties;
    session_ = session;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onOpenFailed(const std::string& message, bool retriable) override {
    recorder_.lines.push_back("failed " + message + (retriable ? " retriable" : ""));
    return ndk::ScopedAStatus::ok();
  }
  std::shared_ptr<aidl_do::IRenderSession> session_;
  aidl_do::RenderSessionProperties properties_;

 private:
  Recorder& recorder_;
};

class FailureCallback : public aidl_do::BnRenderSessionFailure {
 public:
  explicit FailureCallback(Recorder& recorder) : recorder_(recorder) {}
  ndk::ScopedAStatus onFailed(const std::string& reason) override {
    recorder_.lines.push_back("session failed " + reason);
    return ndk::ScopedAStatus::ok();
  }

 private:
  Recorder& recorder_;
};

class ResetCallback : public aidl_do::BnResetCallback {
 public:
  explicit ResetCallback(Recorder& recorder) : recorder_(recorder) {}
  ndk::ScopedAStatus onResetResponse(aidl_do::IResetCallback::Response response) override {
    recorder_.lines.push_back("reset " + std::to_string(static_cast<int>(response)));
    return ndk::ScopedAStatus::ok();
  }

 private:
  Recorder& recorder_;
};

class ControlCallback : public aidl_do::BnDisplayControlCallback {
 public:
  explicit ControlCallback(Recorder& recorder) : recorder_(recorder) {}
  using Response = aidl_do::IDisplayControlCallback::Response;
  ndk::ScopedAStatus onBeginLowPowerDisplayControlResponse(Response r) override {
    return Record("begin control", r);
  }
  ndk::ScopedAStatus onBeginLowPowerDisplayUpdatesResponse(Response r) override {
    return Record("begin updates", r);
  }
  ndk::ScopedAStatus onEndLowPowerDisplayUpdatesResponse(Response r) override {
    return Record("end updates", r);
  }
  ndk::ScopedAStatus onEndLowPowerDisplayControlResponse(
      Response r, const aidl_do::DisplayControlState& state) override {
    return Record("end control " + StateText(state), r);
  }

 private:
  ndk::ScopedAStatus Record(const std::string& what, Response r) {
    recorder_.lines.push_back(what + " " + std::to_string(static_cast<int>(r)));
    return ndk::ScopedAStatus::ok();
  }
  Recorder& recorder_;
};

// The configuration callbacks and the capabilities listener.
class ConfigCallbacks : public aidl_do::BnBrightnessConfigCallback {
 public:
  explicit ConfigCallbacks(Recorder& recorder) : recorder_(recorder) {}
  ndk::ScopedAStatus onBrightnessConfigResponse(
      aidl_do::IBrightnessConfigCallback::Response r) override {
    recorder_.lines.push_back("brightness " + std::to_string(static_cast<int>(r)));
    return ndk::ScopedAStatus::ok();
  }

 private:
  Recorder& recorder_;
};

class GestureCallback : public aidl_do::BnGestureConfigCallback {
 public:
  explicit GestureCallback(Recorder& recorder) : recorder_(recorder) {}
  ndk::ScopedAStatus onGestureConfigResponse(aidl_do::IGestureConfigCallback::Response r) override {
    recorder_.lines.push_back("gesture " + std::to_string(static_cast<int>(r)));
    return ndk::ScopedAStatus::ok();
  }

 private:
  Recorder& recorder_;
};

class LocaleCallback : public aidl_do::BnLocaleConfigCallback {
 public:
  explicit LocaleCallback(Recorder& recorder) : recorder_(recorder) {}
  ndk::ScopedAStatus onLocaleConfigResponse(aidl_do::ILocaleConfigCallback::Response r) override {
    recorder_.lines.push_back("locale " + std::to_string(static_cast<int>(r)));
    return ndk::ScopedAStatus::ok();
  }

 private:
  Recorder& recorder_;
};

class CapabilitiesListener : public aidl_do::BnDisplayOffloadCapabilitiesChangedListener {
 public:
  explicit CapabilitiesListener(Recorder& recorder) : recorder_(recorder) {}
  ndk::ScopedAStatus onDisplayOffloadCapabilitiesChanged(
      const aidl_do::DisplayOffloadCapabilities& c) override {
    recorder_.lines.push_back(std::string("capabilities ") + (c.enabled ? "on" : "off") + " " +
                              std::to_string(c.supportedRenderers.size()) + " " +
                              std::to_string(c.supportedSystemFeatures.flags));
    return ndk::ScopedAStatus::ok();
  }

 private:
  Recorder& recorder_;
};

// Conversions easy to check: DBV = brightness x 100 (doze) or x 1000
// (normal); back the other way.
class FakeDisplayConfig : public DisplayOffload::DisplayConfig {
 public:
  static constexpr uint32_t kTransitionPointDbv = 3514;
  bool initialize() override {
    loaded_ = true;
    return true;
  }
  uint32_t getTransitionPointDbv() const override { return kTransitionPointDbv; }
  uint32_t getDozeDbv(double brightness) const override {
    return static_cast<uint32_t>(brightness * 100);
  }
  uint32_t getNormalDbv(double brightness) const override {
    return static_cast<uint32_t>(brightness * 1000);
  }
  double getDozeBrightness(uint32_t dbv) const override { return dbv / 100.0; }
  double getNormalBrightness(uint32_t dbv) const override { return dbv / 1000.0; }
};

Halv3McuMessage Response(int32_t session_id, halv3::Status status, int renderer_type = 4) {
  Halv3McuMessage message;
  message.set_message_type(halv3::REQUEST_RENDER_SESSION_RESPONSE);
  message.set_session_id(session_id);
  auto* response = message.mutable_request_render_session_response();
  response->set_status(status);
  response->set_session_id(session_id);
  response->mutable_renderer_info()->set_renderer_type(
      static_cast<halv3::RendererType>(renderer_type));
  response->mutable_renderer_info()->set_version("1.2");
  return message;
}

class DisplayOffloadTest : public ::testing::Test {
 protected:
  DisplayOffloadTest()
      : root_(std::filesystem::temp_directory_path() /
              ("display_offload_test_" + std::to_string(::getpid()))),
        old_root_(vek::pathroot::SetRoot(root_.string())) {
    std::filesystem::create_directories(root_ / "sys/devices/virtual/display/display_comms");
    std::ofstream(Select()).flush();
    service_ = ndk::SharedRefBase::make<DisplayOffload>(std::make_unique<FakeTransport>(display_),
                                                        std::make_unique<FakeTransport>(render_),
                                                        &config_);
  }
  ~DisplayOffloadTest() override {
    service_.reset();
    vek::pathroot::SetRoot(old_root_);
    std::filesystem::remove_all(root_);
  }
  std::filesystem::path Select() const {
    return root_ / "sys/devices/virtual/display/display_comms/display_select";
  }
  std::string SelectText() const {
    std::ifstream in(Select());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::shared_ptr<RequestCallback> Request(
      int32_t id, aidl_do::RendererType type = aidl_do::RendererType::TESTING) {
    auto callback = ndk::SharedRefBase::make<RequestCallback>(recorder_);
    aidl_do::IDisplayOffload::RenderSessionParams params;
    params.sessionId = id;
    params.rendererType = type;
    params.zOrder = 17;
    params.failureListener = ndk::SharedRefBase::make<FailureCallback>(recorder_);
    service_->requestRenderSession(params, callback);
    return callback;
  }

  vek::android_log::ScopedCapture log_;
  FakeDisplayConfig config_;
  std::filesystem::path root_;
  std::string old_root_;
  FakeTransport::State display_;
  FakeTransport::State render_;
  Recorder recorder_;
  std::shared_ptr<DisplayOffload> service_;
};

TEST_F(DisplayOffloadTest, ConstructionOpensBothLinksAndInstallsHandlers) {
  EXPECT_EQ(display_.opens, 1);
  EXPECT_EQ(render_.opens, 1);
  EXPECT_NE(display_.handler, nullptr);
  EXPECT_NE(render_.handler, nullptr);
}

TEST_F(DisplayOffloadTest, InitializeNeedsTheDisplaySelectFile) {
  EXPECT_FALSE(service_->Initialize(""));
  EXPECT_TRUE(log_.Contains("mux_file_path is empty. Cannot initialize DisplayOffload HAL"));
  EXPECT_FALSE(service_->Initialize("/sys/no/such/file"));
  EXPECT_TRUE(log_.Contains("Failed to open display mux file: 2"));
  EXPECT_TRUE(render_.written.empty());

  ASSERT_TRUE(service_->Initialize(kDisplaySelectPath));
  EXPECT_EQ(SelectText(), "1\n");
  ASSERT_EQ(render_.written.size(), 1u);
  EXPECT_EQ(render_.written[0].message_type(), halv3::SEND_TIME_REFERENCE);
  EXPECT_GT(render_.written[0].time_reference_snapshot().unix_time_at_boot_ms(), 0u);
  EXPECT_LT(render_.written[0].time_reference_snapshot().ms_since_midnight(), 86400000u);
}

TEST_F(DisplayOffloadTest, RequestIsSentAndAnswered) {
  auto callback = ndk::SharedRefBase::make<RequestCallback>(recorder_);
  aidl_do::IDisplayOffload::RenderSessionParams params;
  params.sessionId = 5;
  params.rendererType = aidl_do::RendererType::OSTEL;
  params.zOrder = 3;
  params.boundingBox = {.bottom = 1, .left = 2, .right = 3, .top = 4};
  params.authorizedBindings = std::vector<std::optional<std::string>>{"a", std::nullopt, "b"};
  service_->requestRenderSession(params, callback);
  ASSERT_EQ(render_.written.size(), 1u);
  const Halv3McuMessage& sent = render_.written[0];
  EXPECT_EQ(sent.message_type(), halv3::REQUEST_RENDER_SESSION);
  EXPECT_EQ(sent.session_id(), 5);
  EXPECT_EQ(sent.request_render_session_params().renderer_type(), halv3::RENDERER_TYPE_OSTEL);
  EXPECT_EQ(sent.request_render_session_params().id(), 5);
  EXPECT_EQ(sent.request_render_session_params().z_order(), 3);
  EXPECT_EQ(sent.request_render_session_params().bounding_box().left(), 2);
  EXPECT_EQ(sent.request_render_session_params().authorized_bindings_size(), 2);
  EXPECT_EQ(sent.request_render_session_params().prohibited_bindings_size(), 0);

  // A second request for a pending id is refused; the first is still answered.
  auto second = Request(5);
  EXPECT_EQ(render_.written.size(), 1u);
  Deliver(render_, Response(5, halv3::SUCCESS, 2));
  // Active now: refused again, until the session is closed.
  Request(5);
  ASSERT_TRUE(callback->session_);
  EXPECT_EQ(service_->active_session_count(), 1u);
  callback->session_->close();
  EXPECT_EQ(render_.written.back().message_type(), halv3::CLOSE_SESSION);
  EXPECT_EQ(render_.written.back().session_id(), 5);
  EXPECT_EQ(service_->active_session_count(), 0u);
  Request(5);
  EXPECT_EQ(service_->pending_request_count(), 1u);
  EXPECT_EQ(recorder_.lines,
            (std::vector<std::string>{"failed Session ID is already pending retriable",
                                      "opened 5 type 1 version 1.2",
                                      "failed Session ID is already active retriable"}));
}

// A renderer type outside the interface's is refused at once: nothing goes
// to the MCU (which could not read it and would never answer), and the id
// stays free for a request that can be answered.
TEST_F(DisplayOffloadTest, AnUnknownRendererTypeIsRefusedAndLeavesTheIdFree) {
  for (const int type : {-1, 5, 9}) {
    Request(1, static_cast<aidl_do::RendererType>(type));
  }
  EXPECT_TRUE(render_.written.empty());
  EXPECT_EQ(service_->pending_request_count(), 0u);
  Request(1, aidl_do::RendererType::BRIGHTNESS);
  ASSERT_EQ(render_.written.size(), 1u);
  EXPECT_EQ(render_.written[0].request_render_session_params().renderer_type(),
            halv3::RENDERER_TYPE_BRIGHTNESS);
  Deliver(render_, Response(1, halv3::SUCCESS, halv3::RENDERER_TYPE_BRIGHTNESS));
  EXPECT_EQ(recorder_.lines, (std::vector<std::string>{
                                 "failed Unknown renderer type", "failed Unknown renderer type",
                                 "failed Unknown renderer type", "opened 1 type 4 version 1.2"}));
}

TEST_F(DisplayOffloadTest, FailedAnswersNameTheStatus) {
  Request(1);
  Request(2);
  Deliver(render_, Response(1, halv3::FAILURE_UNKNOWN));
  Deliver(render_, Response(2, halv3::STATUS_UNSET));
  Deliver(render_, Response(3, halv3::SUCCESS));  // never asked for
  EXPECT_EQ(recorder_.lines, (std::vector<std::string>{
                                 "failed MCU failed to create session: FAILURE_UNKNOWN retriable",
                                 "failed MCU failed to create session: UNDEFINED retriable"}));
  EXPECT_TRUE(log_.Contains("Received REQUEST_RENDER_SESSION_RESPONSE for unknown session ID: 3"));
  EXPECT_EQ(service_->active_session_count(), 0u);
}

TEST(FillRendererInfoTest, TypesAndBundles) {
  struct Case {
    int mcu;
    aidl_do::RendererType aidl;
  } cases[] = {{0, aidl_do::RendererType::UNSUPPORTED}, {1, aidl_do::RendererType::REMOVISTA},
               {2, aidl_do::RendererType::OSTEL},       {3, aidl_do::RendererType::UNSUPPORTED},
               {5, aidl_do::RendererType::BRIGHTNESS},  {6, aidl_do::RendererType::UNSUPPORTED}};
  for (const Case& c : cases) {
    halv3::RendererInfo info;
    info.set_renderer_type(static_cast<halv3::RendererType>(c.mcu));
    EXPECT_EQ(FillRendererInfo(info).rendererType, c.aidl) << c.mcu;
  }
  halv3::RendererInfo info;
  info.set_maximum_header_size_bytes(300);
  auto* capability = info.add_capabilities();
  capability->set_key("fonts");
  capability->set_value("3");
  auto* flag = info.add_feature_flags();
  flag->set_key("aod");
  flag->set_value(true);
  aidl_do::RendererInfo out = FillRendererInfo(info);
  EXPECT_EQ(out.maximumHeaderSizeBytes, 300);
  EXPECT_EQ(out.capabilities.getString("fonts"), "3");
  EXPECT_EQ(out.featureFlags.getBoolean("aod"), true);
}

TEST_F(DisplayOffloadTest, SessionSteeringAndFailure) {
  auto callback = Request(9);
  Deliver(render_, Response(9, halv3::SUCCESS));
  ASSERT_TRUE(callback->session_);
  callback->session_->setEligibility(static_cast<aidl_do::IRenderSession::Eligibility>(2));
  EXPECT_EQ(render_.written.back().set_session_eligibility_params().eligibility(),
            halv3::ELIGIBILITY_2);
  callback->session_->setEligibility(static_cast<aidl_do::IRenderSession::Eligibility>(7));
  EXPECT_EQ(render_.written.back().set_session_eligibility_params().eligibility(),
            halv3::ELIGIBILITY_UNSET);
  callback->session_->setZOrder(4);
  EXPECT_EQ(render_.written.back().session_id(), 9);
  EXPECT_EQ(render_.written.back().set_session_z_order_params().z_order(), 4);

  Halv3McuMessage failed;
  failed.set_message_type(halv3::SESSION_FAILED);
  failed.set_session_id(9);
  failed.mutable_session_failed_params()->set_reason(12);
  failed.mutable_session_failed_params()->set_message_string("renderer crashed");
  Deliver(render_, failed);
  Deliver(render_, failed);  // gone by now
  EXPECT_EQ(recorder_.lines.back(), "session failed renderer crashed (12)");
  EXPECT_TRUE(log_.Contains("Received SESSION_FAILED for unknown session 9"));
  EXPECT_EQ(service_->active_session_count(), 0u);
}

TEST_F(DisplayOffloadTest, ResetAnswersPendingRequestsFirst) {
  ASSERT_TRUE(service_->Initialize(kDisplaySelectPath));
  Request(1);
  Request(2);
  service_->reset(ndk::SharedRefBase::make<ResetCallback>(recorder_));
  EXPECT_EQ(recorder_.lines, (std::vector<std::string>{"failed HAL Reset retriable",
                                                       "failed HAL Reset retriable", "reset 0"}));
  EXPECT_EQ(render_.written.back().message_type(), halv3::RESET_RENDER_SESSIONS);
  EXPECT_EQ(service_->pending_request_count(), 0u);
  EXPECT_FALSE(service_->reset(nullptr).isOk());
}

TEST_F(DisplayOffloadTest, SelectedSessionsAndUnhandledTypes) {
  service_->setSelectedRenderSessions({});
  EXPECT_TRUE(log_.Contains("DisplayOffload::setSelectedRenderSessions: []"));
  EXPECT_EQ(render_.written.back().set_selected_render_sessions_params().session_id_size(), 0);
  service_->setSelectedRenderSessions({3, 1});
  EXPECT_TRUE(log_.Contains("DisplayOffload::setSelectedRenderSessions: [3, 1]"));
  EXPECT_EQ(render_.written.back().set_selected_render_sessions_params().session_id(1), 1);

  Halv3McuMessage message;
  message.set_message_type(halv3::BEGIN_DISPLAY_CONTROL_RESPONSE);
  Deliver(render_, message);
  EXPECT_TRUE(log_.Contains("Unhandled message type [101] on render session channel"));
  message.set_message_type(halv3::REQUEST_RENDER_SESSION_RESPONSE);
  Deliver(display_, message);
  EXPECT_TRUE(log_.Contains("Unhandled message type [100] on display control channel"));
}

aidl_do::DisplayControlState State(float brightness, int mode) {
  aidl_do::DisplayControlState state;
  state.displayBrightness = brightness;
  state.displayPowerMode = static_cast<aidl_do::DisplayPowerMode>(mode);
  return state;
}

TEST_F(DisplayOffloadTest, BeginDisplayControlHandsThePanelToTheMcu) {
  ASSERT_TRUE(service_->Initialize(kDisplaySelectPath));
  auto callback = ndk::SharedRefBase::make<ControlCallback>(recorder_);
  service_->beginLowPowerDisplayControl(callback, State(0.5f, 1));
  EXPECT_EQ(SelectText(), "0\n");
  ASSERT_EQ(display_.written.size(), 2u);
  const halv3::SetBrightnessRampConfigParams& ramp =
      display_.written[0].set_brightness_ramp_config_params();
  EXPECT_EQ(display_.written[0].message_type(), halv3::SET_BRIGHTNESS_RAMP_CONFIG);
  EXPECT_EQ(ramp.aod().f1(), 400u);
  EXPECT_EQ(ramp.nbm().f5(), 200u);
  EXPECT_EQ(ramp.fade_config().f1(), 300u);
  EXPECT_EQ(ramp.fade_config().f2(), 300u);
  EXPECT_EQ(ramp.f4(), 2000u);
  const Halv3McuMessage& begin = display_.written[1];
  EXPECT_EQ(begin.message_type(), halv3::BEGIN_DISPLAY_CONTROL);
  EXPECT_EQ(begin.begin_display_control_params().display_brightness(), 50.0f);
  EXPECT_EQ(begin.begin_display_control_params().display_power_mode(), halv3::DOZE);

  // A second one while the first is unanswered fails alone.
  service_->beginLowPowerDisplayControl(ndk::SharedRefBase::make<ControlCallback>(recorder_),
                                        State(0.5f, 1));
  Halv3McuMessage answer;
  answer.set_message_type(halv3::BEGIN_DISPLAY_CONTROL_RESPONSE);
  answer.mutable_begin_display_control_response()->set_status(halv3::SUCCESS);
  Deliver(display_, answer);
  Deliver(display_, answer);  // nobody waits any more
  EXPECT_EQ(recorder_.lines, (std::vector<std::string>{"begin control 2", "begin control 0"}));

  struct Case {
    float brightness;
    int mode;
    float dbv;
  } cases[] = {{0.7f, 0, 0.0f}, {0.25f, 2, 250.0f}, {0.5f, 7, 204.0f}, {70.0f, 2, 4464.0f}};
  for (const Case& c : cases) {
    service_->beginLowPowerDisplayControl(callback, State(c.brightness, c.mode));
    EXPECT_EQ(display_.written.back().begin_display_control_params().display_brightness(), c.dbv)
        << c.mode;
    Deliver(display_, answer);
  }
}

TEST_F(DisplayOffloadTest, BeginDisplayControlFailsWithoutThePanel) {
  service_->beginLowPowerDisplayControl(ndk::SharedRefBase::make<ControlCallback>(recorder_),
                                        State(0.5f, 2));
  EXPECT_EQ(recorder_.lines, (std::vector<std::string>{"begin control 2"}));
  for (const Halv3McuMessage& message : display_.written) {
    EXPECT_NE(message.message_type(), halv3::BEGIN_DISPLAY_CONTROL);
  }
}

TEST_F(DisplayOffloadTest, EndDisplayControlAnswerGivesThePanelBack) {
  ASSERT_TRUE(service_->Initialize(kDisplaySelectPath));
  service_->beginLowPowerDisplayControl(nullptr, State(0.5f, 1));
  EXPECT_EQ(SelectText(), "0\n");
  service_->endLowPowerDisplayControl(ndk::SharedRefBase::make<ControlCallback>(recorder_));
  EXPECT_EQ(display_.written.back().message_type(), halv3::END_DISPLAY_CONTROL);
  EXPECT_EQ(SelectText(), "0\n");  // not before the MCU answers
  Halv3McuMessage answer;
  answer.set_message_type(halv3::END_DISPLAY_CONTROL_RESPONSE);
  answer.mutable_end_display_control_response()->set_last_display_brightness_configured(25.9f);
  answer.mutable_end_display_control_response()->set_last_display_power_mode_configured(
      halv3::DOZE);
  Deliver(display_, answer);
  EXPECT_EQ(SelectText(), "1\n");
  EXPECT_EQ(recorder_.lines,
            (std::vector<std::string>{"end control DisplayControlState{displayBrightness: "
                                      "0.250000, displayPowerMode: DOZE} 0"}));
}

TEST_F(DisplayOffloadTest, PanelThatCannotBeHandedBackEndsTheProcess) {
  Halv3McuMessage answer;
  answer.set_message_type(halv3::END_DISPLAY_CONTROL_RESPONSE);
  EXPECT_DEATH(Deliver(display_, answer),
               "END_DISPLAY_CONTROL_RESPONSE: cannot switch display mux back to AP");
}

TEST_F(DisplayOffloadTest, DisplayUpdatesSendTheTimeReferenceFirst) {
  auto callback = ndk::SharedRefBase::make<ControlCallback>(recorder_);
  service_->beginLowPowerDisplayUpdates(callback);
  ASSERT_EQ(render_.written.size(), 1u);
  EXPECT_EQ(render_.written[0].message_type(), halv3::SEND_TIME_REFERENCE);
  EXPECT_EQ(display_.written.back().message_type(), halv3::BEGIN_DISPLAY_UPDATES);
  service_->endLowPowerDisplayUpdates(callback);
  EXPECT_EQ(display_.written.back().message_type(), halv3::END_DISPLAY_UPDATES);
  Halv3McuMessage answer;
  answer.set_message_type(halv3::BEGIN_DISPLAY_UPDATES_RESPONSE);
  answer.mutable_begin_display_updates_response()->set_status(halv3::SUCCESS);
  Deliver(display_, answer);
  answer.set_message_type(halv3::END_DISPLAY_UPDATES_RESPONSE);
  answer.mutable_end_display_updates_response()->set_status(halv3::FAILURE_UNKNOWN);
  Deliver(display_, answer);
  EXPECT_EQ(recorder_.lines, (std::vector<std::string>{"begin updates 0", "end updates 2"}));
}

TEST_F(DisplayOffloadTest, ResetDropsDisplayControlCallbacksUnanswered) {
  ASSERT_TRUE(service_->Initialize(kDisplaySelectPath));
  service_->beginLowPowerDisplayControl(ndk::SharedRefBase::make<ControlCallback>(recorder_),
                                        State(0.5f, 2));
  EXPECT_EQ(SelectText(), "0\n");
  service_->reset(ndk::SharedRefBase::make<ResetCallback>(recorder_));
  EXPECT_EQ(SelectText(), "1\n");
  Halv3McuMessage answer;
  answer.set_message_type(halv3::BEGIN_DISPLAY_CONTROL_RESPONSE);
  Deliver(display_, answer);
  EXPECT_EQ(recorder_.lines, (std::vector<std::string>{"reset 0"}));
}

TEST_F(DisplayOffloadTest, SurfaceShownQueryIsAnswered) {
  std::thread mcu([this] {
    while (true) {
      {
        std::lock_guard lock(display_.mutex);
        if (!display_.written.empty()) break;
      }
      std::this_thread::yield();
    }
    Halv3McuMessage answer;
    answer.set_message_type(halv3::GET_IS_SURFACE_SHOWN_RESPONSE);
    answer.mutable_is_surface_shown_response()->set_is_surface_shown(true);
    Deliver(display_, answer);
  });
  EXPECT_EQ(service_->getIsSurfaceShown(), std::optional<bool>(true));
  mcu.join();
  EXPECT_EQ(display_.written[0].message_type(), halv3::GET_IS_SURFACE_SHOWN);
  Halv3McuMessage late;
  late.set_message_type(halv3::GET_IS_SURFACE_SHOWN_RESPONSE);
  Deliver(display_, late);
  EXPECT_TRUE(log_.Contains("Received is surface shown response with no pending promise"));
}

TEST_F(DisplayOffloadTest, BrightnessConfigIsConvertedToPanelValues) {
  auto callback = ndk::SharedRefBase::make<ConfigCallbacks>(recorder_);
  aidl_do::BrightnessConfig config;
  config.displayTimeoutMs = 15000;
  config.aodLux = {1, 10, 100};
  config.aodBrightness = {0.1f, 0.2f, 0.3f, 0.4f};
  config.interactiveLux = {5, 50};
  config.interactiveBrightness = {0.5f, 4.0f};
  EXPECT_FALSE(service_->setBrightnessConfig(config, callback).isOk());
  EXPECT_TRUE(log_.Contains("setBrightnessConfig with invalid config size provided"));
  EXPECT_TRUE(recorder_.lines.empty());

  config.aodBrightness.pop_back();
  service_->setBrightnessConfig(config, callback);  // configuration not loaded yet
  EXPECT_EQ(recorder_.lines, (std::vector<std::string>{"brightness 2"}));
  EXPECT_TRUE(display_.written.empty());

  ASSERT_TRUE(config_.initialize());
  EXPECT_TRUE(service_->setBrightnessConfig(config, callback).isOk());
  ASSERT_EQ(display_.written.size(), 1u);
  const halv3::SetBrightnessConfigParams& sent = display_.written[0].set_brightness_config_params();
  EXPECT_EQ(sent.display_timeout_ms(), 15000);
  EXPECT_EQ(std::vector<float>(sent.aod_lux().begin(), sent.aod_lux().end()),
            (std::vector<float>{1, 10, 100}));
  EXPECT_EQ(std::vector<float>(sent.aod_brightness().begin(), sent.aod_brightness().end()),
            (std::vector<float>{10, 20, 30}));
  // 4000 is above the transition point.
  EXPECT_EQ(std::vector<float>(sent.interactive_brightness().begin(),
                               sent.interactive_brightness().end()),
            (std::vector<float>{500, static_cast<float>(FakeDisplayConfig::kTransitionPointDbv)}));
  EXPECT_EQ(recorder_.lines.back(), "brightness 0");

  // Curves that do not fit the link's packets are refused.
  config.aodLux.assign(100, 1.0f);
  config.aodBrightness.assign(100, 0.5f);
  service_->setBrightnessConfig(config, callback);
  EXPECT_EQ(recorder_.lines.back(), "brightness 2");
  EXPECT_EQ(display_.written.size(), 1u);
}

TEST_F(DisplayOffloadTest, GestureConfigIsSent) {
  aidl_do::GestureConfig config;
  config.wakeOnTilt = true;
  service_->setGestureConfig(config, ndk::SharedRefBase::make<GestureCallback>(recorder_));
  EXPECT_EQ(display_.written.back().message_type(), halv3::SET_GESTURE_CONFIG);
  EXPECT_TRUE(display_.written.back().set_gesture_config_params().wake_on_tilt());
  EXPECT_FALSE(display_.written.back().set_gesture_config_params().interactive_on_tilt());
  EXPECT_EQ(recorder_.lines, (std::vector<std::string>{"gesture 0"}));
  EXPECT_FALSE(service_->setGestureConfig(config, nullptr).isOk());
}

TEST_F(DisplayOffloadTest, LocaleSymbolsArePackedIntoWords) {
  auto callback = ndk::SharedRefBase::make<LocaleCallback>(recorder_);
  aidl_do::LocaleConfig config;
  config.plusSign = "+";
  config.minusSign = "-";
  config.decimalSeparator = ",";
  config.groupingSeparator = "\xE2\x80\xAF";  // narrow no-break space
  config.groupSizePrimary = 3;
  config.groupSizeSecondary = 2;
  config.groupSizeMin = -1;
  config.digits = {48, 49, 50, 51, 52, 53, 54, 55, 56, 57};
  service_->setLocaleConfig(config, callback);
  ASSERT_EQ(render_.written.size(), 1u);
  const halv3::SetLocaleConfigParams& sent = render_.written[0].set_locale_config_params();
  EXPECT_EQ(sent.plus_sign_prefix(), 0x2B);
  EXPECT_EQ(sent.minus_sign_prefix(), 0x2D);
  EXPECT_EQ(sent.decimal_separator(), 0x2C);
  EXPECT_EQ(static_cast<uint32_t>(sent.grouping_separator()), 0x00AF80E2u);
  EXPECT_EQ(sent.group_size_secondary(), 2);
  EXPECT_EQ(sent.group_size_min(), -1);
  EXPECT_EQ(sent.digits_size(), 10);
  EXPECT_EQ(sent.digits(9), 57);

  config.decimalSeparator = "12345";
  service_->setLocaleConfig(config, callback);
  EXPECT_TRUE(log_.Contains("The size of the locale config string is invalid"));
  config.decimalSeparator = ".";
  config.digits.pop_back();
  service_->setLocaleConfig(config, callback);
  EXPECT_EQ(render_.written.size(), 1u);
  EXPECT_EQ(recorder_.lines, (std::vector<std::string>{"locale 0", "locale 1", "locale 1"}));
}

TEST_F(DisplayOffloadTest, CapabilitiesReachTheListener) {
  auto listener = ndk::SharedRefBase::make<CapabilitiesListener>(recorder_);
  service_->registerDisplayOffloadCapabilitiesChangedListener(listener);
  EXPECT_EQ(render_.written.back().message_type(), halv3::GET_CAPABILITIES);
  Halv3McuMessage answer;
  answer.set_message_type(halv3::GET_CAPABILITIES_RESPONSE);
  answer.mutable_capabilities()->set_enabled(true);
  answer.mutable_capabilities()->add_supported_renderers()->set_renderer_type(
      halv3::RENDERER_TYPE_OSTEL);
  answer.mutable_capabilities()->set_supported_system_features(5);
  Deliver(render_, answer);
  service_->unregisterDisplayOffloadCapabilitiesChangedListener(listener);
  // A change with nobody listening only updates the cache.
  answer.set_message_type(halv3::CAPABILITIES_CHANGED);
  answer.mutable_capabilities()->add_supported_renderers();
  Deliver(render_, answer);
  service_->registerDisplayOffloadCapabilitiesChangedListener(listener);
  EXPECT_EQ(recorder_.lines,
            (std::vector<std::string>{"capabilities off 0 0", "capabilities on 1 5",
                                      "capabilities on 2 5"}));
  EXPECT_FALSE(service_->registerDisplayOffloadCapabilitiesChangedListener(nullptr).isOk());
}

}  // namespace
}  // namespace vendor::norvale_hathwick::displayoffload3
