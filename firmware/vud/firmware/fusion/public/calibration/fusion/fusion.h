#pragma once

// Attitude and gyroscope-bias estimation from accelerometer, gyroscope and
// magnetometer samples: an extended Kalman filter in multiplicative error
// form (3 attitude-error and 3 bias-error states, the 6x6 covariance as four
// 3x3 blocks).
//
// Frames: the world is east, north, up; the rotation matrix R of the
// attitude maps world vectors into the device frame.

#include <cstdint>

#include "calibration/math/mat.h"
#include "calibration/math/quat.h"
#include "calibration/math/vec.h"

inline constexpr uint32_t FUSION_USE_MAG = 1u << 0;
inline constexpr uint32_t FUSION_USE_GYRO = 1u << 1;
inline constexpr uint32_t FUSION_REINITIALIZE = 1u << 2;

// Initialisation state bits.
inline constexpr uint32_t ACC = 1u << 0;
inline constexpr uint32_t MAG = 1u << 1;
inline constexpr uint32_t GYRO = 1u << 2;

inline constexpr int kFusionRefused = -22;

struct FusionParam {
  float gyro_var;
  float gyro_bias_var;
  float acc_stdev;
  float mag_stdev;
};

struct Fusion {
  Quat x0;  // attitude
  Vec3 x1;  // gyroscope bias (rad/s)
  Mat33 P[2][2];
  Mat33 GQGt[2][2];
  Mat33 Phi0[2];  // the two transition blocks of the last prediction
  Vec3 Ba;        // gravity direction (up)
  Vec3 Bm;        // magnetic north in the horizontal plane
  uint32_t mInitState;
  float mPredictDt;
  Vec3 mData[3];  // init sums: unit accel, unit mag, integrated gyro
  uint32_t mCount[3];
  uint32_t flags;
  float trustedMagDuration;
  bool magSensorRejected;
  float fakeMagDuration;
  FusionParam param;
};

void initFusion(Fusion* fusion, uint32_t flags);
bool fusionHasEstimate(const Fusion* fusion);
// 0 on success, kFusionRefused when the sample is refused.
int fusionHandleAcc(Fusion* fusion, const Vec3* a, float dT);
int fusionHandleGyro(Fusion* fusion, const Vec3* w, float dT);
int fusionHandleMag(Fusion* fusion, const Vec3* m, float dT);
void fusionGetAttitude(const Fusion* fusion, Quat* attitude);
void fusionGetRotationMatrix(const Fusion* fusion, Mat33* R);

// The steps, for tests and the routines above.
bool fusion_init_complete(Fusion* fusion, uint32_t what, const Vec3* d, float dT);
void updateDt(Fusion* fusion, float dT);
void fusionPredict(Fusion* fusion, const Vec3* w);
void fusionUpdate(Fusion* fusion, const Vec3* z, const Vec3* Bi, float sigma, uint32_t kind);
void fusionCheckState(Fusion* fusion);
