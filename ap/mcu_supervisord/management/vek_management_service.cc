/*
 * Serves the MCU management calls and brings the service up. Start() runs DoStart() on a detached
 * thread, which processes the flag packages at boot, registers the binder and then stays in the
 * thread pool. An update travels from the uid check through package lookup and key filtering by
 * kind to PackageManager::AidlUpdate, over a client opened for that call. A restart request starts
 * one detached timer thread, and feature queries are answered from the manifest alone. Boot and
 * updates share one PackageManager, and boot must succeed before the service is registered.
 */
#include "mcu_supervisord/management/vek_management_service.h"

#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "android-base/properties.h"
#include "binder_ndk/statistics.h"
#include "mcu_supervisord/base/log.h"
#include "mcu_supervisord/base/process_utils.h"
#include "mcu_supervisord/data_link/ap_pellak_data_link.h"
#include "pw_chrono_stl/time_source.h"

namespace mcu_supervisord {
namespace {

using namespace std::chrono_literals;

constexpr auto kRebootDelay = 5s;

ndk::ScopedAStatus ServiceError(pw::Status status) {
  return ndk::ScopedAStatus::fromServiceSpecificErrorWithMessage(
      static_cast<int32_t>(status.code()), status.str());
}

kolvar::Parameter MakeParameter(const std::string& key) {
  kolvar::Parameter parameter = vek_mcu_kolvar_Parameter_init_zero;
  // copy() stops at kMaxParameterNameLength and adds no terminator; the zeroed parameter supplies
  // it. Callers drop invalid keys beforehand and fill in which_value and the value afterwards.
  key.copy(parameter.name, kolvar::kMaxParameterNameLength);
  parameter.has_value = true;
  return parameter;
}

}  // namespace

VekManagementService::VekManagementService(settings::SettingsClientOpener open,
                                           kolvar::PackageManager& packages,
                                           std::shared_ptr<const VekManifest> manifest, Hooks hooks)
    : open_(std::move(open)),
      packages_(packages),
      manifest_(std::move(manifest)),
      hooks_(std::move(hooks)) {
  if (!hooks_.exit) hooks_.exit = [](int status) { ExitProcess(status); };
  if (!hooks_.calling_uid) hooks_.calling_uid = [] { return AIBinder_getCallingUid(); };
}

bool VekManagementService::CallerIsSystem(const char* method) const {
  // Read on every call, so a changed property counts at once. Both sides are compared as int64_t:
  // a property of -1 would turn into 4294967295 as a uid_t and could match a caller, while here it
  // matches none.
  const int64_t system_uid =
      android::base::GetIntProperty(kSystemUidProperty, int64_t{kPlatformSystemUid});
  // The default hook reports the transaction the current thread is serving, so this check must
  // stay on the incoming call's thread.
  const uid_t caller = hooks_.calling_uid();
  if (static_cast<int64_t>(caller) == system_uid) return true;
  SUP_LOG(ERROR, "%s refused: caller uid %u is not the system uid", method,
          static_cast<unsigned>(caller));
  return false;
}

ndk::ScopedAStatus VekManagementService::updateDynamicConfiguration(
    const vek_aidl::DynamicConfiguration& configuration) {
  if (!CallerIsSystem("updateDynamicConfiguration")) {
    return ndk::ScopedAStatus::fromExceptionCode(EX_SECURITY);
  }
  const auto& flags = configuration.flags;
  SUP_LOG(INFO, "updateDynamicConfiguration(%s): %d", configuration.packageName.c_str(),
          flags.size());
  pw::Result<kolvar::PackageType> type = kolvar::GetPackageTypeFromName(configuration.packageName);
  if (!type.ok()) {
    SUP_LOG(ERROR, "Unsupported aidl package: %s", configuration.packageName.c_str());
    return ndk::ScopedAStatus::fromServiceSpecificErrorWithMessage(13, "INTERNAL");
  }
  std::vector<kolvar::Parameter> parameters;
  for (const std::string& key : flags.getBooleanKeys()) {
    if (!kolvar::IsPackageParameterNameValid(*type, key)) continue;
    std::optional<bool> value = flags.getBoolean(key);
    // The key was just listed, so a missing value is a broken bundle, not a key to skip like the
    // invalid ones above. The long and double loops keep the same rule.
    if (!value.has_value())
      SUP_FATAL("Check failed: dynamic_configuration.flags.getBoolean(key, &val)");
    kolvar::Parameter parameter = MakeParameter(key);
    parameter.value.which_value = vek_mcu_kolvar_Value_bool_value_tag;
    parameter.value.value.bool_value = *value;
    parameters.push_back(parameter);
  }
  for (const std::string& key : flags.getLongKeys()) {
    if (!kolvar::IsPackageParameterNameValid(*type, key)) continue;
    std::optional<int64_t> value = flags.getLong(key);
    if (!value.has_value())
      SUP_FATAL("Check failed: dynamic_configuration.flags.getLong(key, &val)");
    kolvar::Parameter parameter = MakeParameter(key);
    parameter.value.which_value = vek_mcu_kolvar_Value_int64_value_tag;
    parameter.value.value.int64_value = *value;
    parameters.push_back(parameter);
  }
  for (const std::string& key : flags.getDoubleKeys()) {
    if (!kolvar::IsPackageParameterNameValid(*type, key)) continue;
    std::optional<double> value = flags.getDouble(key);
    if (!value.has_value()) {
      SUP_FATAL("Check failed: dynamic_configuration.flags.getDouble(key, &val)");
    }
    kolvar::Parameter parameter = MakeParameter(key);
    parameter.value.which_value = vek_mcu_kolvar_Value_double_value_tag;
    parameter.value.value.double_value = *value;
    parameters.push_back(parameter);
  }
  // Stands as the result if the opener gives no client. A client lives only for the if statement
  // below, so it is gone before the reply.
  pw::Status status = pw::Status::FailedPrecondition();
  if (std::unique_ptr<settings::SettingsClientInterface> client = open_("SettingsService")) {
    status = packages_.AidlUpdate(*client, *type, parameters);
  }
  if (status.ok()) return ndk::ScopedAStatus::ok();
  SUP_LOG(ERROR, "Error during aidl update handling: %s", status.str());
  return ServiceError(status);
}

ndk::ScopedAStatus VekManagementService::requestReboot() {
  if (!CallerIsSystem("requestReboot")) return ndk::ScopedAStatus::fromExceptionCode(EX_SECURITY);
  SUP_LOG(DEBUG, "requestReboot()");
  // One restart however often it is asked for.
  if (reboot_requested_.exchange(true)) return ndk::ScopedAStatus::ok();
  // Fixed here, not in the thread, so a slow thread start does not lengthen the wait.
  // reboot_requested_ is never cleared: a request 3 s after the first changes nothing, and the end
  // still comes at 5 s.
  const auto deadline = pw::chrono::SystemClock::now() + kRebootDelay;
  // The hook is copied into the thread, which outlives this call and so must not reach back into
  // the service through this.
  std::thread([exit = hooks_.exit, deadline] {
    SUP_LOG(DEBUG, "Requesting VEK reboot in %s", "5s");
    pw::chrono::stl::SleepUntil(deadline);
    SUP_LOG(DEBUG, "Rebooting the VEK now");
    exit(0);
  }).detach();
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus VekManagementService::addSkorvelEventListener(
    const std::shared_ptr<vek_aidl::IVekSkorvelEventListener>&) {
  SUP_LOG(DEBUG, "addSkorvelEventListener called");
  SUP_LOG(DEBUG, "Cannot register Skorvel listener: feature flag not enabled");
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus VekManagementService::isVekFeatureEnabled(
    int32_t feature_id, std::optional<vek_aidl::VekFeatureGate>* result) {
  // Cleared first, so that a missing manifest and an unknown id both give an empty result with an
  // ok status. A gate that is known but off gives a filled result with enabled false.
  result->reset();
  if (manifest_ == nullptr) {
    SUP_LOG(WARN, "Cannot get VEK Feature value: no VEK manifest provided");
    return ndk::ScopedAStatus::ok();
  }
  const auto& gates = manifest_->feature_gates();
  // Ids cross Binder as int32_t but are looked up unsigned, so those with the top bit set arrive
  // negative: -1 looks for 0xffffffff.
  auto found = gates.find(static_cast<uint32_t>(feature_id));
  if (found != gates.end()) *result = vek_aidl::VekFeatureGate{.enabled = found->second};
  return ndk::ScopedAStatus::ok();
}

binder_status_t VekManagementService::dump(int fd, const char** /*args*/, uint32_t /*count*/) {
  const std::string text = "MCU supervisor: refused since start-up:\n" +
                           vek::shared::data_link::ProcessLinkRefusalsText() +
                           vek::binder_ndk::RefusedTransactionsText();
  // write() may take only a part: if 60 of 100 bytes go out, at becomes 60 and the next round
  // offers the other 40. An interrupted write is tried again; a return of 0 counts as a failure,
  // since retrying it might never end.
  for (size_t at = 0; at < text.size();) {
    const ssize_t written = ::write(fd, text.data() + at, text.size() - at);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return STATUS_UNKNOWN_ERROR;
    at += static_cast<size_t>(written);
  }
  return STATUS_OK;
}

pw::Status AidlVekManagementService::DoStart(
    settings::SettingsClientOpener open, std::shared_ptr<const VekManifest> manifest,
    std::unique_ptr<kolvar::PackageStorage> storage,
    std::shared_ptr<base_stats_helper::BaseStatsHelper> stats) {
  // Lives as long as the service: the thread that owns it joins the pool.
  auto packages = std::make_unique<kolvar::PackageManager>(std::move(storage), std::move(stats));
  {
    // The inner block destroys this client before the thread joins the pool; otherwise it would be
    // held as long as the service runs.
    std::unique_ptr<settings::SettingsClientInterface> client = open("SettingsService");
    if (client == nullptr) return pw::Status::FailedPrecondition();
    if (pw::Status status = packages->ProcessBoot(*client); !status.ok()) return status;
  }
  SUP_LOG(DEBUG, "Starting AidlVekManagementService");
  // The service keeps a reference to *packages and opens later clients through its own copy of
  // open. Empty Hooks select the real exit and caller uid.
  auto service = ndk::SharedRefBase::make<VekManagementService>(open, *packages, manifest,
                                                                VekManagementService::Hooks{});
  ndk::SpAIBinder binder = service->asBinder();
  if (binder.get() == nullptr) {
    SUP_LOG(ERROR, "Failed to start AidlVekManagementService");
    return pw::Status::FailedPrecondition();
  }
  SUP_LOG(DEBUG, "AidlVekManagementService bind & add service");
  const binder_exception_t added =
      AServiceManager_addService(binder.get(), kVekManagementServiceInstance);
  if (added != EX_NONE) {
    ndk::ScopedAStatus status = ndk::ScopedAStatus::fromExceptionCode(added);
    SUP_LOG(ERROR, "Error binding AidlVekManagementService: %s", status.getDescription().c_str());
    return pw::Status::FailedPrecondition();
  }
  SUP_LOG(DEBUG, "AidlVekManagementService joining thread pool");
  // Blocks while the pool runs, which is what keeps packages alive for the calls that use it.
  ABinderProcess_joinThreadPool();
  SUP_LOG(DEBUG, "AidlVekManagementService exiting gracefully");
  return pw::OkStatus();
}

void AidlVekManagementService::Start(DataLinkPool& pool,
                                     std::shared_ptr<const VekManifest> manifest,
                                     std::shared_ptr<base_stats_helper::BaseStatsHelper> stats) {
  SUP_LOG(DEBUG, "Making AidlVekManagementService thread");
  // The pool is captured by reference and the thread is never joined, so the pool must outlast it.
  // manifest and stats are shared by copy. A failure is logged here and does not reach the caller
  // of Start().
  std::thread([&pool, manifest, stats] {
    pw::Status status = DoStart(settings::PoolSettingsClientOpener(pool), manifest,
                                std::make_unique<kolvar::PackageStorage>(), stats);
    if (!status.ok()) SUP_LOG(ERROR, "Failed to run the IVekManagement HAL: %s", status.str());
  }).detach();
}

}  // namespace mcu_supervisord
