#pragma once

// IVibratorManagerServer<T>: the vibrator-manager interface over the
// service's vibrators. It lists them (ids 0 to n-1), hands out each one's
// IVibrator binder, refuses synchronised playback and sessions (-7), and
// dumps the service's history through the vibrator logger. Everything it
// reads is fixed at start-up, so no operation takes a lock or calls a chip.

#include <aidl/android/hardware/vibrator/BnVibratorManager.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vibrator_logger/vibrator_logger.h"
#include "zandrel_vibrator/zandrel_vibrator.h"

namespace zandrel_vibrator {

inline constexpr char kManagerTarget[] = "zandrel_vibrator::ivibrator_manager_server";

template <typename T>
struct ZandrelVibratorManager {
  std::vector<std::shared_ptr<ZandrelVibrator<T>>> vibrators;
  // Index i serves vibrator id i.
  std::vector<std::shared_ptr<hal::IVibrator>> vibrator_binders;
  std::shared_ptr<vibrator_logger::Records> records;
};

namespace manager {
ndk::ScopedAStatus GetVibrator(const std::vector<std::shared_ptr<hal::IVibrator>>& binders,
                               int32_t id, std::shared_ptr<hal::IVibrator>* result);
binder_status_t Dump(const std::shared_ptr<vibrator_logger::Records>& records, int fd);
}  // namespace manager

template <typename T>
class IVibratorManagerServer : public hal::BnVibratorManager {
 public:
  explicit IVibratorManagerServer(std::shared_ptr<const ZandrelVibratorManager<T>> manager)
      : manager_(std::move(manager)) {}

  ndk::ScopedAStatus getCapabilities(int32_t* result) override {
    *result = 0;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus getVibratorIds(std::vector<int32_t>* result) override {
    result->clear();
    for (size_t id = 0; id < manager_->vibrators.size(); ++id) {
      result->push_back(static_cast<int32_t>(id));
    }
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus getVibrator(int32_t id, std::shared_ptr<hal::IVibrator>* result) override {
    return manager::GetVibrator(manager_->vibrator_binders, id, result);
  }
  ndk::ScopedAStatus prepareSynced(const std::vector<int32_t>&) override { return Unsupported(); }
  ndk::ScopedAStatus triggerSynced(const std::shared_ptr<hal::IVibratorCallback>&) override {
    return Unsupported();
  }
  ndk::ScopedAStatus cancelSynced() override { return Unsupported(); }
  ndk::ScopedAStatus startSession(const std::vector<int32_t>&, const hal::VibrationSessionConfig&,
                                  const std::shared_ptr<hal::IVibratorCallback>&,
                                  std::shared_ptr<hal::IVibrationSession>*) override {
    return Unsupported();
  }
  ndk::ScopedAStatus clearSessions() override { return Unsupported(); }
  ndk::ScopedAStatus startHapticGeneratorSession(
      const hal::HapticGeneratorSessionConfig&) override {
    return Unsupported();
  }

  binder_status_t dump(int fd, const char** /*args*/, uint32_t /*num_args*/) override {
    return manager::Dump(manager_->records, fd);
  }

 private:
  static ndk::ScopedAStatus Unsupported() {
    return ndk::ScopedAStatus::fromExceptionCode(EX_UNSUPPORTED_OPERATION);
  }

  std::shared_ptr<const ZandrelVibratorManager<T>> manager_;
};

}  // namespace zandrel_vibrator
