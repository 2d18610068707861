#pragma once

// The MCU's end of the link to the application processor, assembled and
// run: the Korrima MAC responder, the logical-link layer and its callback
// proxy, the channel adapter on top, and the statistics of every layer.
//
// Two threads: the main task runs the MAC responder's event loop (and the
// MAC callbacks); the proxy task runs the LLC's notifications, so every
// channel callback of the adapter runs there.

#include <atomic>
#include <cstdint>

#include "krm/llc/llc.h"
#include "krm/mac/responder.h"
#include "krm/platform/vek.h"
#include "pw_span/span.h"
#include "pw_sync/mutex.h"
#include "pw_sync/thread_notification.h"
#include "pw_thread/options.h"
#include "pw_thread/thread.h"
#include "vek/hardware/ap/ap_power_monitor.h"
#include "vek/mf_services/ap/link_stats.h"
#include "vek/mf_services/ap/pellak_adapter.h"

namespace vek::mf_services::ap {

class ApKorrimaService {
 public:
  static constexpr size_t kRxFrameBytes = 1056;
  static constexpr int64_t kMacTimeoutTicks = 16384;  // 0.5 s
  static constexpr uint32_t kEmptyFramesBetweenInits = 10;

  struct Frames {
    uint8_t* rx;  // kRxFrameBytes, 4-byte aligned
    krm_llc_Frame* tx[2];
  };

  // `monitor` may be null (no AP wake-up attribution); the statistics
  // objects may be null, except the channel statistics span, which may be
  // empty. `enable_time_stats` is the setting's value at start; later
  // changes arrive through SetTimeStatsEnabled.
  ApKorrimaService(hardware::ap::ApPowerMonitor* monitor, bool enable_time_stats,
                   krm_llc_IntegrityFunction integrity, Frames frames, KorrimaLlcStats* llc_stats,
                   KorrimaMacStats* mac_stats, pw::span<KorrimaChannelStats> channel_stats,
                   krm::platform::vek::SignalOut& signal_out,
                   krm::platform::vek::SignalIn& signal_in, krm_Transport& transport,
                   pw::metric::Group& pellak_group = GetPellakMetricGroup());
  // A service never stopped lets its tasks run on.
  ~ApKorrimaService();
  ApKorrimaService(const ApKorrimaService&) = delete;
  ApKorrimaService& operator=(const ApKorrimaService&) = delete;

  // Starts the main task ("korrima_main_task") and the proxy task
  // ("korrima_proxy"). Called once.
  void Start(const pw::thread::Options& main_options, const pw::thread::Options& proxy_options);
  // Asks both tasks to stop and waits until they have ended (joined): once
  // it returns neither touches the service nor its thread contexts again.
  void Stop();

  // The setting "KorrimaEnableTimeStats": timings are taken while it is
  // true. May be called from any thread.
  void SetTimeStatsEnabled(bool enabled);

  PellakTransport& transport() { return adapter_; }
  PellakAdapter& adapter() { return adapter_; }
  krm::mac::Responder& mac() { return mac_; }

  // The callbacks given to the layers.
  static bool LlcClientCallback(void* client_handle, krm_llc_ClientEvent event);
  static void MacCallback(void* context, krm_mac_Responder_CallbackOpcode opcode,
                          krm_mac_Responder_State state, unsigned flags);
  static void PmIdleCallback(void* context, uint8_t idle_state);

 private:
  void Run();
  void RunProxy();

  KorrimaLlcStats* llc_stats_;
  KorrimaMacStats* mac_stats_;
  pw::span<KorrimaChannelStats> channel_stats_;
  krm::platform::vek::SignalOut& signal_out_;
  krm::platform::vek::SignalIn& signal_in_;

  krm::platform::vek::Timer timer_;
  pw::sync::Mutex channel_mutex_;
  pw::sync::Mutex callback_mutex_;
  krm_llc_CallbackNode callback_nodes_[kNumberChannels];
  krm_llc_Config config_;
  krm_llc_Llc llc_{};
  krm_mac_Client mac_client_;
  krm::mac::Responder mac_;
  krm::llc::Proxy proxy_;

  pw::sync::ThreadNotification start_proxy_;
  pw::sync::ThreadNotification proxy_ready_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> proxy_stop_{false};
  bool started_ = false;
  pw::thread::Thread main_thread_;
  pw::thread::Thread proxy_thread_;

  PellakAdapter adapter_;
};

}  // namespace vek::mf_services::ap
