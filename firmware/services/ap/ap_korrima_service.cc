// Runs the link to the application processor on two threads. The main one brings up the signals,
// the MAC, the proxy and the LLC, then handles MAC events until told to stop; the proxy one
// handles the LLC's notifications. Two semaphores order their start, and two atomic flags, each
// paired with a wake-up, end them. Callbacks from the LLC and the MAC feed the logs and the
// optional statistics, and the idle callback holds a wake lock while the link is busy.
#define PW_LOG_MODULE_NAME "KRM"

#include "vek/mf_services/ap/ap_korrima_service.h"

#include "hardware/cpu/core_wake_lock.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "pw_thread/thread.h"

namespace vek::mf_services::ap {
namespace {

// Held while the link is busy, so the MCU stays out of deep sleep.
hardware::cpu::CoreWakeLock& KorrimaWakeLock() {
  // Created on first use and shared by the whole process, not owned by one service.
  static hardware::cpu::CoreWakeLock lock("korrima");
  return lock;
}

}  // namespace

// The MAC client and the adapter are given llc_ here, although it is initialised only later, in
// Run. The configuration also keeps the addresses of this object and its mutexes, so the service
// must stay where it was constructed.
ApKorrimaService::ApKorrimaService(hardware::ap::ApPowerMonitor* monitor, bool enable_time_stats,
                                   krm_llc_IntegrityFunction integrity, Frames frames,
                                   KorrimaLlcStats* llc_stats, KorrimaMacStats* mac_stats,
                                   pw::span<KorrimaChannelStats> channel_stats,
                                   krm::platform::vek::SignalOut& signal_out,
                                   krm::platform::vek::SignalIn& signal_in,
                                   krm_Transport& transport, pw::metric::Group& pellak_group)
    : llc_stats_(llc_stats),
      mac_stats_(mac_stats),
      channel_stats_(channel_stats),
      signal_out_(signal_out),
      signal_in_(signal_in),
      mac_client_(krm::llc::MacClient(llc_)),
      mac_(transport, signal_out.signal(), signal_in.signal(), mac_client_, &MacCallback, this,
           timer_.timer(), kMacTimeoutTicks, kMacTimeoutTicks, kMacTimeoutTicks),
      adapter_(krm::llc::Interface(llc_), monitor, channel_stats, pellak_group) {
  config_.client_callback = &LlcClientCallback;
  config_.client_context = this;
  config_.integrity = integrity;
  config_.channel_mutex = &channel_mutex_;
  config_.callback_mutex = &callback_mutex_;
  config_.tx_frames[0] = frames.tx[0];
  config_.tx_frames[1] = frames.tx[1];
  config_.rx_buffer = frames.rx;
  config_.callback_nodes = krm_llc_LinkCallbackNodes(callback_nodes_, kNumberChannels);
  config_.empty_frames_between_inits = kEmptyFramesBetweenInits;
  SetTimeStatsEnabled(enable_time_stats);
}

void ApKorrimaService::SetTimeStatsEnabled(bool enabled) {
  // The LLC and MAC statistics are optional and may be null; an empty channel span simply skips
  // the loop.
  if (llc_stats_ != nullptr) llc_stats_->SetEnabled(enabled);
  if (mac_stats_ != nullptr) mac_stats_->SetEnabled(enabled);
  for (KorrimaChannelStats& stats : channel_stats_) stats.SetEnabled(enabled);
}

void ApKorrimaService::Start(const pw::thread::Options& main_options,
                             const pw::thread::Options& proxy_options) {
  // started_ is not cleared by Stop, so a stopped service cannot be started again.
  PW_CHECK(!started_, "The link service starts once");
  started_ = true;
  main_thread_ = pw::thread::Thread(main_options, [this] { Run(); });
  proxy_thread_ = pw::thread::Thread(proxy_options, [this] { RunProxy(); });
}

ApKorrimaService::~ApKorrimaService() {
  if (main_thread_.joinable()) main_thread_.detach();
  if (proxy_thread_.joinable()) proxy_thread_.detach();
}

// A task that has acknowledged a stop still runs the end of its entry on
// its context: joining waits until it is done with it.
void ApKorrimaService::Stop() {
  // Does nothing before Start, or on a second call, since a joined thread is no longer joinable.
  if (!started_ || !main_thread_.joinable()) return;
  // The flag is set before the wake-up; the other way round, the loop could wake, see no stop and
  // go back to waiting.
  stop_.store(true);
  mac_.Wake();
  main_thread_.join();
  // The proxy is stopped only after the main thread has ended, so it still serves notifications
  // while the last events are handled. The release wakes it to see the flag.
  proxy_stop_.store(true);
  proxy_.notification().release();
  proxy_thread_.join();
}

void ApKorrimaService::Run() {
  PW_LOG_INFO("In AP Korrima Task.");
  signal_out_.Enable();
  signal_in_.Enable();
  mac_.Enable();
  proxy_.Enable(llc_);
  // The MAC and the proxy are enabled first because the LLC is initialised with their interfaces.
  krm_llc_Llc_Init(&llc_, &config_, mac_.pm_interface(), proxy_.interface(), mac_.mac_interface());
  krm_llc_Llc_Pm_SetIdleCallback(&llc_, &PmIdleCallback, this);

  // The proxy thread holds back until this release, so it starts processing only once the LLC is
  // initialised. The acquire then keeps the adapter from being set up before the proxy thread is
  // running.
  start_proxy_.release();
  proxy_ready_.acquire();

  adapter_.Init();

  // A stop ends the loop once the pending events have been handled.
  while (!stop_.load()) {
    // Blocks when there is nothing to do, and stop_ is read only between rounds, which is why Stop
    // has to wake the MAC.
    krm_mac_Responder_ProcessAllEventsAndWaitForNextEvent(mac_.record());
  }
}

void ApKorrimaService::RunProxy() {
  PW_LOG_INFO("AP Korrima Proxy Task Started");
  start_proxy_.acquire();
  proxy_ready_.release();
  while (!proxy_stop_.load()) {
    krm_llc_Llc_Proxy_ProcessAllNotificationsAndWaitForNextEvent(&proxy_);
  }
}

bool ApKorrimaService::LlcClientCallback(void* client_handle, krm_llc_ClientEvent event) {
  PW_CHECK(client_handle != nullptr);
  auto* self = static_cast<ApKorrimaService*>(client_handle);
  // Counted ahead of the switch, so events that are not logged still reach the statistics.
  if (self->llc_stats_ != nullptr) self->llc_stats_->UpdateStats(event);
  switch (event) {
    case krm_llc_Event_InitSent:
      PW_LOG_DEBUG("LLC_APPLICATION_CALLBACK_EVENT_INIT_SENT");
      break;
    case krm_llc_Event_InitReceived:
      PW_LOG_DEBUG("LLC_APPLICATION_CALLBACK_EVENT_INIT_RECEIVED");
      break;
    case krm_llc_Event_InvalidFrameReceived:
      PW_LOG_WARN("KRM_LLC_APPLICATION_CALLBACK_EVENT_INVALID_FRAME_RECEIVED");
      break;
    case krm_llc_Event_InvalidVersion:
      PW_LOG_DEBUG("KRM_LLC_APPLICATION_CALLBACK_EVENT_INVALID_VERSION");
      break;
    case krm_llc_Event_NackReceived:
      PW_LOG_INFO("KRM_LLC_APPLICATION_CALLBACK_EVENT_NACK_RECEIVED");
      break;
    default:
      break;
  }
  return true;
}

void ApKorrimaService::MacCallback(void* context, krm_mac_Responder_CallbackOpcode opcode,
                                   krm_mac_Responder_State state, unsigned flags) {
  // Logging does not need the context, so errors are logged even when it is null; only the
  // statistics are skipped then.
  switch (opcode) {
    case krm_mac_Opcode_TransferError:
      PW_LOG_ERROR("Transfer error!: state: %d, flags: %u", static_cast<int>(state), flags);
      break;
    case krm_mac_Opcode_InvalidState:
      PW_LOG_ERROR("Invalid state!: state: %d, flags: %u", static_cast<int>(state), flags);
      break;
    case krm_mac_Opcode_TimerExpired:
      PW_LOG_WARN("Timer expired!: state: %d, flags: %u", static_cast<int>(state), flags);
      break;
    default:
      break;
  }
  auto* self = static_cast<ApKorrimaService*>(context);
  if (self != nullptr && self->mac_stats_ != nullptr) self->mac_stats_->UpdateStats(opcode);
}

void ApKorrimaService::PmIdleCallback(void* context, uint8_t idle_state) {
  // A null context leaves the lock as it is. Otherwise the context is unused, because the lock
  // does not belong to a service.
  if (context == nullptr) return;
  // The LLC reports 1 when idle and 2 when busy; the lock is held while the
  // link is busy.
  if (idle_state == krm_mac_kBusy) {
    KorrimaWakeLock().lock();
  } else {
    KorrimaWakeLock().unlock();
  }
}

}  // namespace vek::mf_services::ap
