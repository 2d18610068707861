/*
 * Finds the platform's statistics service and passes vendor atoms to it, holding them back until a
 * worker thread has finished looking. buffer_ doubles as the state: while it holds a deque,
 * ReportVendorAtom queues; once the worker empties the optional, atoms go to service_, or are
 * dropped if that is null. The worker makes this switch under buffer_mutex_, so no atom can fall
 * between the two modes. Until StartWorkerThreadInBackground is called, atoms are only queued.
 */
#include "mcu_supervisord/stats/stats_helper.h"

#include <android/binder_manager.h>

#include <string>

#include "android-base/properties.h"
#include "mcu_supervisord/base/log.h"

namespace mcu_supervisord {
namespace {

std::string StatsInstance() { return std::string(IStats::descriptor) + "/default"; }

}  // namespace

std::shared_ptr<IStats> GetStatsService(bool wait) {
  const std::string instance = StatsInstance();
  if (!wait) {
    // Before boot completes this gives null without logging, and the worker simply tries again
    // later.
    if (android::base::GetProperty("sys.boot_completed", "") != "1") return nullptr;
    if (!AServiceManager_isDeclared(instance.c_str())) {
      SUP_LOG(ERROR, "Stats service is not registered.");
      return nullptr;
    }
    return IStats::fromBinder(ndk::SpAIBinder(AServiceManager_checkService(instance.c_str())));
  }
  // A timeout, after 300000 ms or 5 minutes, isn't a failure; the lookup goes on regardless.
  if (!android::base::WaitForProperty("sys.boot_completed", "1",
                                      std::chrono::milliseconds(300000))) {
    SUP_LOG(WARN, "Timed out waiting for boot completed, attempting to get stats service anyway.");
  }
  // Checked first because waitForService blocks until the service appears, which an undeclared one
  // may never do.
  if (!AServiceManager_isDeclared(instance.c_str())) {
    SUP_LOG(ERROR, "Stats service is not registered.");
    return nullptr;
  }
  return IStats::fromBinder(ndk::SpAIBinder(AServiceManager_waitForService(instance.c_str())));
}

StatsHelper::StatsHelper(std::function<std::shared_ptr<IStats>()> get_service)
    : get_service_(get_service ? std::move(get_service) : [] { return GetStatsService(false); }) {}

StatsHelper::~StatsHelper() {
  {
    // The flag is set under the mutex the worker sleeps with. Otherwise the worker could test the
    // flag, miss the notification and sleep out its full period.
    std::lock_guard<std::mutex> lock(wait_mutex_);
    stop_ = true;
  }
  wait_cv_.notify_all();
  {
    std::lock_guard<std::mutex> lock(thread_mutex_);
    if (worker_.has_value() && worker_->joinable()) worker_->join();
  }
  // Only after the join, since the worker uses both fields.
  service_.reset();
  buffer_.reset();
}

void StatsHelper::StartWorkerThreadInBackground() {
  std::lock_guard<std::mutex> lock(thread_mutex_);
  // worker_ is never emptied, so a worker that has already finished counts as well.
  if (worker_.has_value()) SUP_FATAL("Cannot start worker thread multiple times");
  worker_.emplace([this] { ConnectToStatsServiceAndFlushBuffer(); });
}

void StatsHelper::ConnectToStatsServiceAndFlushBuffer() {
  std::shared_ptr<IStats> service;
  while (true) {
    service = get_service_();
    // On stop the loop can end with a null service; the code below then flushes nothing but still
    // gives up the buffer.
    if (service != nullptr || stop_) break;
    std::unique_lock<std::mutex> lock(wait_mutex_);
    wait_cv_.wait_for(lock, kRetryPeriod, [this] { return stop_.load(); });
  }
  // Held for the whole flush, so a concurrent ReportVendorAtom waits and its atom follows the
  // buffered ones.
  std::lock_guard<std::mutex> lock(buffer_mutex_);
  service_ = service;
  if (service_ != nullptr) {
    // An atom the service refuses is logged and not tried again; a stop abandons those still
    // queued.
    for (const VendorAtom& atom : *buffer_) {
      if (stop_) break;
      Report(service_, atom, "Failed to report buffered atom ID=%u: %s");
    }
  }
  buffer_.reset();
}

// failure_format must take an unsigned atom id and then a string, in that order.
bool StatsHelper::Report(const std::shared_ptr<IStats>& service, const VendorAtom& atom,
                         const char* failure_format) {
  const ndk::ScopedAStatus status = service->reportVendorAtom(atom);
  if (status.isOk()) return true;
  SUP_LOG(ERROR, failure_format, static_cast<unsigned>(atom.atomId),
          status.getDescription().c_str());
  return false;
}

// True means queued or accepted by the service, so a queued atom can still be lost later.
bool StatsHelper::ReportVendorAtom(const VendorAtom& atom) {
  std::lock_guard<std::mutex> lock(buffer_mutex_);
  if (buffer_.has_value()) {
    SUP_LOG(DEBUG, "Buffering vendor atom.");
    // With 50 atoms waiting, the 51st pushes out the first and the size stays 50.
    if (buffer_->size() >= kMaxBufferedAtoms) {
      SUP_LOG(WARN, "Stats buffer full, dropping oldest atom ID=%u",
              static_cast<unsigned>(buffer_->front().atomId));
      buffer_->pop_front();
    }
    buffer_->push_back(atom);
    return true;
  }
  if (service_ == nullptr) {
    SUP_LOG(ERROR, "Dropped atom  ID=%u: stats service not registered",
            static_cast<unsigned>(atom.atomId));
    return false;
  }
  return Report(service_, atom, "Failed to report atom ID=%u: %s");
}

// Blocks until the worker has ended, which takes a found service or a stop. If no worker was
// started there is nothing to wait for, service_ is null and the atom is dropped.
bool StatsHelper::WaitForServiceAndReportVendorAtom(const VendorAtom& atom) {
  std::shared_ptr<IStats> service;
  {
    std::lock_guard<std::mutex> lock(thread_mutex_);
    // The first caller joins; others wait on thread_mutex_ and then find the thread no longer
    // joinable.
    if (worker_.has_value() && worker_->joinable()) worker_->join();
  }
  {
    std::lock_guard<std::mutex> lock(buffer_mutex_);
    // Copies the pointer so that the call below runs without the lock, unlike ReportVendorAtom,
    // which holds it throughout.
    service = service_;
  }
  if (service == nullptr) {
    SUP_LOG(ERROR, "Dropped atom  ID=%u: stats service not registered",
            static_cast<unsigned>(atom.atomId));
    return false;
  }
  return service->reportVendorAtom(atom).isOk();
}

}  // namespace mcu_supervisord

namespace android::zandrel::metrics {
namespace {

using ::aidl::android::frameworks::stats::VendorAtom;
using ::aidl::android::frameworks::stats::VendorAtomValue;

// Values keep the order of the list, so {7, 9} becomes two int values, 7 first. The overloads
// below differ only in how many they pass.
VendorAtom Make(int32_t atom_id, const std::string& name, std::initializer_list<int32_t> values) {
  VendorAtom atom;
  atom.reverseDomainName = name;
  atom.atomId = atom_id;
  for (int32_t v : values)
    atom.values.push_back(VendorAtomValue::make<VendorAtomValue::Tag::intValue>(v));
  return atom;
}

}  // namespace

VendorAtom VekAtoms::createVendorAtom(int32_t atom_id, const std::string& name, int32_t v1) {
  return Make(atom_id, name, {v1});
}
VendorAtom VekAtoms::createVendorAtom(int32_t atom_id, const std::string& name, int32_t v1,
                                      int32_t v2) {
  return Make(atom_id, name, {v1, v2});
}
VendorAtom VekAtoms::createVendorAtom(int32_t atom_id, const std::string& name, int32_t v1,
                                      int32_t v2, int32_t v3) {
  return Make(atom_id, name, {v1, v2, v3});
}
VendorAtom VekAtoms::createVendorAtom(int32_t atom_id, const std::string& name, int32_t v1,
                                      int32_t v2, int32_t v3, int32_t v4) {
  return Make(atom_id, name, {v1, v2, v3, v4});
}

}  // namespace android::zandrel::metrics
