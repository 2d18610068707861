#define PW_LOG_MODULE_NAME "RdlLogManager"

#include "vek/sensors/logging/board_logging.h"

#include <array>
#include <new>

#include "pw_log/log.h"
#include "vek/sensors/logging/loggers.h"
#include "vek/sensors/logging/logging_manager.h"
#include "vek/sensors/sensor_names.h"
#include "vud/vud_event.h"
#include "vud/vud_registry.h"
#include "vud/vud_startup_mgr.h"
#include "vud/vud_work.h"

namespace vek::sensors::logging {
namespace {

constexpr int64_t kS = 1'000'000'000;

// The first board's loggers include the power-rail (ODPM) logger; the
// second board's unit is this file built with VEK_RDL_ODPM_LOGGER=0, which
// does not construct it.
#ifndef VEK_RDL_ODPM_LOGGER
#define VEK_RDL_ODPM_LOGGER 1
#endif
constexpr size_t kBoardLoggers = VEK_RDL_ODPM_LOGGER ? 33 : 32;

// Everything the board's logging owns; built in place once.
struct BoardLogging {
  BoardLogging(mf_services::debug_log::DebugLogServiceInterface& dls,
               mf_services::event_publisher::Publisher* publisher)
      : stream(dls),
        ap_uptime(stream),
        ppg(stream, 0),
        accel(stream),
        ppg_controller(stream, 0),
        clc(stream),
        gyro(stream),
        gsr(stream, 0),
        ceda(stream),
        heat_flux(stream),
        als(stream),
        mag(stream),
        pressure(stream),
        heart_rate(stream),
        step_counter(stream),
        mag_temp("mag_temp", names::kMagnetometerTemperature, kS, kS, 3, stream),
        imu_temp("imu_temp", "Imu Temperature", 9'615'384, 400'000'000, 3, stream),
        barometer_temp("barometer_temp", names::kPressureTemperature, 100'000'000, kS, 3, stream),
        temp_manager(stream, mag_temp, imu_temp, barometer_temp),
        ap_power_state(stream),
        game_rotation(stream),
        ecg_lead_detector(stream),
        ecg(stream, 0),
        obd(stream),
        gravity(stream),
        linear_acceleration(stream),
        rotation(stream),
        swim_lap(stream, publisher),
#if VEK_RDL_ODPM_LOGGER
        odpm(stream),
#endif
        ceda_minute_record(stream, publisher),
        highg_accel(stream),
        fused_amb_temp(stream),
        fused_skin_temp(stream),
        battery_monitor(stream),
        loggers {
    &ap_uptime, &ppg, &accel, &ppg_controller, &clc, &gyro, &gsr, &ceda, &heat_flux, &als, &mag,
        &pressure, &heart_rate, &step_counter, &mag_temp, &imu_temp, &barometer_temp, &temp_manager,
        &ap_power_state, &game_rotation, &ecg_lead_detector, &ecg, &obd, &gravity,
        &linear_acceleration, &rotation, &swim_lap,
#if VEK_RDL_ODPM_LOGGER
        &odpm,
#endif
        &ceda_minute_record, &highg_accel, &fused_amb_temp, &fused_skin_temp, &battery_monitor
  }
  , manager(loggers, stream) {}

  rdl::LogStreamImpl stream;
  ApUptimeLogger ap_uptime;
  PpgSensorLogger ppg;
  AccelSensorLogger accel;
  PpgControllerLogger ppg_controller;
  ClcTraceLogger clc;
  GyroLogger gyro;
  GsrLogger gsr;
  CEdaLogger ceda;
  HeatFluxLogger heat_flux;
  AlsLogger als;
  MagLogger mag;
  PressureLogger pressure;
  HeartRateLogger heart_rate;
  StepCounterLogger step_counter;
  TempLogger mag_temp;
  TempLogger imu_temp;
  TempLogger barometer_temp;
  TempLoggerManager temp_manager;
  ApPowerStateLogger ap_power_state;
  GameRotationLogger game_rotation;
  EcgLeadDetectorLogger ecg_lead_detector;
  EcgLogger ecg;
  ObdLogger obd;
  GravityLogger gravity;
  LinearAccelerationLogger linear_acceleration;
  RotationLogger rotation;
  SwimLapLogger swim_lap;
#if VEK_RDL_ODPM_LOGGER
  OdpmLogger odpm;
#endif
  CedaMinuteRecordLogger ceda_minute_record;
  HighGAccelSensorLogger highg_accel;
  FusedAmbientTemperatureLogger fused_amb_temp;
  FusedSkinTemperatureLogger fused_skin_temp;
  BatteryMonitorLogger battery_monitor;
  std::array<SensorLogger*, kBoardLoggers> loggers;
  LoggingManager manager;
};

alignas(BoardLogging) unsigned char board_storage[sizeof(BoardLogging)];
BoardLogging* board = nullptr;
refcount::reffed_ptr<vud::VudWorker> board_worker;

// The board's "/logging" node: logging off until the application
// processor turns it on.
void EnsureLoggingNode() {
  refcount::reffed_ptr<vud::VudRegistryNode> node;
  if (vud::VudRegistryMgr::FindNodeByPath(LoggingManager::kNodePath, &node) != vud::kErrNone &&
      vud::VudRegistryMgr::AddNodeWithPath(LoggingManager::kNodePath, &node) != vud::kErrNone) {
    return;
  }
  unsigned int enabled = 0;
  if (node->GetPropValue("enabled", &enabled) != vud::kErrNone) node->SetProp("enabled", 0, false);
}

void StartOnWorker(void*) {
  EnsureLoggingNode();
  if (board->manager.Init(board_worker) != vud::kErrNone) board->manager.Deinit();
}

void OnFrameworkReady(void*, vud::VudEvent*) {
  if (board_worker->Enqueue(&StartOnWorker, nullptr) != vud::kErrNone) {
    PW_LOG_ERROR("Raw-data logging not started");
  }
}

}  // namespace

void StartBoardLogging(mf_services::debug_log::DebugLogServiceInterface& debug_log,
                       mf_services::event_publisher::Publisher* publisher) {
  if (board != nullptr) return;
  board = new (board_storage) BoardLogging(debug_log, publisher);
  if (vud::VudWorkMgr::GetDefaultWorker(&board_worker) != vud::kErrNone || !board_worker) {
    PW_LOG_ERROR("No worker for raw-data logging");
    return;
  }
  // The loggers' clients need the front end's configuration events, which
  // exist once the framework is ready.
  vud::VudStartupMgr* startup = vud::VudStartupMgr::Instance();
  bool was_met = false;
  vud::VudEventListener* listener = nullptr;
  if (startup == nullptr || startup->GetVudReady()->AddListenerIfNotMet(
                                &OnFrameworkReady, nullptr, was_met, &listener) != vud::kErrNone) {
    PW_LOG_ERROR("Raw-data logging not started");
    return;
  }
  if (was_met) OnFrameworkReady(nullptr, nullptr);
}

rdl::LogStream* BoardLogStream() { return board != nullptr ? &board->stream : nullptr; }

pw::span<SensorLogger* const> BoardLoggers() {
  return board != nullptr ? pw::span<SensorLogger* const>(board->loggers)
                          : pw::span<SensorLogger* const>();
}

}  // namespace vek::sensors::logging
