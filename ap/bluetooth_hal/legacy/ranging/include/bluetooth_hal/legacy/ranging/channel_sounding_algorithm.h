#pragma once

// The channel-sounding ranging algorithm: the phase-correction terms of one
// procedure in, a distance in metres and a confidence out. Three stages run
// in order, each reading and writing the algorithm's state: data cleaning
// (tone products sorted by channel, autocorrelation over channel lags and a
// forward-backward averaged covariance, optionally combined with earlier
// procedures), the distance estimator (zero-padded inverse FFT, matrix
// pencil or MUSIC) and result filtering (a weighted average of recent
// distances or a combined channel impulse response).
//
// Not thread-safe: the caller serialises every call on one instance.

#include <complex>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "aidl/android/hardware/bluetooth/ranging/ChannelSoudingRawData.h"

namespace android::hardware::bluetooth::ranging {

using Complex = std::complex<double>;
using ComplexVector = std::vector<Complex>;
// A list of vectors, one per antenna path.
using PathVectors = std::vector<ComplexVector>;
// (distance in metres, complex amplitude).
using Peak = std::pair<double, Complex>;

inline constexpr double kSpeedOfLight = 299792458.0;  // m/s
inline constexpr double kToneSpacing = 1000000.0;     // Hz
inline constexpr double kTwoPi = 6.283185307179586;
// What a procedure that was not estimated returns.
inline constexpr double kNoDistance = 999.0;
// The longest input of `m_convolve` (its counters are 8-bit).
inline constexpr size_t kMaxConvolveInput = 128;
// A procedure holds at most this many steps (the sort keeps 8-bit indices).
inline constexpr size_t kMaxSteps = 256;
// The largest impulse-response grid result filtering builds.
inline constexpr size_t kMaxCirGrid = 1u << 20;

class ChannelSoundingAlgorithm {
 public:
  enum class AlgoType : uint8_t { ZP_IFFT = 0, MATRIX_PENCIL = 1, MUSIC = 2 };

  class DataCleaning {
   public:
    // False when the procedure cannot be combined with the history (its
    // shape differs); the history of the other shape is dropped.
    bool run(ChannelSoundingAlgorithm& algo);

    void multiply_and_sort_PCT(ChannelSoundingAlgorithm& algo);
    void calculate_autocorr(ChannelSoundingAlgorithm& algo);
    void calculate_covariance_matrix(ChannelSoundingAlgorithm& algo);
    bool temporal_combining(ChannelSoundingAlgorithm& algo);

    uint32_t buffer_max_size = 10;
    double temporal_weight = 0.9;
    std::deque<PathVectors> pct_history;
    std::deque<PathVectors> autocorr_history;
  };

  class RangingAlgorithm {
   public:
    // The radix-2 inverse transform of `size` points.
    class Fft {
     public:
      explicit Fft(int size = 4096);
      int size() const { return size_; }
      int log2_size() const { return log2_size_; }
      // `in` and `out` hold size() entries; out(n) = 1/N sum in(k) e^(+j2pi kn/N).
      void ComputeComplexIfft(const ComplexVector& in, ComplexVector& out) const;

     private:
      int size_;
      int log2_size_;
    };

    void run(ChannelSoundingAlgorithm& algo);

    void apply_windowing(ChannelSoundingAlgorithm& algo);
    void pre_combining_square_time_domain(ChannelSoundingAlgorithm& algo);
    void pre_combining_add_autocorr(ChannelSoundingAlgorithm& algo);
    // Each stores its result in `distance` and returns it; an input it
    // cannot take leaves `distance` as it was (999.0 after a reset).
    double estimate_distance_zp_ifft(ChannelSoundingAlgorithm& algo);
    double estimate_distance_matrix_pencil(ChannelSoundingAlgorithm& algo);
    double estimate_distance_music(ChannelSoundingAlgorithm& algo);

    // Full linear convolution; empty when an input holds more than
    // kMaxConvolveInput entries.
    static ComplexVector m_convolve(const ComplexVector& a, const ComplexVector& b);
    // Local maxima (circular neighbours) at or above `threshold` after
    // rotating `v` right by `shift`; with none, `found` is false and the
    // first maximum is the single entry.
    static std::vector<std::pair<uint32_t, double>> m_find_peaks_in_dB(std::vector<double> v,
                                                                       bool& found,
                                                                       double threshold,
                                                                       unsigned shift);

    Fft fft;
    uint32_t fft_size = 4096;
    double noise_est_interval = 20;
    double shift_distance = 1.0;
    double threshold_zp_ifft = 20;
    double threshold_matrix_pencil_svd = 20;
    uint32_t music_size = 2048;
    double threshold_music_svd = 15;
    double threshold_music_peak = 15;

    // Diagnostics of the last ZP-IFFT and MUSIC runs (for plots): the
    // response level in dB after the shift, and the pseudo-spectrum in dB.
    std::vector<double> last_zp_ifft_level;
    std::vector<double> last_music_spectrum;

   private:
    double run_estimator(ChannelSoundingAlgorithm& algo);
  };

  class ResultFiltering {
   public:
    void run(ChannelSoundingAlgorithm& algo);
    void add_cir_to_buffer(ChannelSoundingAlgorithm& algo);
    void cir_temporal_combining(ChannelSoundingAlgorithm& algo);
    // Peaks of |v| normalised by its largest magnitude; with none, `found`
    // is false and the first entry is the single one.
    static std::vector<std::pair<uint32_t, Complex>> m_find_peaks(ComplexVector v, bool& found,
                                                                  double threshold, unsigned shift);

    uint32_t buffer_max_size = 10;
    double temporal_weight = 0.9;
    double cir_max_range = 150;
    double cir_step_size = 0.05;
    double cir_std = 0.3;
    std::deque<double> distance_history;
    std::deque<std::vector<Peak>> cir_history;
    // The combined impulse response of the last run (for plots).
    ComplexVector last_cir;
  };

  ChannelSoundingAlgorithm();

  // Reads the "bluetooth.vendor.cs." properties; the histories are kept.
  void change_config();
  void reset_variables();
  double estimate_distance(
      const ::aidl::android::hardware::bluetooth::ranging::ChannelSoudingRawData& raw_data);
  double get_confidence_level() const { return confidence; }
  void parse_raw_data(
      const ::aidl::android::hardware::bluetooth::ranging::ChannelSoudingRawData& raw_data);

  // Number of autocorrelation lags: autocorr_K / channel_step (0 for step 0).
  uint32_t num_lags() const;

  // Configuration.
  AlgoType algo_type = AlgoType::MUSIC;
  uint8_t selected_ap = 0;
  bool use_autocorr = true;
  bool use_windowing = false;
  bool use_pre_combining = false;
  bool use_post_combining = true;
  bool use_temporal_combining = false;
  uint8_t autocorr_K = 48;
  bool use_distance_filtering = false;
  bool use_cir_filtering = false;

  // Per-procedure state.
  std::vector<uint8_t> channels;
  std::vector<uint8_t> sorted_channels;
  uint32_t num_paths = 0;
  PathVectors initiator_pct;
  PathVectors reflector_pct;
  PathVectors pct_products;
  PathVectors autocorr;
  std::vector<Eigen::MatrixXcd> covariance;
  ComplexVector square_time_domain_sum;
  ComplexVector autocorr_sum;
  uint8_t channel_step = 1;
  std::vector<double> path_distances;
  double distance = kNoDistance;
  double filtered_distance = kNoDistance;
  double confidence = 0;
  std::vector<Peak> peaks;

  DataCleaning data_cleaning;
  RangingAlgorithm ranging_algorithm;
  ResultFiltering result_filtering;

 private:
  // Whether the raw data holds what parse_raw_data and the stages read;
  // logs why not.
  bool is_usable(
      const ::aidl::android::hardware::bluetooth::ranging::ChannelSoudingRawData& raw_data) const;
};

}  // namespace android::hardware::bluetooth::ranging
