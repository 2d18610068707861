// vibrator_hal_service: serves "android.hardware.vibrator.IVibrator/default"
// and "android.hardware.vibrator.IVibratorManager/default" on the watch's
// haptics chip. Takes no arguments. Without a chip driver it runs on the
// dummy chip: it answers every query and fails every playback with -8.

#include <android/binder_ibinder.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <android/binder_stability.h>
#include <android/log.h>

#include <memory>
#include <string>

#include "vibrator_logger/vibrator_logger.h"
#include "zandrel_vibrator/dummy_chip_vibrator.h"
#include "zandrel_vibrator/ivibrator_manager_server.h"
#include "zandrel_vibrator/ivibrator_server.h"

namespace {

using vibhal::tracing::Level;
using zandrel_vibrator::hal::IVibrator;
using zandrel_vibrator::hal::IVibratorManager;

constexpr char kTarget[] = "vibrator_hal_service";

void Register(const ndk::SpAIBinder& binder, const char* descriptor) {
  AIBinder_markVintfStability(binder.get());
  const std::string instance = std::string(descriptor) + "/default";
  binder_exception_t status = AServiceManager_addService(binder.get(), instance.c_str());
  if (status != EX_NONE) {
    __android_log_assert(nullptr, "vibhal", "Failed to register service: %s: %d", instance.c_str(),
                         static_cast<int>(status));
  }
}

}  // namespace

int main() {
  ABinderProcess_startThreadPool();
  vibrator_logger::VibratorLogger& logger = vibrator_logger::VibratorLogger::init_logger();
  std::shared_ptr<vibrator_logger::Records> records = logger.records();

  // This build has no haptics-chip driver: the service starts on the dummy.
  using Chip = zandrel_vibrator::DummyChipVibrator;
  vibhal::Error driver_error("no CS40L26 driver in this build");
  vibhal::tracing::Emit(Level::kError, kTarget,
                        "Failed to initialize CS40L26 vibrator: " + driver_error.ToString() +
                            ". Starting with dummy vibrator.");
  auto vibrator = std::make_shared<zandrel_vibrator::ZandrelVibrator<Chip>>(
      zandrel_vibrator::ChipProperties{}, Chip{});

  auto server = ndk::SharedRefBase::make<zandrel_vibrator::IVibratorServer<Chip>>(vibrator);
  ndk::SpAIBinder vibrator_binder = server->asBinder();
  AIBinder_setInheritRt(vibrator_binder.get(), false);
  Register(vibrator_binder, IVibrator::descriptor);

  auto manager = std::make_shared<zandrel_vibrator::ZandrelVibratorManager<Chip>>();
  manager->vibrators = {vibrator};
  manager->vibrator_binders = {server};
  manager->records = records;
  auto manager_server =
      ndk::SharedRefBase::make<zandrel_vibrator::IVibratorManagerServer<Chip>>(manager);
  ndk::SpAIBinder manager_binder = manager_server->asBinder();
  AIBinder_setInheritRt(manager_binder.get(), false);
  Register(manager_binder, IVibratorManager::descriptor);

  vibhal::tracing::Emit(Level::kInfo, kTarget, "Vibrator Server Started!");
  ABinderProcess_joinThreadPool();
  return 0;
}
