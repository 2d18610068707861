#pragma once

// The message types that more than one service (or the debug shell, or the
// composition root) knows: each service's block, derived from its id in
// ids.h, defined here once. The owner's header brings its block into its
// own namespace; a service that posts another's type, or dispatches on it,
// uses the owner's name from here. Blocks that only their service uses stay
// in that service's header, derived from its id the same way.

#include "vek/msgframework/ids.h"

namespace vek::msgframework::messages {

// The type an enumerator of a scoped block stands for.
template <typename Block>
constexpr MessageType AsType(Block type) {
  return static_cast<MessageType>(type);
}

// The audio service (ServiceId 3).
namespace audio {
inline constexpr MessageType kStart = MessageTypeOf(kAudioService, 0x01);
inline constexpr MessageType kStartWithNotify = MessageTypeOf(kAudioService, 0x02);
inline constexpr MessageType kStartConditional = MessageTypeOf(kAudioService, 0x03);
inline constexpr MessageType kStartFake = MessageTypeOf(kAudioService, 0x04);
inline constexpr MessageType kStartSawtooth = MessageTypeOf(kAudioService, 0x05);
inline constexpr MessageType kRttApUserStart = MessageTypeOf(kAudioService, 0x06);
inline constexpr MessageType kStop = MessageTypeOf(kAudioService, 0x07);
inline constexpr MessageType kStopConditional = MessageTypeOf(kAudioService, 0x08);
inline constexpr MessageType kStopOther1 = MessageTypeOf(kAudioService, 0x09);
inline constexpr MessageType kStopOther2 = MessageTypeOf(kAudioService, 0x0A);
inline constexpr MessageType kRttApUserStop = MessageTypeOf(kAudioService, 0x0B);
inline constexpr MessageType kSampleRate = MessageTypeOf(kAudioService, 0x0C);
inline constexpr MessageType kGain = MessageTypeOf(kAudioService, 0x0E);
inline constexpr MessageType kDspHotwordConfig = MessageTypeOf(kAudioService, 0x0F);
inline constexpr MessageType kResponse = MessageTypeOf(kAudioService, 0x10);
inline constexpr MessageType kTtbOutput = MessageTypeOf(kAudioService, 0x11);
inline constexpr MessageType kTtwConfig = MessageTypeOf(kAudioService, 0x12);
inline constexpr MessageType kTtwStart = MessageTypeOf(kAudioService, 0x13);
inline constexpr MessageType kRttConfig = MessageTypeOf(kAudioService, 0x14);
inline constexpr MessageType kRttCancel = MessageTypeOf(kAudioService, 0x15);
inline constexpr MessageType kRttCancelDelayed = MessageTypeOf(kAudioService, 0x16);
inline constexpr MessageType kRttTrigger = MessageTypeOf(kAudioService, 0x17);
inline constexpr MessageType kRttTriggerDelayed = MessageTypeOf(kAudioService, 0x18);
inline constexpr MessageType kRttTimeout = MessageTypeOf(kAudioService, 0x19);
inline constexpr MessageType kApWake = MessageTypeOf(kAudioService, 0x1A);
inline constexpr MessageType kTxDmaDone = MessageTypeOf(kAudioService, 0x1B);
inline constexpr MessageType kRxDmaDone = MessageTypeOf(kAudioService, 0x1C);
inline constexpr MessageType kRxSessionMarker = MessageTypeOf(kAudioService, 0x1D);
inline constexpr MessageType kI2sReset = MessageTypeOf(kAudioService, 0x1E);
inline constexpr MessageType kMcuYieldDisplayControl = MessageTypeOf(kAudioService, 0x23);
inline constexpr MessageType kAdspStatusSync = MessageTypeOf(kAudioService, 0x24);
inline constexpr MessageType kSensorClientsReady = MessageTypeOf(kAudioService, 0x25);
}  // namespace audio

// The brightness service (ServiceId 4).
namespace brightness {
inline constexpr MessageType kMcuTakeDisplayControl = MessageTypeOf(kBrightnessService, 0x01);
inline constexpr MessageType kMcuYieldDisplayControl = MessageTypeOf(kBrightnessService, 0x02);
inline constexpr MessageType kOnAutoBrightnessResult = MessageTypeOf(kBrightnessService, 0x03);
inline constexpr MessageType kOnHbmStateChange = MessageTypeOf(kBrightnessService, 0x04);
inline constexpr MessageType kConfigRequest = MessageTypeOf(kBrightnessService, 0x05);
inline constexpr MessageType kHbmConfigRequest = MessageTypeOf(kBrightnessService, 0x06);
inline constexpr MessageType kOnBrightnessChanged = MessageTypeOf(kBrightnessService, 0x07);
inline constexpr MessageType kAutoBrightnessEvent = MessageTypeOf(kBrightnessService, 0x08);
inline constexpr MessageType kTtbEvent = MessageTypeOf(kBrightnessService, 0x09);
inline constexpr MessageType kTtbEventPayload = MessageTypeOf(kBrightnessService, 0x0A);
inline constexpr MessageType kOnTtbOutput = MessageTypeOf(kBrightnessService, 0x0B);
inline constexpr MessageType kCrossFadeTimer = MessageTypeOf(kBrightnessService, 0x0C);
inline constexpr MessageType kPalmDown = MessageTypeOf(kBrightnessService, 0x0D);
inline constexpr MessageType kOnModeChanged = MessageTypeOf(kBrightnessService, 0x0E);
inline constexpr MessageType kSyncToAp = MessageTypeOf(kBrightnessService, 0x0F);
inline constexpr MessageType kSimulateTilt = MessageTypeOf(kBrightnessService, 0x10);
inline constexpr MessageType kSimulateUntilt = MessageTypeOf(kBrightnessService, 0x11);
inline constexpr MessageType kAodEnabled = MessageTypeOf(kBrightnessService, 0x12);
inline constexpr MessageType kDisplayBrightnessConfigFromDOv3 =
    MessageTypeOf(kBrightnessService, 0x13);
inline constexpr MessageType kDisplayGestureConfigFromDOv3 =
    MessageTypeOf(kBrightnessService, 0x14);
inline constexpr MessageType kDisplayRampConfigFromDOv3 = MessageTypeOf(kBrightnessService, 0x15);
inline constexpr MessageType kGssGlanceable = MessageTypeOf(kBrightnessService, 0x16);
inline constexpr MessageType kGssNonGlanceable = MessageTypeOf(kBrightnessService, 0x17);
inline constexpr MessageType kBeginDisplayUpdates = MessageTypeOf(kBrightnessService, 0x19);
inline constexpr MessageType kEndDisplayUpdates = MessageTypeOf(kBrightnessService, 0x1A);
}  // namespace brightness

// The Bluetooth offload service (ServiceId 5).
namespace bt_offload {
inline constexpr MessageType kEnableHwInterface = MessageTypeOf(kBtOffloadService, 0x01);
inline constexpr MessageType kDisableHwInterface = MessageTypeOf(kBtOffloadService, 0x02);
inline constexpr MessageType kMfgTest = MessageTypeOf(kBtOffloadService, 0x03);
inline constexpr MessageType kMfgTestAll = MessageTypeOf(kBtOffloadService, 0x04);
inline constexpr MessageType kLogPinStates = MessageTypeOf(kBtOffloadService, 0x05);
inline constexpr MessageType kTestQualityReport = MessageTypeOf(kBtOffloadService, 0x06);
}  // namespace bt_offload

// The debug log's buffered sender (ServiceId 7): what the debug log
// enqueues, the flush timer's request, the data link's events.
namespace debug_log_sender {
inline constexpr MessageType kEnqueue = MessageTypeOf(kDebugLogSenderService, 0x01);
inline constexpr MessageType kFlush = MessageTypeOf(kDebugLogSenderService, 0x02);
inline constexpr MessageType kDataLinkEvent = MessageTypeOf(kDebugLogSenderService, 0x03);
}  // namespace debug_log_sender

// The display service (ServiceId 9).
namespace display {
enum Messages : MessageType {
  kBrightnessUpdate = MessageTypeOf(kDisplayService, 0x01),
  kBrightnessRead = MessageTypeOf(kDisplayService, 0x02),
  kBrightnessReadReply = MessageTypeOf(kDisplayService, 0x03),
  kBrightnessRampDuration = MessageTypeOf(kDisplayService, 0x04),
  kModeUpdate = MessageTypeOf(kDisplayService, 0x05),
  kSendModeToKernel = MessageTypeOf(kDisplayService, 0x06),
  kDsiRead = MessageTypeOf(kDisplayService, 0x07),
  kDsiReadReply = MessageTypeOf(kDisplayService, 0x08),
  kDsiWrite = MessageTypeOf(kDisplayService, 0x09),
  kRegisterRender = MessageTypeOf(kDisplayService, 0x0A),
  kUnregisterRender = MessageTypeOf(kDisplayService, 0x0B),
  kRenderFrame = MessageTypeOf(kDisplayService, 0x0C),
  kRenderFrameForAp = MessageTypeOf(kDisplayService, 0x0D),
  kFrameRendered = MessageTypeOf(kDisplayService, 0x0E),
  kFrameDrawnByCpu = MessageTypeOf(kDisplayService, 0x0F),
  kNoFrame = MessageTypeOf(kDisplayService, 0x10),
  kCheckerboardOn = MessageTypeOf(kDisplayService, 0x11),
  kCheckerboardOff = MessageTypeOf(kDisplayService, 0x12),
  kCheckerboardConfig = MessageTypeOf(kDisplayService, 0x13),
  kDsiLogging = MessageTypeOf(kDisplayService, 0x14),
  kSendSyncToKernel = MessageTypeOf(kDisplayService, 0x15),
  kTakeControl = MessageTypeOf(kDisplayService, 0x16),
  kYieldControl = MessageTypeOf(kDisplayService, 0x17),
  kFinishYield = MessageTypeOf(kDisplayService, 0x18),
  kClearFrameState = MessageTypeOf(kDisplayService, 0x19),
  kGetFramebuffer = MessageTypeOf(kDisplayService, 0x1A),
  kKernelCommand4 = MessageTypeOf(kDisplayService, 0x1B),
  kGetNextFramebufferChunk = MessageTypeOf(kDisplayService, 0x1C),
  kVsync = MessageTypeOf(kDisplayService, 0x1D),
  kTransferComplete = MessageTypeOf(kDisplayService, 0x1E),
  kFpsThrottle = MessageTypeOf(kDisplayService, 0x1F),
  kReadBackTimeout = MessageTypeOf(kDisplayService, 0x21),
  kFakeAodReset = MessageTypeOf(kDisplayService, 0x22),
  kBeginDisplayUpdates = MessageTypeOf(kDisplayService, 0x23),
  kEndDisplayUpdates = MessageTypeOf(kDisplayService, 0x24),
  kGetIsSurfaceShown = MessageTypeOf(kDisplayService, 0x25),
  kDisplayControlDatagram = MessageTypeOf(kDisplayService, 0x26),
  kEarlyWakeUp = MessageTypeOf(kDisplayService, 0x27),
};
}  // namespace display

// The image-retention block (ServiceId 14), which the display addresses;
// no service of this firmware is routed there.
namespace image_retention {
inline constexpr MessageType kIrmOff = MessageTypeOf(kImageRetentionService, 0x01);
inline constexpr MessageType kIrmOn = MessageTypeOf(kImageRetentionService, 0x02);
inline constexpr MessageType kIrmDisable = MessageTypeOf(kImageRetentionService, 0x03);
}  // namespace image_retention

// The side-button service (ServiceId 26).
namespace rsb {
inline constexpr MessageType kRsbInterrupt = MessageTypeOf(kRsbService, 0x01);
inline constexpr MessageType kRsbI2cError = MessageTypeOf(kRsbService, 0x02);
inline constexpr MessageType kRsbEnableOffloadRequest = MessageTypeOf(kRsbService, 0x03);
inline constexpr MessageType kRsbDisableOffloadRequest = MessageTypeOf(kRsbService, 0x04);
inline constexpr MessageType kRsbEventAckReceived = MessageTypeOf(kRsbService, 0x05);
inline constexpr MessageType kRsbDriverOpenedNotice = MessageTypeOf(kRsbService, 0x06);
inline constexpr MessageType kRsbDriverClosedNotice = MessageTypeOf(kRsbService, 0x07);
inline constexpr MessageType kRsbSetDebounceTimeout = MessageTypeOf(kRsbService, 0x08);
inline constexpr MessageType kRsbDisplaySuspendNotice = MessageTypeOf(kRsbService, 0x09);
inline constexpr MessageType kRsbDisplayResumeNotice = MessageTypeOf(kRsbService, 0x0A);
inline constexpr MessageType kRsbGssStart = MessageTypeOf(kRsbService, 0x0B);
inline constexpr MessageType kRsbGssStop = MessageTypeOf(kRsbService, 0x0C);
inline constexpr MessageType kRsbDisplayModeChanged = MessageTypeOf(kRsbService, 0x0D);
}  // namespace rsb

// The statistics service's buffered sender (ServiceId 31): what the
// statistics service enqueues, the flush timer's request.
namespace stats_sender {
inline constexpr MessageType kEnqueue = MessageTypeOf(kStatsSenderService, 0x01);
inline constexpr MessageType kFlush = MessageTypeOf(kStatsSenderService, 0x02);
}  // namespace stats_sender

// The touch service (ServiceId 34).
namespace touch {
inline constexpr MessageType kTouchInputEvent = MessageTypeOf(kTouchService, 0x01);
inline constexpr MessageType kTouchDisplayModeChanged = MessageTypeOf(kTouchService, 0x02);
inline constexpr MessageType kTouchInterrupt = MessageTypeOf(kTouchService, 0x03);
inline constexpr MessageType kTouchOffloadEnable = MessageTypeOf(kTouchService, 0x04);
inline constexpr MessageType kTouchOffloadDisable = MessageTypeOf(kTouchService, 0x05);
inline constexpr MessageType kTouchRequestControl = MessageTypeOf(kTouchService, 0x06);
inline constexpr MessageType kTouchLockOn = MessageTypeOf(kTouchService, 0x07);
inline constexpr MessageType kTouchLockOff = MessageTypeOf(kTouchService, 0x08);
inline constexpr MessageType kTouchReserved = MessageTypeOf(kTouchService, 0x09);
inline constexpr MessageType kTouchGssClientReady = MessageTypeOf(kTouchService, 0x0A);
}  // namespace touch

// The UI data service (ServiceId 35).
namespace ui_data {
enum class UiDataMessageType : MessageType {
  kSetMsSinceMidnight = MessageTypeOf(kUiDataService, 0x01),     // value: ms since local midnight
  kSetUnixTime = MessageTypeOf(kUiDataService, 0x02),            // payload: uint64_t, ms at boot
  kSensorSample = MessageTypeOf(kUiDataService, 0x03),           // payload: SensorSample
  kOnTiltToBright = MessageTypeOf(kUiDataService, 0x04),         // value: tilt-to-bright output
  kMcuTakeDisplayControl = MessageTypeOf(kUiDataService, 0x05),  // none
  kStartRotationVector = MessageTypeOf(kUiDataService, 0x06),    // value: sampling period (ns)
  kStopRotationVector = MessageTypeOf(kUiDataService, 0x07),     // none
};
}  // namespace ui_data

// The render service (ServiceId 25): its block, and the other services'
// types it dispatches on, valued by their owners' names.
namespace render {
enum class RenderMessageType : MessageType {
  kBeginLowPowerUpdates = MessageTypeOf(kRenderService, 0x01),
  kDisplayTakenOver = MessageTypeOf(kRenderService, 0x02),
  kDisplayHandedBack = MessageTypeOf(kRenderService, 0x03),
  kEndLowPowerUpdates = MessageTypeOf(kRenderService, 0x04),
  kDumpRenderStats = MessageTypeOf(kRenderService, 0x05),
  kReserved1906 = MessageTypeOf(kRenderService, 0x06),  // accepted and ignored
  kReserved1907 = MessageTypeOf(kRenderService, 0x07),  // accepted and ignored
  kResetRenderStats = MessageTypeOf(kRenderService, 0x08),
  kReserved190b = MessageTypeOf(kRenderService, 0x0b),  // accepted and ignored
  kInteractiveBoostEnd = MessageTypeOf(kRenderService, 0x16),
  kSendTelemetry = MessageTypeOf(kRenderService, 0x1a),
  kDataLinkMessage = MessageTypeOf(kRenderService, 0x1c),
  kOpenDataLink = MessageTypeOf(kRenderService, 0x1e),
  kDataLinkConnected = MessageTypeOf(kRenderService, 0x1f),
  kSetFpsThrottle = MessageTypeOf(kRenderService, 0x18),  // value: frames per second, 0 for none
  kAudioState = MessageTypeOf(kRenderService, 0x20),      // value: 1 listening, 0 not
  kAodEnabled = brightness::kAodEnabled,                  // value: bool
  // From the UI data service: 0 brightened, 1 or 2 dims.
  kOnTiltToBright = static_cast<MessageType>(ui_data::UiDataMessageType::kOnTiltToBright),
  kRenderFrame = display::kRenderFrame,  // payload Framebuffer*
  // The AP's framebuffer read-back: always answered with kFrameRendered.
  kRenderFrameForAp = display::kRenderFrameForAp,  // payload Framebuffer*
};
}  // namespace render

}  // namespace vek::msgframework::messages

// The services name the blocks as `messages::<service>`.
namespace vek::mf_services {
namespace messages = ::vek::msgframework::messages;
}  // namespace vek::mf_services
