#pragma once

// The one object behind IDisplayOffload: it turns the interface's calls into
// Halv3McuMessage messages on the "DisplayControl" and "Renderer" links and
// dispatches what the MCU sends back. Every interface method is one-way:
// outcomes reach the client only through its callbacks.

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "aidl/vendor/norvale_hathwick/displayoffload3/BnDisplayOffload.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/BnRenderSession.h"
#include "display_offload_service/display_config.h"
#include "display_offload_service/display_offload_transport.h"
#include "display_offload_service/render_session_messages.h"

namespace vendor::norvale_hathwick::displayoffload3 {

namespace aidl_do = ::aidl::vendor::norvale_hathwick::displayoffload3;

inline constexpr char kDisplaySelectPath[] =
    "/sys/devices/virtual/display/display_comms/display_select";

// Serializes `message` and writes it on `transport`; after logging `what`,
// INTERNAL when it cannot be serialized, or the transport's refusal.
pw::Status SendMessage(DisplayOffloadTransport& transport, const Halv3McuMessage& message,
                       const char* what);

// The text of a response status: "SUCCESS", "FAILURE_UNKNOWN" or "UNDEFINED".
const char* StatusName(int status);

// "DisplayControlState{displayBrightness: <b>, displayPowerMode: <mode>}".
std::string StateText(const aidl_do::DisplayControlState& state);

// The MCU's renderer description as the interface's RendererInfo.
aidl_do::RendererInfo FillRendererInfo(const halv3::RendererInfo& info);

// The MCU's offload-cycle statistics, field for field in field-number order.
aidl_do::DisplayOffloadCycleStats ConvertProtoCycleStatsToAidl(
    const halv3::DisplayOffloadCycleStats& stats);
// The MCU's statistics error code as the callback's: 1 (no data) gives 2,
// 2 (not ready) gives 3, any other non-zero value 1.
aidl_do::IDisplayOffloadCycleStatsCallback::ErrorCode MapProtoCycleStatsErrorCodeToAidl(int code);
// "NONE", "NO_DATA", "NOT_READY" or "UNDEFINED".
const char* ProtoCycleStatsErrorCodeToString(int code);

class RenderSession : public aidl_do::BnRenderSession {
 public:
  // Told of the session's close by its client.
  using CloseFunction = std::function<void(const RenderSession&)>;
  // `sender` is the session's message sender: the session's close goes
  // through it, between two whole messages.
  RenderSession(int32_t session_id, DisplayOffloadTransport& render_transport,
                std::shared_ptr<RenderSessionMessageSender> sender,
                std::shared_ptr<aidl_do::IRenderSessionMessageReceiver> receiver,
                std::shared_ptr<aidl_do::IRenderSessionFailure> failure_callback,
                CloseFunction close_function);

  ndk::ScopedAStatus setEligibility(aidl_do::IRenderSession::Eligibility eligibility) override;
  ndk::ScopedAStatus setBoundingBox(const aidl_do::RectF& box) override;
  ndk::ScopedAStatus setZOrder(int32_t z_order) override;
  ndk::ScopedAStatus close() override;

  // One complete message from the MCU, for the client's receiver.
  void OnRenderSessionMessageFromMcu(const std::string& header,
                                     const std::vector<uint8_t>& payload);

  // The MCU reported the session failed.
  void OnSessionFailed(const halv3::SessionFailedParams& params);

  // The session ended without its client (the MCU's failure, a reset): a
  // late close() and later messages send nothing, since the id may belong
  // to the next client by then.
  void MarkClosed() {
    closed_ = true;
    sender_->MarkClosed();
  }
  // Its client has gone: the MCU is told, unless the client's own close is
  // under way.
  void CloseForGoneClient();

  int32_t session_id() const { return session_id_; }
  const std::shared_ptr<aidl_do::IRenderSessionMessageReceiver>& receiver() const {
    return receiver_;
  }

 private:
  ndk::ScopedAStatus Send(Halv3McuMessage& message, const char* what);

  const int32_t session_id_;
  DisplayOffloadTransport& render_transport_;
  std::shared_ptr<RenderSessionMessageSender> sender_;
  std::shared_ptr<aidl_do::IRenderSessionMessageReceiver> receiver_;
  std::shared_ptr<aidl_do::IRenderSessionFailure> failure_callback_;
  CloseFunction close_function_;
  std::atomic<bool> closed_{false};
};

class DisplayOffload : public aidl_do::BnDisplayOffload {
 public:
  struct PendingSessionRequest {
    std::shared_ptr<aidl_do::IRenderSessionRequestCallback> callback;
    std::shared_ptr<aidl_do::IRenderSessionMessageReceiver> receiver;
    std::shared_ptr<aidl_do::IRenderSessionFailure> failure_callback;
  };

  // The session message from the MCU being put together.
  struct PendingMessage {
    int32_t session_id = 0;
    std::string header;
    size_t expected_size = 0;
    size_t received = 0;
    std::vector<uint8_t> payload;
  };

  // The framebuffer read-back in progress; empty when `callback_` is null.
  struct GetFramebufferRequest {
    uint32_t width = 0;
    uint32_t stride = 0;
    uint32_t height = 0;
    bool is_rle = false;
    std::vector<uint8_t> pixels_;
    size_t received = 0;
    std::shared_ptr<aidl_do::IGetFramebufferCallback> callback_;
  };

  using DisplayConfig = ::vendor::norvale::wearable::display::common::DisplayConfig;

  // How long a statistics request waits for the MCU.
  static constexpr std::chrono::milliseconds kCycleStatsTimeout{3000};
  // The largest image a read-back may announce (height x stride x 3): a
  // header above it is answered FAILURE before anything is allocated.
  static constexpr size_t kMaxFramebufferBytes = 8 * 1024 * 1024;

  // `display_config` null: the process's configuration. `runner` bounds the
  // service's waits (its clock); null: the steady clock.
  DisplayOffload(std::unique_ptr<DisplayOffloadTransport> display_control_transport,
                 std::unique_ptr<DisplayOffloadTransport> render_transport,
                 DisplayConfig* display_config = nullptr,
                 std::unique_ptr<DelayedRunner> runner = nullptr);
  ~DisplayOffload() override;

  // Opens the display-select file (through the path root) and gives the
  // panel to the application processor; false for an empty path or a file
  // that cannot be opened.
  bool Initialize(const std::string& mux_file_path);

  // IDisplayOffload
  ndk::ScopedAStatus requestRenderSession(
      const aidl_do::IDisplayOffload::RenderSessionParams& params,
      const std::shared_ptr<aidl_do::IRenderSessionRequestCallback>& callback) override;
  ndk::ScopedAStatus registerDisplayOffloadCapabilitiesChangedListener(
      const std::shared_ptr<aidl_do::IDisplayOffloadCapabilitiesChangedListener>& listener)
      override;
  ndk::ScopedAStatus unregisterDisplayOffloadCapabilitiesChangedListener(
      const std::shared_ptr<aidl_do::IDisplayOffloadCapabilitiesChangedListener>& listener)
      override;
  ndk::ScopedAStatus setSelectedRenderSessions(const std::vector<int32_t>& session_ids) override;
  ndk::ScopedAStatus beginLowPowerDisplayControl(
      const std::shared_ptr<aidl_do::IDisplayControlCallback>& callback,
      const aidl_do::DisplayControlState& state) override;
  ndk::ScopedAStatus beginLowPowerDisplayUpdates(
      const std::shared_ptr<aidl_do::IDisplayControlCallback>& callback) override;
  ndk::ScopedAStatus endLowPowerDisplayUpdates(
      const std::shared_ptr<aidl_do::IDisplayControlCallback>& callback) override;
  ndk::ScopedAStatus endLowPowerDisplayControl(
      const std::shared_ptr<aidl_do::IDisplayControlCallback>& callback) override;
  ndk::ScopedAStatus getOffloadCycleStats(
      const std::shared_ptr<aidl_do::IDisplayOffloadCycleStatsCallback>& callback) override;
  ndk::ScopedAStatus setLocaleConfig(
      const aidl_do::LocaleConfig& config,
      const std::shared_ptr<aidl_do::ILocaleConfigCallback>& callback) override;
  ndk::ScopedAStatus setBrightnessConfig(
      const aidl_do::BrightnessConfig& config,
      const std::shared_ptr<aidl_do::IBrightnessConfigCallback>& callback) override;
  ndk::ScopedAStatus setGestureConfig(
      const aidl_do::GestureConfig& config,
      const std::shared_ptr<aidl_do::IGestureConfigCallback>& callback) override;
  ndk::ScopedAStatus getFramebuffer(
      const std::shared_ptr<aidl_do::IGetFramebufferCallback>& callback) override;
  ndk::ScopedAStatus reset(const std::shared_ptr<aidl_do::IResetCallback>& callback) override;

  // The dispatchers of incoming messages (each transport's dispatch thread).
  void OnDisplayControlMessage(const Halv3McuMessage& message);
  void OnRenderSessionMessage(const Halv3McuMessage& message);

  // Sends the render link's time reference; false when it cannot be built.
  bool SendTimeReference();
  // Sends the brightness ramps and fade times on the display-control link.
  void SendBrightnessRampConfig();
  // Asks the MCU whether its surface is shown; empty when no answer came
  // within kSurfaceShownTimeout or a query is already waiting.
  std::optional<bool> getIsSurfaceShown();
  static constexpr std::chrono::milliseconds kSurfaceShownTimeout{1000};

  // One diagnostics exchange: sends the serialized diagnostics request to the
  // MCU and waits up to kDiagnosticTimeout on the service's clock for the
  // serialized response; empty when none came, another exchange is waiting
  // or `reset` answered it.
  std::vector<uint8_t> diagnosticsMessageSender(std::vector<uint8_t>& request);
  static constexpr std::chrono::milliseconds kDiagnosticTimeout{1000};

  // Asks the MCU for its capabilities (answered by 104).
  void requestCapabilitiesFromMcu();
  // The largest message the display-control link carries.
  static constexpr size_t kDisplayControlMaxMessageBytes = 512;

  // The display-select file: true when both bytes were written.
  bool setDisplayMuxToMcu();
  bool setDisplayMuxToAp();

  // Number of active sessions and pending requests (for tests and dumps).
  size_t active_session_count() const;
  size_t pending_request_count() const;

  // The service's dump (dumpsys; display_offload_tool dump): its sessions,
  // then what it refused since start-up, link by link (the data link's
  // refused datagrams and handshakes, the INITs it answered while awaiting
  // an acknowledgement, the packets that are no Halv3McuMessage, the
  // received packets dropped for a full dispatch queue), and the Binder
  // transactions this process refused, by kind. The arguments are not used.
  binder_status_t dump(int fd, const char** args, uint32_t count) override;

 private:
  // Main mutex held for the handlers below.
  void HandleFramebufferHeader(const Halv3McuMessage& message);
  void HandleFramebufferPayload(const Halv3McuMessage& message);
  void replyWithFramebuffer();
  // Answers a pending read-back with FAILURE and empties it.
  void FailFramebuffer();
  void HandleCycleStatsResponse(const Halv3McuMessage& message);
  // Body of the statistics time-out worker started for request `request`.
  void onGetOffloadCycleStatsTimeout(uint64_t request);
  // Answers a pending statistics request and clears it (main mutex held).
  void AnswerCycleStats(const aidl_do::DisplayOffloadCycleStats& stats,
                        aidl_do::IDisplayOffloadCycleStatsCallback::ErrorCode code);

  void HandleDiagnosticResponse(const Halv3McuMessage& message);
  // Completes the pending diagnostic reply with `bytes` (diagnostics mutex held).
  void CompleteDiagnosticReply(std::vector<uint8_t> bytes);

  void HandleDisplayControlAnswer(const Halv3McuMessage& message);
  // Answers the display-control request of `callback` through `refuse` and
  // clears its slot, if it is still the one waiting there (takes the main
  // mutex).
  void FailPending(std::shared_ptr<aidl_do::IDisplayControlCallback>& slot,
                   const std::shared_ptr<aidl_do::IDisplayControlCallback>& callback,
                   const std::function<void(aidl_do::IDisplayControlCallback&)>& refuse);
  void HandleCapabilities(const Halv3McuMessage& message);
  void HandleRequestRenderSessionResponse(const Halv3McuMessage& message);
  void HandleSessionFailed(const Halv3McuMessage& message);
  void HandleMessageHeaderFromMcu(const Halv3McuMessage& message);
  void HandleMessagePayloadFromMcu(const Halv3McuMessage& message);
  // Appends one piece; true when the message is complete.
  bool HandlePayloadChunk(int32_t session_id, const halv3::RenderSessionMessageDataPayload& piece);

  DisplayOffloadMessageHandler display_control_handler_;
  DisplayOffloadMessageHandler render_handler_;
  std::unique_ptr<DelayedRunner> runner_;
  std::unique_ptr<DisplayOffloadTransport> display_control_transport_;
  std::unique_ptr<DisplayOffloadTransport> render_transport_;
  int mux_fd_ = -1;
  mutable std::mutex mutex_;
  std::map<int32_t, PendingSessionRequest> pending_requests_;
  std::map<int32_t, std::shared_ptr<RenderSession>> active_sessions_;
  std::optional<PendingMessage> pending_message_;
  DisplayConfig* display_config_;
  std::shared_ptr<aidl_do::IDisplayControlCallback> begin_display_control_callback_;
  std::shared_ptr<aidl_do::IDisplayControlCallback> begin_display_updates_callback_;
  std::shared_ptr<aidl_do::IDisplayControlCallback> end_display_updates_callback_;
  std::shared_ptr<aidl_do::IDisplayControlCallback> end_display_control_callback_;
  aidl_do::DisplayOffloadCapabilities capabilities_;
  std::shared_ptr<aidl_do::IDisplayOffloadCapabilitiesChangedListener> capabilities_listener_;
  GetFramebufferRequest get_framebuffer_;
  std::shared_ptr<aidl_do::IDisplayOffloadCycleStatsCallback> cycle_stats_callback_;
  // Counts statistics requests; a worker answers only the one it was started for.
  uint64_t cycle_stats_request_ = 0;
  std::thread cycle_stats_worker_;
  std::condition_variable cycle_stats_wake_;
  bool stopping_ = false;
  std::mutex diagnostics_mutex_;
  std::optional<std::promise<bool>> surface_shown_reply_;
  // The diagnostic reply a caller waits for (diagnostics mutex).
  struct DiagnosticReply {
    bool done = false;
    std::vector<uint8_t> bytes;
  };
  std::shared_ptr<DiagnosticReply> diagnostic_reply_;
  uint32_t diagnostic_request_counter_ = 0;
  std::condition_variable diagnostic_ready_;

  // The client of each pending or active session id (the binder of its
  // request callback), watched for its death: a client that ends without
  // closing its session has it closed on the MCU, and its id is free for
  // the next client (main mutex).
  struct WatchedClient {
    ndk::SpAIBinder binder;
    uint64_t serial = 0;
    // The death link's cookie while it is linked.
    void* cookie = nullptr;
    // Died while its request was pending: the session is closed when the
    // MCU opens it.
    bool gone = false;
  };
  static void OnClientBinderDied(void* cookie);
  static void OnClientLinkGone(void* cookie);
  void OnClientDied(uint64_t serial);
  // Main mutex held for the three.
  void WatchClientLocked(int32_t id, const ndk::SpAIBinder& binder);
  void ForgetClientLocked(int32_t id);
  bool ClientGoneLocked(int32_t id) const;
  // Sends CLOSE_SESSION for `id` (logged when it fails).
  void CloseOnMcu(int32_t id);
  std::map<int32_t, WatchedClient> clients_;
  uint64_t client_serial_ = 0;
  ndk::ScopedAIBinder_DeathRecipient client_death_;
};

}  // namespace vendor::norvale_hathwick::displayoffload3
