#include "vek/device/palvine/framework_services.h"

#include <array>
#include <cstdint>

#include "tensorflow/lite/micro/micro_mutable_op_resolver.h"
#include "vek/device/palvine/ml_models.h"
#include "vek/device/palvine/thread_options.h"
#include "vek/stats/telemetry.h"
#include "xrb/board.h"

namespace vek::device::palvine::system {
namespace {

using mf_services::ml::MlWorker;

void PublishWatchdogTelemetry() { xrb::Board::Instance().watchdog_controller().PublishTelemetry(); }

// The telemetry producers, in the order they run.
constexpr std::array<mf_services::stats::StatsService::Producer, 5> kTelemetryProducers = {
    &build::info::PublishVekVersionTelemetryOnce, &freertos::PublishStackUsageTelemetry,
    &freertos::PublishHeapUsageTelemetry, &freertos::PublishDeepSleepTelemetry,
    &PublishWatchdogTelemetry};

// The firmware's operator registrations.
const tflite::MicroOpResolver& OpResolver() {
  static tflite::MicroMutableOpResolver<9> resolver;
  static const bool registered = [] {
    resolver.AddConv2D();
    resolver.AddDepthwiseConv2D();
    resolver.AddFullyConnected();
    resolver.AddLogistic();
    resolver.AddReshape();
    resolver.AddSoftmax();
    resolver.AddVarHandle();
    resolver.AddReadVariable();
    resolver.AddAssignVariable();
    return true;
  }();
  (void)registered;
  return resolver;
}

template <size_t kModels, size_t kArenaBytes>
struct WorkerStorage {
  std::array<MlWorker::InterpreterSlot, kModels> slots;
  alignas(16) std::array<uint8_t, kArenaBytes> arena;
};

}  // namespace

mf_services::stats::StatsService& GetStatsService(
    mf_services::ap::BufferedApSenderInterface& sender) {
  static mf_services::stats::StatsService service(sender, kTelemetryProducers);
  static const bool outlet = (mf_services::stats::SetAtomOutlet(&service), true);
  (void)outlet;
  return service;
}

mf_services::mf_statistics::MfStatisticsService& GetMfStatisticsService() {
  static mf_services::mf_statistics::MfStatisticsService service;
  return service;
}

mf_services::event_publisher::Service& GetEventPublisherService() {
  static mf_services::event_publisher::Service service;
  return service;
}

mf_services::pmic::PmicService& GetPmicService() {
  static mf_services::pmic::Pmx7300PmicDriver driver(xrb::Board::Instance().pmic());
  static mf_services::pmic::PmicService service(driver, xrb::Board::Instance().pmic_irq_line());
  return service;
}

mf_services::ml::MlService& GetMlService() {
  namespace models = ml_models;
  static WorkerStorage<5, models::kLowLatencyArenaBytes> low;
  static WorkerStorage<11, models::kHighLatencyArenaBytes> high;
  static WorkerStorage<2, models::kBackgroundArenaBytes> background;
  static MlWorker low_latency({"MlLowLatency", &MlLowLatencyThreadOptions(), low.slots,
                               &OpResolver(), low.arena, models::LowLatencyModels()});
  static MlWorker high_latency({"MlHighLatency", &MlHighLatencyThreadOptions(), high.slots,
                                &OpResolver(), high.arena, models::HighLatencyModels()});
  static MlWorker background_worker({"MlBackground", &MlBackgroundThreadOptions(), background.slots,
                                     &OpResolver(), background.arena, models::BackgroundModels()});
  static const std::array<MlWorker*, 3> workers = {&low_latency, &high_latency, &background_worker};
  static mf_services::ml::MlService service(workers);
  return service;
}

}  // namespace vek::device::palvine::system
