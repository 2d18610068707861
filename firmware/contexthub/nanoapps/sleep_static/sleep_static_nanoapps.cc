#include "sleep_static/sleep_static_nanoapps.h"

#include "auto_bedtime_mode/auto_bedtime_mode_app.h"
#include "chre/extensions/chrex_publish.h"
#include "falldetection/fall_detection_app.h"
#include "morvel/sensors/falldetection/fall_detection.h"
#include "sensor_publisher/sensor_publisher_app.h"
#include "sleep/sleep_app.h"
#include "smart_wake/smart_wake_app.h"
#include "tarvix_app/tarvix_app.h"
#include "water_detection/water_detection_app.h"
#include "wellness/submersion.h"

namespace sleep_static {
namespace {

// The water detection's model: the wellness library's barometric
// submersion detector, its state held here.
class LibrarySubmersionModel : public chre::water_detection::SubmersionModel {
 public:
  LibrarySubmersionModel() { ResetSubmersionAlgorithm(&state_); }
  bool ProcessBarometerSample(bool submersed, double pressure_hpa) override {
    return ::ProcessBarometerSample(&state_, submersed ? 1 : 0, pressure_hpa) != 0;
  }
  double GetPressureBaseline() const override { return ::GetPressureBaseline(&state_); }
  void Reset(bool) override { ResetSubmersionAlgorithm(&state_); }

 private:
  submersion_state_t state_;
};

// Workout announcements go to the firmware's event publisher.
class PublisherAnnouncer : public chre::sensor_publisher::ExerciseAnnouncer {
 public:
  bool Announce(uint8_t exercise_type, bool ended) override {
    return chrexPublishExerciseTypeEvent(exercise_type, ended ? 1 : 0);
  }
};

chre::SmartWakeApp gSmartWake;
chre::AutoBedtimeModeApp gBedtime;
LibrarySubmersionModel gSubmersionModel;
chre::WaterDetectionApp gWater(gSubmersionModel);
// The ML fall detector; its model runs go through the inference extension.
morvel::sensors::MLFallDetector gFallDetector;
chre::falldetection::ExtensionFallInference gFallInference;
chre::FallDetectionApp gFall(gFallDetector, gFallInference);
PublisherAnnouncer gAnnouncer;
chre::SensorPublisherApp gPublisher(gAnnouncer);

}  // namespace

::chre::UniquePtr<::chre::Nanoapp> LoadWellnessApp() {
  return vek::chre::Load(chre::BuiltInTarvixAlgolibApp());
}
::chre::UniquePtr<::chre::Nanoapp> LoadSleepApp() {
  return vek::chre::Load(chre::BuiltInSleepApp());
}
::chre::UniquePtr<::chre::Nanoapp> LoadSmartWakeApp() { return vek::chre::Load(gSmartWake); }
::chre::UniquePtr<::chre::Nanoapp> LoadAutoBedtimeModeApp() { return vek::chre::Load(gBedtime); }
::chre::UniquePtr<::chre::Nanoapp> LoadWaterDetectionApp() { return vek::chre::Load(gWater); }
::chre::UniquePtr<::chre::Nanoapp> LoadFallDetectionApp() { return vek::chre::Load(gFall); }
::chre::UniquePtr<::chre::Nanoapp> LoadSensorPublisherApp() { return vek::chre::Load(gPublisher); }

}  // namespace sleep_static
