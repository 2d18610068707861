#pragma once

// Stillness of one three-axis sensor over windows: the window variance per
// axis turned into a confidence, and the mean over the whole still period.

#include <cstdint>

struct GyroStillDet {
  float var_threshold;
  float confidence_delta;
  bool win_full;
  bool start_new_window;
  uint64_t window_start_time;
  uint64_t last_sample_time;
  // The whole still period.
  uint32_t num_acc_samples;
  float mean_x, mean_y, mean_z;  // sums until reset
  // The current window, relative to its first sample.
  uint32_t num_acc_win_samples;
  float assumed_mean_x, assumed_mean_y, assumed_mean_z;
  float acc_x, acc_y, acc_z;
  float acc_xx, acc_yy, acc_zz;
  float win_mean_x, win_mean_y, win_mean_z;
  float prev_mean_x, prev_mean_y, prev_mean_z;
  float win_var_x, win_var_y, win_var_z;
  float stillness_confidence;
  float prev_stillness_confidence;
};

void gyroStillDetInit(GyroStillDet* det, float var_threshold, float confidence_delta);
void gyroStillDetUpdate(GyroStillDet* det, uint64_t stillness_win_endtime, uint64_t sample_time,
                        float x, float y, float z);
float gyroStillDetCompute(GyroStillDet* det);
void gyroStillDetReset(GyroStillDet* det, bool reset_stats);
