// Turns the properties of one registry node into the state of a set of sensor loggers and of the
// recording session they share. Init collects a callback from each logger, and a later change on
// the node travels through the trampoline and the handler to ServiceRegistryCallbacks. That method
// compares the enabled property with session_active_ to open or close the session, then hands the
// loggers a config worked out from the property that bears their name. Init takes the same route
// itself when logging is already enabled.
#define PW_LOG_MODULE_NAME "RdlLogManager"

#include "vek/sensors/logging/logging_manager.h"

#include <cstring>

#include "boot/build_info.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vek/sensors/prop_loader.h"
#include "vud/vud_string.h"
#include "vud/vud_time.h"
#include "vud/vud_vector.h"

namespace vek::sensors::logging {

// Stops at the first logger that returns an error, so those after it in loggers_ are not
// initialized. A null worker trips the check instead of returning an error.
vud::VudErr LoggingManager::Init(refcount::reffed_ptr<vud::VudWorker> worker) {
  PW_CHECK(worker, "Worker cannot be null");
  worker_ = worker;
  vud::VudRegistryMgr::RegisterEventListener(
      &listener_, kNodePath, vud::kVudRegistryMaskPropModified,
      &LoggingManager::RegistryEventTrampoline, this, worker_.get());
  PW_LOG_INFO("Initializing %zu SensorLoggers", loggers_.size());
  // Tested before any logger is initialized. Since the loop adds one entry per logger starting
  // from zero, SetRegListener cannot run out of room once this has passed.
  if (loggers_.size() > callbacks_.size()) {
    PW_LOG_ERROR("err %d: Failed to reserve callback list", static_cast<int>(vud::kErrNoMem));
    return vud::kErrNoMem;
  }
  callback_count_ = 0;
  for (SensorLogger* logger : loggers_) {
    vud::VudErr err = logger->Init(worker_.get());
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to init '%s' logger", static_cast<int>(err), logger->name());
      return err;
    }
    err = SetRegListener(*logger);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to register '%s' logger", static_cast<int>(err), logger->name());
      return err;
    }
    err = logger->UpdateClients();
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to update '%s' logger", static_cast<int>(err), logger->name());
      return err;
    }
  }
  // Comes before RunEnabledLoggers because a session start there resets the stream.
  stream_.Flush();
  return RunEnabledLoggers();
}

void LoggingManager::Deinit() {
  PW_LOG_INFO("Deinitializing SensorLoggers");
  for (SensorLogger* logger : loggers_) logger->Deinit();
  for (size_t i = 0; i < callback_count_; ++i) callbacks_[i] = Entry{};
  callback_count_ = 0;
  listener_ = nullptr;
}

// Entries keep the order of loggers_, which sets the order of the callbacks and of the strings in
// the config event. Names may repeat: loggers with the same name each get an entry and follow the
// same property.
vud::VudErr LoggingManager::SetRegListener(SensorLogger& logger) {
  PW_LOG_DEBUG("Set registry callback for '%s'", logger.name());
  if (callback_count_ >= callbacks_.size()) return vud::kErrNoSpace;
  callbacks_[callback_count_++] = Entry{logger.name(), logger.GetRegCallback()};
  return vud::kErrNone;
}

// Covers a node that was enabled before the listener existed, for which no change may ever arrive.
// A missing node or enabled property makes Init fail, while a value of 0 is a success that starts
// nothing.
vud::VudErr LoggingManager::RunEnabledLoggers() {
  refcount::reffed_ptr<vud::VudRegistryNode> node;
  vud::VudErr err = vud::VudRegistryMgr::FindNodeByPath(kNodePath, &node);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: logging node is not found", static_cast<int>(err));
    return err;
  }
  unsigned int enabled = 0;
  err = node->GetPropValue("enabled", &enabled);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to get %s", static_cast<int>(err), "enabled");
    return err;
  }
  if (enabled != 0) {
    PW_LOG_INFO("Automatically activating the enabled loggers");
    ServiceRegistryCallbacks(node.get());
  }
  return vud::kErrNone;
}

void LoggingManager::RegistryEventTrampoline(void* context, vud::VudRegistryEvent* event) {
  // The context is the this pointer that Init passed at registration, so the manager must stay
  // alive while events can arrive.
  static_cast<LoggingManager*>(context)->RegistryEventHandler(event);
}

void LoggingManager::RegistryEventHandler(vud::VudRegistryEvent* event) {
  if (event == nullptr || event->subtype() != vud::kVudRegistryPropModified) return;
  // The whole path must match, so a change on a child node is dropped.
  if (std::strcmp(event->path(), kNodePath) != 0) return;
  ServiceRegistryCallbacks(event->node());
}

// Works from the current values, not from what changed, so a pass with logging enabled calls back
// unchanged loggers too.
void LoggingManager::ServiceRegistryCallbacks(vud::VudRegistryNode* node) {
  const uint64_t now = vud::VudGetCurrentTimeNs();
  vud::VudVector<vud::VudString> strings;
  unsigned int enabled = 0;
  if (node->GetPropValue("enabled", &enabled) != vud::kErrNone) {
    PW_LOG_ERROR("Unable to read property '%s'", "enabled");
    return;
  }
  bool treat_as_periods = false;
  if (LoadOptionalEnumProp<bool>(node, "treat_as_periods", treat_as_periods, true) !=
      vud::kErrNone) {
    PW_LOG_ERROR("Error reading optional property '%s'", "treat_as_periods");
    treat_as_periods = false;
  }
  bool disabling = false;
  if (!session_active_ && enabled != 0) {
    HandleGlobalEnable(now);
  } else if (session_active_ && enabled == 0) {
    HandleGlobalDisable(now);
    disabling = true;
  }
  for (size_t i = 0; i < callback_count_; ++i) {
    Entry& entry = callbacks_[i];
    unsigned int value = 0;
    // On the pass that ends a session no property is read: value stays 0, and the off config goes
    // out even to a logger whose own property is still set.
    if (!disabling) {
      if (enabled == 0) continue;
      if (node->GetPropValue(entry.name, &value) != vud::kErrNone) {
        PW_LOG_ERROR("Unable to read property '%s'", entry.name);
        // An unreadable property counts as off and still appears in the event, as the name
        // followed by 0.
        value = 0;
      }
      vud::VudString text;
      if (text.appendf("%s:%u", entry.name, value) == vud::kErrNone) {
        strings.push_back(std::move(text));
      }
    }
    rdl::Logger::LoggingConfig config;
    const char* label = "off";
    if (value == 0) {
      config = {0, 0};
    } else if (treat_as_periods) {
      // The value is already in microseconds, so 5000 means 5 ms, and 1 means 1 us here, not the
      // default.
      config = {2, value};
      label = "on(custom)";
    } else if (value == 1) {
      config = {1, 0};
      label = "on(default)";
    } else {
      // A rate per second becomes whole microseconds, rounded down: 50 gives 20000 and 3 gives
      // 333333.
      config = {2, 1000000u / value};
      label = "on(custom)";
    }
    PW_LOG_INFO("Registry callback for '%s': %s, %uus", entry.name, label,
                static_cast<unsigned>(config.interval_us));
    if (entry.callback) entry.callback(config);
  }
  if (enabled != 0 && !strings.empty()) {
    const vud::VudErr err = stream_.LogEvent(now, rdl::EventType::kLoggerConfigUpdate, strings);
    if (err != vud::kErrNone)
      PW_LOG_ERROR("Failed to log logger update (%d)", static_cast<int>(err));
  }
}

// Logging errors are reported but do not cancel the start. session_active_ still becomes true, so
// later property changes do not open a second session.
void LoggingManager::HandleGlobalEnable(uint64_t time_ns) {
  stream_.Reset();
  PW_LOG_INFO("Starting Session");
  stream_.enabled_ = 1;
  vud::VudErr err = stream_.LogStartSession(time_ns);
  if (err != vud::kErrNone) PW_LOG_ERROR("Failed to log RDL start (%d)", static_cast<int>(err));
  // The blob is on just for this one push of the build details.
  version_blob_.Enable(true);
  err = version_blob_.Push(time_ns, build::info::Device(), build::info::TargetHw(),
                           build::info::VersionString());
  if (err != vud::kErrNone) PW_LOG_ERROR("Failed to log RDL version (%d)", static_cast<int>(err));
  version_blob_.Reset();
  version_blob_.Enable(false);
  stream_.Flush();
  session_active_ = true;
}

void LoggingManager::HandleGlobalDisable(uint64_t time_ns) {
  PW_LOG_INFO("Stopping Session");
  const vud::VudErr err = stream_.LogStopSession(time_ns);
  if (err != vud::kErrNone) PW_LOG_ERROR("Failed to log RDL stop (%d)", static_cast<int>(err));
  stream_.Reset();
  // Lets the next nonzero enabled value open a new session.
  session_active_ = false;
}

}  // namespace vek::sensors::logging
