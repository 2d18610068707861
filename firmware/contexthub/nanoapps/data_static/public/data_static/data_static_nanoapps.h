#pragma once

// The data nanoapps as entries of an image's built-in nanoapp list, in load
// order. Until the firmware offers the wear-comms offload service and the
// UI data service, the image gives them stand-ins: wear-comms never reports
// ready (so streaming requests stay pending) and refuses to send, and the
// UI data service counts the samples it is given.
//
// The sensor compression nanoapp runs its real accelerometer and PPG inputs
// (over the runtime's PPG client), the health-metrics consumer of metric
// 909 and the sensor-compression library (model 10 through the inference
// extension, its tokens packed three bytes each).

#include <cstdint>

#include <optional>

#include "chre/platform/static_nanoapps.h"
#include "offload_data_provider/ui_data.h"
#include "vek/mf_services/uidata/sensor_samples.h"

namespace data_static {

::chre::UniquePtr<::chre::Nanoapp> LoadOffloadDataProviderApp();
::chre::UniquePtr<::chre::Nanoapp> LoadWearCommsOffloadApp();
::chre::UniquePtr<::chre::Nanoapp> LoadSensorCompressionApp();

// Samples the offload data provider handed over (for the debug view and
// tests), and where they go: the UI data service, once installed.
uint32_t UiSamplesReceived();
void SetUiDataConsumer(vek::mf_services::uidata::SensorSampleConsumer* consumer);
// One provider sample as the UI data service takes it (its variant carries
// every metric's record); none for the reserved alternative.
std::optional<vek::mf_services::uidata::SensorSample> ToUiDataSample(
    const vek::ui_data::SensorSample& sample);
// Input samples the compression algorithm was given (likewise).
uint32_t CompressionSamplesReceived();

}  // namespace data_static

// The list entries, in load order.
#define DATA_STATIC_NANOAPPS                                                     \
  data_static::LoadOffloadDataProviderApp, data_static::LoadWearCommsOffloadApp, \
      data_static::LoadSensorCompressionApp
