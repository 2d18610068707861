/*
 * Wraps one fusion filter as one output sensor. fusionSensorInit maps the sensor identifier to the
 * inputs it needs; fusionSensorOnSample then turns timestamps into steps, feeds the matching
 * handler and, on accelerometer samples only, derives the output from the attitude. Each input
 * keeps its own last time, so their rates may differ.
 */
#include "calibration/fusion/fusion_sensor.h"

#include <cmath>

#include "pw_assert/check.h"

namespace {

constexpr float kGravity = 9.81f;
constexpr float kRadToDeg = 57.29577951f;

// Times are nanoseconds, subtracted as integers before the conversion to float, which keeps the
// small step exact enough: 1000000000 then 1005000000 gives 0.005 s. `last` follows `now` even
// when time goes back.
float secondsSince(uint64_t* last, uint64_t now) {
  // The first sample of an input has no step; a time that goes back gives
  // none either.
  const float dT = *last == 0 || now <= *last ? 0.0f : static_cast<float>(now - *last) * 1e-9f;
  *last = now;
  return dT;
}

// Slots 3 and 4 of `values` are left untouched; readers must go by value_count.
void threeAxis(FusionSensorOutput* out, float x, float y, float z) {
  out->values[0] = x;
  out->values[1] = y;
  out->values[2] = z;
  out->value_count = 3;
}

}  // namespace

// The angles are 120, 90, 60 and 30 degrees for accuracies 1 to 4; -1 means unknown.
float fusionHeadingAccuracy(uint8_t mag_accuracy) {
  switch (mag_accuracy) {
    case 1:
      return 2.0943952f;
    case 2:
      return 1.5707964f;
    case 3:
      return 1.0471976f;
    case 4:
      return 0.52359879f;
    default:
      return -1.0f;
  }
}

// Clears the whole instance, so publish_interval has to be set after this call; left at zero it
// does not hold back any output. An unknown identifier leaves the instance unchanged.
bool fusionSensorInit(FusionSensorInstance* instance, uint32_t sensor_id) {
  PW_CHECK_NOTNULL(instance);
  bool gyro, mag;
  switch (sensor_id) {
    case kFusionOrientation:
    case kFusionRotationVector:
      gyro = mag = true;
      break;
    case kFusionGravity:
    case kFusionLinearAccel:
    case kFusionGameRotationVector:
      gyro = true;
      mag = false;
      break;
    case kFusionGeomagneticRotationVector:
      gyro = false;
      mag = true;
      break;
    default:
      return false;
  }
  *instance = FusionSensorInstance{};
  instance->sensor_id = sensor_id;
  instance->use_gyro = gyro;
  instance->use_mag = mag;
  initFusion(&instance->fusion,
             FUSION_REINITIALIZE | (gyro ? FUSION_USE_GYRO : 0u) | (mag ? FUSION_USE_MAG : 0u));
  return true;
}

bool fusionSensorOnSample(FusionSensorInstance* s, uint32_t input_id, uint64_t time, float x,
                          float y, float z, uint8_t mag_accuracy, FusionSensorOutput* out) {
  PW_CHECK_NOTNULL(s);
  PW_CHECK_NOTNULL(out);
  const Vec3 v = {x, y, z};
  switch (input_id) {
    case kFusionInputGyro:
      if (s->use_gyro)
        (void)fusionHandleGyro(&s->fusion, &v, secondsSince(&s->last_gyro_time, time));
      return false;
    case kFusionInputMag:
      if (s->use_mag) (void)fusionHandleMag(&s->fusion, &v, secondsSince(&s->last_mag_time, time));
      return false;
    case kFusionInputAccel:
      (void)fusionHandleAcc(&s->fusion, &v, secondsSince(&s->last_acc_time, time));
      break;
    default:
      return false;
  }
  // The handler's result is not consulted: a refused accelerometer sample can still publish the
  // last attitude. Time 0 is excluded because last_publish_time uses it for "never published".
  if (!fusionHasEstimate(&s->fusion) || time == 0 ||
      (s->last_publish_time != 0 && time < s->last_publish_time + s->publish_interval)) {
    return false;
  }

  Mat33 R;
  fusionGetRotationMatrix(&s->fusion, &R);
  Quat q;
  fusionGetAttitude(&s->fusion, &q);
  out->time = time;
  switch (s->sensor_id) {
    case kFusionGravity:
      // The third column of R is up in the device frame. At a 30 degree tilt about x it is (0,
      // 0.5, 0.866), giving (0, 4.905, 8.496).
      threeAxis(out, kGravity * R.elem[0][2], kGravity * R.elem[1][2], kGravity * R.elem[2][2]);
      break;
    case kFusionLinearAccel:
      // A sample at rest measures the same vector, so the difference is close to zero.
      threeAxis(out, x - kGravity * R.elem[0][2], y - kGravity * R.elem[1][2],
                z - kGravity * R.elem[2][2]);
      break;
    case kFusionRotationVector:
    case kFusionGeomagneticRotationVector:
    case kFusionGameRotationVector:
      out->values[0] = q.x;
      out->values[1] = q.y;
      out->values[2] = q.z;
      out->values[3] = q.w;
      out->value_count = 4;
      if (s->sensor_id != kFusionGameRotationVector) {
        out->values[4] = fusionHeadingAccuracy(mag_accuracy);
        out->value_count = 5;
      }
      break;
    case kFusionOrientation: {
      // The sign makes the angle clockwise from north: 40 degrees counter-clockwise yields -40,
      // published as 320.
      float azimuth = std::atan2(-R.elem[0][1], R.elem[0][0]) * kRadToDeg;
      if (azimuth < 0.0f) azimuth += 360.0f;
      const float pitch = std::atan2(-R.elem[1][2], R.elem[2][2]) * kRadToDeg;
      float r02 = R.elem[0][2];
      // Rounding can push the value just past 1, where asin gives NaN. NaN itself fails this test
      // and stays visible in the output.
      if (std::fabs(r02) <= 1.000001f) r02 = std::fmax(-1.0f, std::fmin(1.0f, r02));
      threeAxis(out, azimuth, pitch, std::asin(r02) * kRadToDeg);
      break;
    }
    default:
      return false;
  }
  s->last_publish_time = time;
  return true;
}
