#pragma once

// copro_fw_updated's daemon: boots the co-processor through the
// remote-processor loader and the control device, updates its firmware when
// it does not match the installed image set, pushes the misc data to a
// variant without flash and connects its dump client, follows its power
// events, and serves the reset property once a second.
//
// Threads: the main thread (boot, then the reset loop), the power-event
// listener, and the channels' reader threads, on which the updater's reports
// (DFUCallback) run. One mutex guards the daemon's fields (no-flash flag,
// boot mode, version record); it is never held while the daemon calls the
// control device, the updater or the dump client.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "copro_fw_update/tolvek_com.h"
#include "copro_fw_update/tolvek_fw_updater.h"
#include "copro_fw_update/tolvek_rma.h"

inline constexpr char kTolvekPresenceProperty[] = "ro.vendor.ov_aon_presence";
inline constexpr char kTolvekResetProperty[] = "vendor.tolvek_reset";
inline constexpr char kTolvekMiscUpdateProperty[] = "vendor.ov_aon.misc_update";
inline constexpr char kTolvekRamdumpsProperty[] = "persist.vendor.ssr.enable_ramdumps";
inline constexpr char kRemoteprocDir[] = "/sys/class/remoteproc/";
inline constexpr char kTolvekLoaderName[] = "soc:ostr,rproc-tolvek";
inline constexpr char kTwmExitFile[] = "/sys/class/pmic-lpm/pmic_twm_exit";

class TolvekDaemon;

// The power-event listener: a detached thread on the power-event socket.
// The thread is joined when the handler goes (the daemon keeps its handler
// for the life of the process).
class SSRHandler {
 public:
  explicit SSRHandler(TolvekDaemon* daemon);
  ~SSRHandler();
  SSRHandler(const SSRHandler&) = delete;
  SSRHandler& operator=(const SSRHandler&) = delete;
  int last_event() const { return last_event_.load(); }
  // Kernel messages that carried a TOLVEK_EVENT (for logs and tests).
  int events_handled() const { return events_handled_.load(); }
  void tolvekSSREventListener();

 private:
  TolvekDaemon* daemon_;
  std::atomic<int> socket_{-1};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::atomic<int> last_event_{0};
  std::atomic<int> events_handled_{0};
};

// The daemon's receiver of the updater's reports.
class DFUCallback : public tolvek_fw_updater::Callback {
 public:
  DFUCallback(TolvekComHandler* com, TolvekDaemon* daemon) : com_(com), daemon_(daemon) {}
  void handleDFUResponse(const std::string& text, tolvek_fw_updater::Status status) override;
  void handleSHMResponse(const std::string& text, tolvek_fw_updater::Status status) override;
  void onDFUStateRecived(DFUState state) override;

 private:
  TolvekComHandler* com_;
  TolvekDaemon* daemon_;
};

class TolvekDaemon {
 public:
  TolvekDaemon();
  ~TolvekDaemon();
  TolvekDaemon(const TolvekDaemon&) = delete;
  TolvekDaemon& operator=(const TolvekDaemon&) = delete;

  // Never returns unless Stop() was called (tests).
  void startTolvekDaemon();
  void Stop() { stop_ = true; }
  // One pass of the reset loop: a reset when the property asks for it.
  void ServeResetProperty();

  int getTolvekPILDevice();
  int initTolvek();
  bool isTWMexit();
  void registerTolvekSSREvent();
  int startTolvekPIL();
  int platformSubtypeCheck();
  int getTolvekPILStatus();
  void handleBootComplete(int mode);
  void handleHostMode();
  void handleFlashMode();
  int defaultHandler();
  void changeBootmode(int mode);
  // Loads the image set and, when it is whole, erases and updates; an image
  // set that is not is refused before anything is erased, and the
  // co-processor goes back to its flash firmware.
  void startFirmwareUpdate();
  // After the session end, with the co-processor booted from its flash
  // again: the update is finished only when it runs the version the image
  // set names; otherwise it failed, and the next start tries again.
  void verifyFirmwareUpdate();
  // An update that ended before its session end (a cancel, a channel that
  // cannot be opened): back to the flash firmware. Nothing when no update
  // is under way.
  void abandonFirmwareUpdate(const std::string& why);
  void startMiscDataFirmwareUpdate();
  void handleNoFlashPsram();
  void on_aon_up();
  void on_aon_down();

  std::string pil_state_path() const;
  SSRHandler* ssr_handler() { return ssr_.get(); }
  tolvek_fw_updater& updater() { return *updater_; }
  tolvek_rma& rma() { return *rma_; }

 private:
  bool NoFlashRecord() const;
  // Back to the flash firmware after an update that did not take, unless
  // that firmware is what failed to boot.
  void ReturnToFlash();

  mutable std::mutex mutex_;
  uint8_t no_flash_ = 0;
  std::string pil_state_path_;
  TolvekComHandler* com_;
  std::unique_ptr<tolvek_fw_updater> updater_;
  std::unique_ptr<SSRHandler> ssr_;
  std::unique_ptr<tolvek_rma> rma_;
  std::unique_ptr<wear_firmware_info_t> version_;
  std::atomic<bool> stop_{false};
  // An update was sent and has not yet ended.
  std::atomic<bool> updating_{false};
  // Cleared when the co-processor did not boot from its flash (the fallback
  // to the host's firmware).
  std::atomic<bool> flash_boots_{true};
};
