/*
 * Sends echoes to a test server on the MCU over VUD and, when the allowed attempts are used up,
 * gathers what status it can, reports the failure and ends the process. Run prepares the attempt
 * count and timer through Init, then loops over CheckMcu, which leaves connecting and echoing to
 * CheckVudTestServer. The parts meet in connected_: InitVudTestServer sets it after its last step
 * succeeds, the connection listener clears it on a loss, and the next attempt then reconnects
 * before it sends.
 */
#include "mcu_supervisord/watchdog/mcu_watchdog.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "android-base/properties.h"
#include "mcu_supervisord/base/log.h"
#include "mcu_supervisord/base/process_utils.h"
#include "mcu_supervisord/sync/vud_reg_set.h"
#include "pathroot/pathroot.h"
#include "pw_chrono_stl/time_source.h"

namespace mcu_supervisord {
namespace {

using namespace std::chrono_literals;

constexpr int kCheckPeriodMs = 10000;
constexpr int kReconnectWaitSeconds = 30;
constexpr int kAnswerWaitSeconds = 10;
constexpr auto kStatusCollectionLimit = 10s;

// Asks the MCU for its statistics and its trace buffer and waits until the
// trace buffer's file has come (through the debug-log receiver).
void CollectStatus(const std::function<bool(const std::string&)>& console) {
  console("PrintStatVars");
  pw::chrono::stl::SleepFor(1250ms);
  const std::string file = vek::pathroot::Resolve(kTraceBufferFile);
  // An old trace file would pass the size test below at once, so it has to go before the new one
  // is requested.
  std::remove(file.c_str());
  console("TraceBufferRaw");
  while (true) {
    struct stat info {};
    // A file that exists but is still empty does not count as arrived. The loop has no limit of
    // its own; CheckMcu gives up on it after kStatusCollectionLimit.
    if (stat(file.c_str(), &info) == 0 && info.st_size > 0) return;
    pw::chrono::stl::SleepFor(500ms);
  }
}

}  // namespace

void handleVudConnectionEvent(McuWatchdog* watchdog, const vud::VudConnectionEvent& event) {
  watchdog->OnConnectionEvent(event);
}

McuWatchdog::McuWatchdog(Hooks hooks) : hooks_(std::move(hooks)) {
  if (!hooks_.console) hooks_.console = SendSablenRpc;
  if (!hooks_.exit) hooks_.exit = [](int status) { ExitProcess(status); };
}

McuWatchdog::~McuWatchdog() {
  // The listener holds a raw pointer to this object, so it is taken off the client before the
  // object goes.
  if (client_ != nullptr && listener_id_ >= 0) client_->RemoveConnectionListener(listener_id_);
}

void McuWatchdog::OnConnectionEvent(const vud::VudConnectionEvent& event) {
  if (event.connection_lost) connected_ = false;
}

void McuWatchdog::Run() {
  if (!android::base::GetBoolProperty(kWatchdogEnabledProperty, true)) {
    SUP_LOG(INFO, "MCU_WATCHDOG: Disabled");
    return;
  }
  Init();
  while (true) {
    period_timer_.PollAndClearTimer(kCheckPeriodMs);
    CheckMcu();
  }
}

void McuWatchdog::Init() {
  int64_t timeout =
      android::base::GetIntProperty(kWatchdogTimeoutProperty, kDefaultWatchdogTimeoutSeconds);
  // Values outside 1 to INT32_MAX fall back to the default. Without this, 0 or -3 would give zero
  // attempts, and the check would pass without sending an echo.
  if (timeout < 1 || timeout > INT32_MAX) timeout = kDefaultWatchdogTimeoutSeconds;
  // One attempt per 10 seconds, rounded up: 11 gives (11 + 9) / 10 = 2 attempts and 75 gives 8.
  attempt_count_ = static_cast<uint32_t>((timeout + 9) / 10);
  period_timer_.StartTimer({300, 0}, true);
}

void McuWatchdog::Wait(int seconds) {
  TimerFd timer;
  timer.StartTimer({seconds, 0}, false);
  timer.PollAndClearTimer(-1);
}

void McuWatchdog::CreateEchoRequest(vud::VudEchoRequest* request) {
  static constexpr char kData[] = "Watchdog";
  request->data.assign(kData, kData + 8);
}

int32_t McuWatchdog::InitVudTestServer() {
  // Reconnecting replaces client_, so the old listener is removed first, while the client it
  // belongs to is still at hand.
  if (client_ != nullptr && listener_id_ >= 0) {
    client_->RemoveConnectionListener(listener_id_);
    listener_id_ = -1;
  }
  if (!VudInit()) {
    SUP_LOG(ERROR, "MCU_WATCHDOG: Failed to initialize VUD");
    return 2;
  }
  vud::VudErr err = vud::kErrNone;
  client_ = vud::VudTransportClient::Create(vud::kVudDefaultNode, &err);
  if (client_ == nullptr) {
    SUP_LOG(ERROR, "MCU_WATCHDOG: Failed to create VUD transport client (%d)", err);
    return err;
  }
  if ((err = client_->Connect()) != vud::kErrNone) {
    SUP_LOG(ERROR, "MCU_WATCHDOG: Failed to connect to VUD (%d)", err);
    return err;
  }
  if ((err = vud::VudClientGetServer(*client_, vud::kVudTestServerUuid, &test_server_)) !=
      vud::kErrNone) {
    SUP_LOG(ERROR, "MCU_WATCHDOG: Failed to get test server (%d)", err);
    return err;
  }
  err = client_->AddConnectionListener(
      [this](const vud::VudConnectionEvent& event) { handleVudConnectionEvent(this, event); },
      &listener_id_);
  if (err != vud::kErrNone) {
    SUP_LOG(ERROR, "MCU_WATCHDOG: Failed to setup connection listener (%d)", err);
    return err;
  }
  // Set last, so that a failure in an earlier step leaves it false and CheckVudTestServer counts
  // the attempt as failed.
  connected_ = true;
  SUP_LOG(INFO, "MCU_WATCHDOG: Enabled");
  return 0;
}

int32_t McuWatchdog::CheckVudTestServer() {
  if (attempt_count_ == 0) return 0;
  int32_t error = 0;
  for (uint32_t i = 0; i < attempt_count_; ++i) {
    if (!connected_) {
      Wait(kReconnectWaitSeconds);
      SUP_LOG(INFO, "MCU_WATCHDOG: Attempting to Start MCU Watchdog");
      error = InitVudTestServer();
      // A failed connection uses up this attempt and keeps its error for the return value; a
      // successful one goes on to the echo in the same round.
      if (!connected_) continue;
    }
    vud::VudEchoRequest request;
    CreateEchoRequest(&request);
    vud::VudReqSyncCallback callback;
    const vud::VudErr sent = client_->SendRequest(test_server_, request, callback);
    if (sent != vud::kErrNone) {
      SUP_LOG(ERROR, "MCU_WATCHDOG: Failed to send test echo request (%d)", sent);
      error = sent;
    } else {
      callback.Wait(std::chrono::seconds(kAnswerWaitSeconds));
      error = callback.err();
      if (error == 0) return 0;
      SUP_LOG(ERROR, "MCU_WATCHDOG: Test echo request error %d", error);
    }
    // A timeout has already spent its 10 seconds in callback.Wait. Other errors can come at once,
    // so a pause spaces them out, except after the last attempt, where nothing follows.
    if (error != vud::kErrTimeout && i + 1 < attempt_count_) Wait(kAnswerWaitSeconds);
  }
  return error;
}

void McuWatchdog::CheckMcu() {
  const int32_t error = CheckVudTestServer();
  if (error == 0) return;
  // Read once, because the listener may clear connected_ meanwhile and the log, the seconds and
  // the crash report have to agree.
  const bool connected = connected_;
  // A nominal span, not a measured one: 8 attempts give 80 seconds when connected and 240 when
  // not.
  const uint32_t seconds = attempt_count_ * (connected ? 10 : 30);
  if (connected) {
    SUP_LOG(ERROR, "MCU_WATCHDOG: MCU nonresponsive for %u seconds", seconds);
  } else {
    SUP_LOG(ERROR, "MCU_WATCHDOG : failed to init vud test server for %u seconds", seconds);
  }
  SUP_LOG(INFO,
          "MCU_WATCHDOG: If you want to disable this feature, then run the following command: adb "
          "shell setprop %s 0",
          kWatchdogEnabledProperty);
  SUP_LOG(INFO,
          "MCU_WATCHDOG: If you want to extend the default timeout value, then run the following "
          "command: adb shell setprop %s [desired_timeout_secs]",
          kWatchdogTimeoutProperty);
  // The collection may never end; the process ends with it still running.
  struct Collection {
    std::mutex mutex;
    pw::chrono::stl::ConditionVariable cv;
    bool done = false;
  };
  // Shared ownership keeps the mutex and the flag alive for the detached thread once this function
  // stops waiting; the console hook is copied for the same reason.
  auto collection = std::make_shared<Collection>();
  std::thread([console = hooks_.console, collection] {
    CollectStatus(console);
    std::lock_guard lock(collection->mutex);
    collection->done = true;
    collection->cv.notify_all();
  }).detach();
  {
    std::unique_lock lock(collection->mutex);
    if (!collection->cv.wait_for(lock, kStatusCollectionLimit,
                                 [&collection] { return collection->done; })) {
      SUP_LOG(ERROR, "Timed out trying to retrieve MCU status");
    }
  }
  if (hooks_.report_crash) hooks_.report_crash(seconds, connected, error);
  if (client_ != nullptr) {
    client_->Disconnect();
    client_.reset();
  }
  hooks_.exit(0);
}

}  // namespace mcu_supervisord
