#pragma once

// Built-in registrations of the nanoapps whose start and event routines only
// create their single manager and hand it every event unchanged: skin
// temperature, low-SpO2 ("tirrak"), IMU calibration and the wear-comms
// offload test nanoapp. The managers other than skin temperature's are
// doubles until the issues that build them land (nanoapps/info_record_doubles).

#include <cstdint>

#include "chre/target_platform/static_nanoapp.h"
#include "info_record_doubles/managers.h"
#include "offload_data_provider/wear_comms.h"
#include "skin_temperature/skin_temperature_app_manager.h"
#include "vek/shared/nanoapp_ids.h"

namespace info_records {

inline constexpr uint64_t kSkinTemperatureAppId = vek::nanoapp_ids::kSkinTemperature;
inline constexpr uint64_t kTirrakAppId = vek::nanoapp_ids::kTirrak;
inline constexpr uint64_t kImuCalibrationAppId = vek::nanoapp_ids::kImuCal;
inline constexpr uint64_t kWearCommsOffloadTestAppId = vek::nanoapp_ids::kWearCommsOffloadTest;

class SkinTemperatureApp : public vek::chre::StaticNanoapp {
 public:
  SkinTemperatureApp();
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  // The manager once started, else null.
  static chre::skin_temperature::SkinTemperatureAppManager* manager();
};

class TirrakApp : public vek::chre::StaticNanoapp {
 public:
  TirrakApp();
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  static tirrak::AppManager* manager();
};

class ImuCalibrationApp : public vek::chre::StaticNanoapp {
 public:
  ImuCalibrationApp();
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  static online_calibration::ImuCalWrapper* manager();
};

class WearCommsOffloadTestNanoapp : public vek::chre::StaticNanoapp {
 public:
  explicit WearCommsOffloadTestNanoapp(
      vek::mf_services::wear_comms_offload::WearCommsOffloadApiInterface& service);
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  static chre::wcomms_offload::test::WearCommsOffloadTestApp* manager();

 private:
  vek::mf_services::wear_comms_offload::WearCommsOffloadApiInterface& service_;
};

}  // namespace info_records
