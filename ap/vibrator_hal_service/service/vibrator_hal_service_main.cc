// vibrator_hal_service: serves "android.hardware.vibrator.IVibrator/default"
// and "android.hardware.vibrator.IVibratorManager/default" on the watch's
// haptics chip through the CS40L26 driver. Takes no arguments. When the
// driver cannot start (no device within 10 s, a configuration, calibration
// or wavetable failure) it runs on the dummy chip: it answers every query
// and fails every playback with -8.

#include <android/binder_ibinder.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <android/binder_stability.h>
#include <android/log.h>

#include <memory>
#include <string>

#include "cs40l26_vibrator/cs40l26.h"
#include "vibrator_logger/vibrator_logger.h"
#include "zandrel_vibrator/dummy_chip_vibrator.h"
#include "zandrel_vibrator/ivibrator_manager_server.h"
#include "zandrel_vibrator/ivibrator_server.h"

namespace {

using vibhal::tracing::Level;
using zandrel_vibrator::hal::IVibrator;
using zandrel_vibrator::hal::IVibratorManager;

// Log target under which this process reports its start-up messages.
constexpr char kTarget[] = "vibrator_hal_service";

// Publishes `binder` as "<descriptor>/default". It does not return on failure: the assertion
// aborts the process, so code after a call can rely on the service being registered.
void Register(const ndk::SpAIBinder& binder, const char* descriptor) {
  // Has to precede addService: the stability mark must be set before the binder is handed to
  // another process.
  AIBinder_markVintfStability(binder.get());
  const std::string instance = std::string(descriptor) + "/default";
  binder_exception_t status = AServiceManager_addService(binder.get(), instance.c_str());
  if (status != EX_NONE) {
    __android_log_assert(nullptr, "vibhal", "Failed to register service: %s: %d", instance.c_str(),
                         static_cast<int>(status));
  }
}

// Builds the core on `chip`, registers both services and serves on the pool.
template <typename Chip>
int Serve(zandrel_vibrator::ChipProperties properties, Chip chip,
          std::shared_ptr<vibrator_logger::Records> records) {
  // One core owns the chip. The vibrator server and the manager share it through this pointer, so
  // both services act on the same state.
  auto vibrator = std::make_shared<zandrel_vibrator::ZandrelVibrator<Chip>>(std::move(properties),
                                                                            std::move(chip));

  auto server = ndk::SharedRefBase::make<zandrel_vibrator::IVibratorServer<Chip>>(vibrator);
  ndk::SpAIBinder vibrator_binder = server->asBinder();
  // Incoming calls do not take over a caller's real-time scheduling. Like the stability mark, this
  // is set before registration makes the binder reachable.
  AIBinder_setInheritRt(vibrator_binder.get(), false);
  Register(vibrator_binder, IVibrator::descriptor);

  auto manager = std::make_shared<zandrel_vibrator::ZandrelVibratorManager<Chip>>();
  // Both lists describe the same single vibrator, one holding the core and the other its Binder
  // server.
  manager->vibrators = {vibrator};
  manager->vibrator_binders = {server};
  manager->records = std::move(records);
  auto manager_server =
      ndk::SharedRefBase::make<zandrel_vibrator::IVibratorManagerServer<Chip>>(manager);
  ndk::SpAIBinder manager_binder = manager_server->asBinder();
  AIBinder_setInheritRt(manager_binder.get(), false);
  // Registered second, so a client that finds the manager can already find the vibrator as well.
  Register(manager_binder, IVibratorManager::descriptor);

  vibhal::tracing::Emit(Level::kInfo, kTarget, "Vibrator Server Started!");
  // Gives the main thread to the pool and normally does not return, which keeps the servers and
  // the core above alive while the process runs.
  ABinderProcess_joinThreadPool();
  return 0;
}

}  // namespace

int main() {
  // Runs before any service is registered, so threads are ready for the first call.
  ABinderProcess_startThreadPool();
  // Set up ahead of the driver so that the messages of a failed start are recorded and appear in a
  // later dump.
  vibrator_logger::VibratorLogger& logger = vibrator_logger::VibratorLogger::init_logger();
  std::shared_ptr<vibrator_logger::Records> records = logger.records();

  auto driver = cs40l26_vibrator::CS40L26::create(cs40l26_vibrator::kEventDeviceName);
  if (driver.ok()) {
    vibhal::tracing::Emit(Level::kInfo, kTarget,
                          "Successfully initialized CS40L26 vibrator hardware.");
    // The pair holds the chip first and its properties second, the reverse of Serve's parameters.
    // The two moves take different members, so their order does not matter.
    return Serve(std::move(driver.value().second), std::move(driver.value().first),
                 std::move(records));
  }
  vibhal::tracing::Emit(Level::kError, kTarget,
                        "Failed to initialize CS40L26 vibrator: " + driver.error().ToString() +
                            ". Starting with dummy vibrator.");
  // A separate instantiation of Serve for the dummy type, with default properties. Clients find
  // the same two service names either way.
  return Serve(zandrel_vibrator::ChipProperties{}, zandrel_vibrator::DummyChipVibrator{},
               std::move(records));
}
