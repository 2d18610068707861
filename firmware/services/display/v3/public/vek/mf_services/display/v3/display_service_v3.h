#pragma once

// The MCU's owner of the display panel: ServiceId 9, "Display", on the
// "display_queue" dispatcher's thread "display_task". It decides who drives
// the panel (the AP or the MCU) and hands it over both ways, paces frames on
// the panel's vsync (at most one every `vsync divisor` vsyncs), asks the
// renderers for frames (kRenderFrame) and gives the finished ones to the panel,
// applies brightness and display-mode requests between transfers, answers
// the display-control link (through its message queue) and the AP's display
// kernel channel (message service 12, channel 26), and reads the
// framebuffer back for the AP in run-length chunks.
//
// All state belongs to "display_task": the driver's callbacks (possibly in
// its interrupt handlers) and the kernel channel's listener only post to
// the service itself.

#include <cstdint>
#include <optional>

#include "lumet/sk_rle.h"
#include "pw_metric/metric.h"
#include "pw_result/result.h"
#include "pw_status/status.h"
#include "vek/chrono/steady_clock.h"
#include "vek/chrono/steady_timer.h"
#include "vek/hardware/display/dsi_display.h"
#include "vek/korrima/pellak_transport.h"
#include "vek/mf_services/display/framebuffer.h"
#include "vek/mf_services/display/v3/display_message_queue.h"
#include "vek/mf_services/display/v3/framebuffer_lock.h"
#include "vek/mf_services/render/v3/display_offload_over_data_link.h"
#include "vek/msgframework/service.h"
#include "vek/msgframework/service_id_set.h"

namespace vek::mf_services::display::v3 {

class DisplayServiceV3 : public ap::PellakTransport::MessageListener, public msgframework::Service {
 public:
  static constexpr ServiceId kServiceId = kDisplayServiceId;
  static constexpr uint8_t kKernelChannel = ap::ChannelOf(ap::MessageService::kDisplayK);
  static constexpr uint8_t kKernelVersion = 1;

  // The service's message types (ServiceId 9's block).
  using Messages = messages::display::Messages;
  using enum messages::display::Messages;

  // The payloads are laid out as the debug shell's (which posts them too).
  struct BrightnessRequest {
    uint16_t level = 0;
    bool aod = false;
  };
  struct BrightnessRampDurationRequest {
    uint32_t duration_ms = 0;
  };
  struct DsiReadRequest {
    uint8_t reg = 0;
    pw::span<uint8_t> answer;
  };
  struct DisplayStatus {
    uint8_t display_mode = 0;
    uint8_t panel_mode = 0;
    uint8_t refresh_rate_hz = 0;
    uint16_t nbm_brightness = 0;
    uint16_t aod_brightness = 0;
  };
  struct BrightnessUpdateEvent {
    std::optional<float> nits;
    uint16_t dbv = 0;
    bool aod = false;
    uint64_t time_ns = 0;
  };

  // Who drives the panel.
  enum class ControlState : uint8_t { kMcu = 0, kMcuYielding = 1, kAp = 2 };
  enum class FrameState : uint8_t {
    kIdle = 0,
    kRequested = 1,
    kRendered = 2,
    kRequestedForAp = 3,
    kReadBack = 4,
  };
  enum class TransferState : uint8_t { kIdle = 0, kInTransfer = 1, kWaking = 2, kOff = 3 };

  struct Config {
    hardware::display::DsiDisplay& display;
    bool img_retention_mitigation_supported;
    // Vsyncs that brightness updates wait after the panel went from idle to on.
    uint8_t brightness_hold;
    Framebuffer* framebuffer;
    // Shared with whoever draws into the framebuffer.
    FramebufferLock& framebuffer_lock;
    render::v3::DisplayOffloadOverDataLink& display_control_link;
    DisplayMessageQueue& message_queue;
  };

  // `config` is held by reference; nothing starts before `Setup`.
  DisplayServiceV3(const Config& config, ap::PellakTransport& transport);

  void Setup() override;
  void Teardown() override;
  void Dispatch(const msgframework::Message* message) override;
  // The AP's display kernel channel (on the link's thread; only posts).
  pw::Status DoOnMessage(uint8_t channel, const uint8_t* bytes, uint32_t size) override;
  // What a kernel-channel message asks the service: a message to post
  // itself, or none (command 1). INVALID_ARGUMENT for fewer than 2 bytes,
  // command 5 without exactly 4 bytes and an unknown command; UNIMPLEMENTED
  // for a version other than 1.
  static pw::Result<std::optional<msgframework::Message>> ParseKernelMessage(const uint8_t* bytes,
                                                                             uint32_t size);

  // The driver's host events and notifications (possibly in interrupts).
  void OnDisplayEvent(hardware::ambiq::apollo5::DsiHostEvent event);
  void OnDisplayNotification(hardware::display::DisplayEvent event);

  static msgframework::Message BrightnessMsg(const BrightnessRequest& request);
  static msgframework::Message ModeMsg(hardware::display::DisplayMode mode);
  static msgframework::Message DsiReadMsg(const DsiReadRequest& request);
  static msgframework::Message DsiWriteMsg(uint8_t command, uint8_t parameter);

  const Config& config() const { return config_; }
  ControlState control_state() const { return control_state_; }
  FrameState frame_state() const { return frame_state_; }
  TransferState transfer_state() const { return transfer_state_; }
  uint32_t vsync_divisor() const { return vsync_divisor_; }
  bool vsync_enabled() const { return vsync_enabled_; }
  bool brightness_pending() const { return brightness_pending_; }
  uint32_t frames_sent() const { return frames_sent_.value(); }
  uint32_t short_frames() const { return short_frames_.value(); }

 private:
  // The read-back's buffer: the framebuffer's pixels while the lock is held.
  class ReadBufferCacheState {
   public:
    void Reset();
    // Takes the pixels (`size` bytes) under the lock.
    void Renew(const uint8_t* data, uint32_t size);
    uint32_t AvailableSize() const;
    const uint8_t* AvailableData() const;
    const uint8_t* ConsumeData(uint32_t n);
    bool held() const { return data_ != nullptr; }

   private:
    const uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
    uint32_t offset_ = 0;
    uint32_t total_ = 0;
  };

  void TakeControlFromAp(const msgframework::Message& message);
  pw::Status TakeControl(const DisplayStatus& status);
  void HandBack();
  void YieldControl();
  void FinishUpYieldControl();
  void RegisterRenderer(ServiceId id);
  void UnregisterRenderer(ServiceId id);
  void OnVsync();
  void RenderFrame();
  void OnFrameRendered();
  void OnNoFrame();
  void PostRender();
  void SendFrameIfReady();
  void SendFrame();
  void OnTransferComplete();
  void UpdateVsyncThrottle();
  void UpdateBrightness(const BrightnessRequest& request);
  pw::Status ApplyBrightnessUpdate();
  void UpdateDisplayMode(hardware::display::DisplayMode mode);
  pw::Status ApplyDisplayMode();
  pw::Status ApplyDeferredUpdates();
  pw::Status EnableVsync();
  pw::Status DisableVsync();
  void EnableImgRetentionMitigation(bool flag);
  void DisableImgRetentionMitigation();
  void SwitchCheckerboard(bool on);
  void ReadRegister(const msgframework::Message& message);
  void WriteRegister(uint32_t value);
  void HandleDisplayModeChanged();
  void HandleDisplayBrightnessChanged();
  void SendModeToKernel();
  void SendSyncToKernel();
  // The read-back.
  void StartReadBack();
  pw::Status TriggerApRender();
  void ContinueReadBackAfterRender();
  pw::Status SendFramebufferChunkToAp();
  pw::Status SendReadBufferToAp();
  void ResetApReadBufferState();
  void ReleaseReadBackLock();

  bool transferring() const { return transfer_state_ == TransferState::kInTransfer; }

  const Config& config_;
  ap::PellakTransport& transport_;
  msgframework::Sender sender_{this};
  ControlState control_state_ = ControlState::kAp;
  FrameState frame_state_ = FrameState::kIdle;
  bool vsync_enabled_ = false;
  TransferState transfer_state_ = TransferState::kIdle;
  msgframework::ServiceIdSet render_subscribers_;
  bool brightness_pending_ = false;
  BrightnessRequest requested_brightness_;
  bool mode_deferred_ = false;
  hardware::display::DisplayMode requested_mode_ = hardware::display::DisplayMode::kNone;
  std::optional<chrono::SteadyClock::time_point> last_send_;
  uint8_t brightness_hold_count_ = 0;
  bool send_at_once_ = false;
  bool yield_waits_for_irm_ = false;
  chrono::SteadyTimer yield_timer_;
  std::optional<chrono::SteadyClock::time_point> hand_back_time_;
  bool framebuffer_lent_ = false;
  bool checkerboard_on_ = false;
  uint32_t vsyncs_since_last_frame_ = 0;
  uint32_t vsync_divisor_ = 0;
  uint32_t requested_fps_ = 0;
  uint32_t refresh_rate_hz_ = 60;
  // The read-back: the chunk buffer is part of the service (not allocated
  // per read-back); `chunk_active_` says whether a read-back owns it.
  ReadBufferCacheState cache_;
  lumet::SkRLE::ResumptionContext rle_context_;
  bool chunk_active_ = false;
  uint8_t chunk_[kFramebufferChunkBytes] = {};
  chrono::SteadyTimer read_back_timer_;
  pw::metric::Group metrics_;
  pw::metric::TypedMetric<uint32_t> frames_sent_;
  pw::metric::TypedMetric<uint32_t> short_frames_;
};

}  // namespace vek::mf_services::display::v3
