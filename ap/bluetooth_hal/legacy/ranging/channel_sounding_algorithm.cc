/*
 * Turns the tone measurements that an initiator and a reflector took over a set of channels into a
 * distance in metres. estimate_distance checks and copies the raw data, then runs data cleaning,
 * one of three estimators (ZP-IFFT, matrix pencil or MUSIC) and result filtering. These stages
 * share no return data: each takes the algorithm object and reads and writes its fields.
 * reset_variables has to run before each new procedure, because channels, peaks and path_distances
 * are appended to. The histories inside the data cleaning and result filtering stages outlive that
 * reset, which is what lets one procedure be combined with earlier ones.
 */
#include "bluetooth_hal/legacy/ranging/channel_sounding_algorithm.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "android-base/properties.h"
#include "bluetooth_hal/util/log.h"

namespace android::hardware::bluetooth::ranging {
namespace {

using aidl::android::hardware::bluetooth::ranging::ChannelSoudingRawData;
using bluetooth_hal::util::Log;
using bluetooth_hal::util::LogSeverity;

constexpr char kTag[] = "veder.ranging";
constexpr char kPrefix[] = "bluetooth.vendor.cs.";

// GetIntProperty returns the default when the property is unset, does not parse or lies outside
// the limits. Callers that store the result in a narrower type still truncate it themselves.
int32_t IntProperty(const char* suffix, int32_t default_value) {
  return static_cast<int32_t>(android::base::GetIntProperty(std::string(kPrefix) + suffix,
                                                            default_value, INT32_MIN, INT32_MAX));
}

bool BoolProperty(const char* suffix, bool default_value) {
  return android::base::GetBoolProperty(std::string(kPrefix) + suffix, default_value);
}

// Excludes 1 as well as 0, so an accepted FFT has at least one butterfly stage.
bool IsPowerOfTwo(uint32_t v) { return v >= 2 && (v & (v - 1)) == 0; }

// Rotates right by `shift` entries (the last ones move to the front).
template <typename T>
void RotateRight(std::vector<T>& v, size_t shift) {
  // The empty case has to leave first, since the modulo below would divide by zero. With [1,2,3,4]
  // and a shift of 1 the result is [4,1,2,3]; a shift of 5 gives the same.
  if (v.empty()) return;
  shift %= v.size();
  std::rotate(v.begin(), v.end() - static_cast<std::ptrdiff_t>(shift), v.end());
}

// Indices of local maxima of `mag` (circular neighbours) at or above
// `threshold`, in index order.
std::vector<uint32_t> LocalMaxima(const std::vector<double>& mag, double threshold) {
  std::vector<uint32_t> out;
  const size_t n = mag.size();
  if (n < 2) return out;
  const size_t last = n - 1;
  // The comparisons are strict on both sides, so a plateau of equal values yields no peak, and
  // neither does a NaN. In [5,1,3] index 0 qualifies, but index 2 does not, because its circular
  // neighbour 5 is larger.
  if (mag[0] > mag[last] && mag[0] >= threshold && mag[0] > mag[1]) out.push_back(0);
  for (size_t i = 1; n >= 3 && i < last; ++i) {
    if (mag[i] > mag[i - 1] && mag[i] >= threshold && mag[i] > mag[i + 1]) {
      out.push_back(static_cast<uint32_t>(i));
    }
  }
  if (mag[last] > mag[last - 1] && mag[last] >= threshold && mag[last] > mag[0]) {
    out.push_back(static_cast<uint32_t>(last));
  }
  return out;
}

// Compares only the number of paths and the number of entries in each. temporal_combining relies
// on it before it indexes old snapshots with the bounds of the current one.
bool SameShape(const PathVectors& a, const PathVectors& b) {
  if (a.size() != b.size()) return false;
  for (size_t j = 0; j < a.size(); ++j) {
    if (a[j].size() != b[j].size()) return false;
  }
  return true;
}

// Appends a value after dropping the oldest ones, so the newest is at the back. A max_size of 0
// empties the history and then still stores the value, so the result is never empty. Lowering
// max_size takes effect at the next push.
template <typename T>
void PushBounded(std::deque<T>& history, uint32_t max_size, T value) {
  while (!history.empty() && history.size() >= max_size) history.pop_front();
  history.push_back(std::move(value));
}

}  // namespace

// ---------------------------------------------------------------------------
// The algorithm

ChannelSoundingAlgorithm::ChannelSoundingAlgorithm() { reset_variables(); }

// Integer division of the maximum lag in channels by the channel step: 48 with a step of 2 gives
// 24 lags, with a step of 5 it gives 9. This number is also the side of the covariance matrices.
uint32_t ChannelSoundingAlgorithm::num_lags() const {
  return channel_step == 0 ? 0 : autocorr_K / channel_step;
}

// Reads the settings from system properties. Values that the later stages could not work with are
// refused with a warning and the previous ones kept; an unknown algo_type keeps the previous
// estimator without a log line.
void ChannelSoundingAlgorithm::change_config() {
  const std::string type = android::base::GetProperty(std::string(kPrefix) + "algo_type", "MUSIC");
  if (type == "ZP_IFFT") {
    algo_type = AlgoType::ZP_IFFT;
  } else if (type == "MATRIX_PENCIL") {
    algo_type = AlgoType::MATRIX_PENCIL;
  } else if (type == "MUSIC") {
    algo_type = AlgoType::MUSIC;
  }
  // The cast keeps the low eight bits, so a property value of 256 selects path 0.
  selected_ap = static_cast<uint8_t>(IntProperty("selected_ap", 0));
  use_autocorr = BoolProperty("use_autocorr", true);
  use_windowing = BoolProperty("apply_windowing", false);
  use_pre_combining = BoolProperty("use_pre_combining", false);
  use_post_combining = BoolProperty("use_post_combining", false);
  use_temporal_combining = BoolProperty("use_temporal_combining", false);
  autocorr_K = static_cast<uint8_t>(IntProperty("autocorr_K", 48));
  use_distance_filtering = BoolProperty("use_distance_filtering", false);
  use_cir_filtering = BoolProperty("use_cir_filtering", false);

  RangingAlgorithm& r = ranging_algorithm;
  // The cast to 16 bits comes before the check: 65536 turns into 0 and is refused, which leaves
  // 32768 as the largest size that can be set.
  const uint32_t fft_size = static_cast<uint16_t>(IntProperty("ranging_algorithm_fft_size", 4096));
  if (IsPowerOfTwo(fft_size)) {
    r.fft_size = fft_size;
  } else {
    Log(LogSeverity::kWarning, kTag,
        "change_config: fft_size " + std::to_string(fft_size) + " is not a power of two, keeping " +
            std::to_string(r.fft_size));
  }
  r.noise_est_interval = IntProperty("ranging_algorithm_noise_est_interval", 20);
  r.shift_distance = IntProperty("ranging_algorithm_shift_distance", 2);
  r.threshold_zp_ifft = IntProperty("ranging_algorithm_threshold_zp_ifft", 20);
  r.threshold_matrix_pencil_svd = IntProperty("ranging_algorithm_threshold_matrix_pencil_svd", 20);
  const uint32_t music_size =
      static_cast<uint16_t>(IntProperty("ranging_algorithm_music_size", 2048));
  if (music_size > 0) {
    r.music_size = music_size;
  } else {
    Log(LogSeverity::kWarning, kTag,
        "change_config: music_size 0 refused, keeping " + std::to_string(r.music_size));
  }
  r.threshold_music_svd = IntProperty("ranging_algorithm_threshold_music_svd", 20);
  r.threshold_music_peak = IntProperty("ranging_algorithm_threshold_music_peak", 15);

  data_cleaning.buffer_max_size =
      static_cast<uint8_t>(IntProperty("data_cleaning_buffer_max_size", 10));
  // Weights are set in percent: 90 becomes 0.9, the factor by which a snapshot fades with each
  // newer procedure.
  data_cleaning.temporal_weight = IntProperty("data_cleaning_temporal_weight", 90) / 100.0;

  ResultFiltering& f = result_filtering;
  f.buffer_max_size = static_cast<uint8_t>(IntProperty("result_filtering_buffer_max_size", 10));
  f.temporal_weight = IntProperty("result_filtering_temporal_weight", 90) / 100.0;
  const double range = IntProperty("result_filtering_cir_max_range", 150);
  const double step = IntProperty("result_filtering_cir_step_size", 5) / 100.0;
  // Range and step are accepted or refused together, because only their ratio tells whether the
  // grid is usable. The defaults give 150 / 0.05 = 3000 points. The lower bound of half a step
  // matches the rounding in cir_temporal_combining, where a ratio of 0.5 still makes one point.
  if (step > 0 && range >= step / 2 && range / step <= static_cast<double>(kMaxCirGrid)) {
    f.cir_max_range = range;
    f.cir_step_size = step;
  } else {
    Log(LogSeverity::kWarning, kTag,
        "change_config: cir_max_range " + std::to_string(range) + " with cir_step_size " +
            std::to_string(step) + " gives no usable grid, keeping the previous values");
  }
  f.cir_std = IntProperty("result_filtering_cir_std", 30) / 100.0;
}

// Clears the results and intermediate data of one procedure. Settings, filtered_distance and the
// histories stay, so a reset does not restart temporal combining or filtering.
void ChannelSoundingAlgorithm::reset_variables() {
  channels.clear();
  sorted_channels.clear();
  num_paths = 0;
  initiator_pct.clear();
  reflector_pct.clear();
  pct_products.clear();
  autocorr.clear();
  covariance.clear();
  square_time_domain_sum.clear();
  autocorr_sum.clear();
  channel_step = 1;
  path_distances.clear();
  distance = kNoDistance;
  confidence = 0;
  peaks.clear();
}

// Checks what parse_raw_data and the data cleaning index without further tests. It relies on
// estimate_distance having found a non-empty initiator list; otherwise init.size() - 1 would wrap
// around.
bool ChannelSoundingAlgorithm::is_usable(const ChannelSoudingRawData& raw_data) const {
  const auto& init = *raw_data.initiatorData.stepTonePcts;
  const size_t steps = raw_data.stepChannels.size();
  auto skip = [](const std::string& why) {
    Log(LogSeverity::kWarning, kTag, "estimate_distance: " + why + ", procedure skipped");
    return false;
  };
  // multiply_and_sort_PCT keeps step indices in uint8_t, so kMaxSteps must not be raised above
  // 256.
  if (steps > kMaxSteps) return skip(std::to_string(steps) + " steps");
  // The last initiator entry is not counted as a path, so a list of 5 entries gives 4 paths.
  const size_t paths = init.size() - 1;
  if (paths == 0) return skip("no antenna path");
  // Post-combining visits the paths in turn and overwrites selected_ap, so its configured value
  // matters only without it.
  if (!use_post_combining && selected_ap >= paths) {
    return skip("selected antenna path " + std::to_string(selected_ap) + " of " +
                std::to_string(paths));
  }
  for (size_t j = 0; j < paths; ++j) {
    if (!init[j]) return skip("initiator path " + std::to_string(j) + " absent");
    if (init[j]->tonePcts.size() < steps) {
      return skip("initiator path " + std::to_string(j) + " holds fewer tones than steps");
    }
  }
  const auto& refl = raw_data.reflectorData.stepTonePcts;
  if (!refl || refl->size() < paths) return skip("reflector paths absent");
  for (size_t k = 0; k < paths; ++k) {
    if (!(*refl)[k]) return skip("reflector path " + std::to_string(k) + " absent");
    // An empty reflector path is allowed, because parse_raw_data fills in unit tones for it. A
    // partly filled one is not, as it would be read past its end.
    const size_t tones = (*refl)[k]->tonePcts.size();
    if (tones != 0 && tones < steps) {
      return skip("reflector path " + std::to_string(k) + " holds fewer tones than steps");
    }
  }
  // Works on a sorted copy, since the tones are matched to stepChannels by position. With a single
  // distinct channel the channel step would come out as 0 and there would be no phase slope to
  // measure.
  std::vector<uint8_t> distinct = raw_data.stepChannels;
  std::sort(distinct.begin(), distinct.end());
  if (std::unique(distinct.begin(), distinct.end()) - distinct.begin() < 2) {
    return skip("fewer than two channels");
  }
  return true;
}

// The tone vectors are assigned afresh but channels is appended to, so channels must be empty on
// entry. If it were not, it would be longer than the tone vectors that multiply_and_sort_PCT
// indexes by its size.
void ChannelSoundingAlgorithm::parse_raw_data(const ChannelSoudingRawData& raw_data) {
  const auto& init = *raw_data.initiatorData.stepTonePcts;
  const auto& refl = *raw_data.reflectorData.stepTonePcts;
  const size_t paths = init.size() - 1;
  num_paths = static_cast<uint32_t>(paths);
  initiator_pct.assign(paths, {});
  reflector_pct.assign(paths, {});
  for (size_t i = 0; i < raw_data.stepChannels.size(); ++i) {
    channels.push_back(raw_data.stepChannels[i]);
    for (size_t j = 0; j < paths; ++j) {
      const auto& t = init[j]->tonePcts[i];
      initiator_pct[j].emplace_back(t.real, t.imaginary);
    }
    for (size_t k = 0; k < paths; ++k) {
      const auto& tones = refl[k]->tonePcts;
      // 1+0i is neutral in the later product, so a path without reflector tones is estimated from
      // the initiator tones alone.
      reflector_pct[k].push_back(tones.empty() ? Complex(1.0, 0.0)
                                               : Complex(tones[i].real, tones[i].imaginary));
    }
  }
}

// Runs one procedure from raw data to distance. kNoDistance marks a procedure that was skipped,
// while an estimate that went through the stages is returned as zero or more.
double ChannelSoundingAlgorithm::estimate_distance(const ChannelSoudingRawData& raw_data) {
  const auto& init = raw_data.initiatorData.stepTonePcts;
  if (!init || init->empty() || !(*init)[0]) {
    Log(LogSeverity::kWarning, kTag, "estimate_distance: no initiator tones, procedure skipped");
    return kNoDistance;
  }
  // Empty tones are not treated as an error: the caller gets what the object currently holds,
  // which is the last estimate, or kNoDistance after a reset.
  if ((*init)[0]->tonePcts.empty()) return distance;
  if (!is_usable(raw_data)) return kNoDistance;
  parse_raw_data(raw_data);
  // Data cleaning fails when temporal combining meets a changed data shape. Stopping here keeps
  // such a procedure out of the result histories too.
  if (!data_cleaning.run(*this)) return kNoDistance;
  ranging_algorithm.run(*this);
  result_filtering.run(*this);
  const double result =
      (use_distance_filtering || use_cir_filtering) ? filtered_distance : distance;
  // The filters report "nothing to average" and "no grid" as NaN. The test must come before
  // std::max, whose result with a NaN depends on the argument order.
  if (std::isnan(result)) return 0.0;
  return std::max(result, 0.0);
}

// ---------------------------------------------------------------------------
// Data cleaning

bool ChannelSoundingAlgorithm::DataCleaning::run(ChannelSoundingAlgorithm& algo) {
  multiply_and_sort_PCT(algo);
  const auto& sc = algo.sorted_channels;
  // Starts from the whole span and shrinks to the smallest gap: channels 2, 4, 8 start at 6 and
  // end at 2. Duplicates are already gone at this point, as one would force the step to 0.
  uint8_t step = sc.empty() ? 0 : static_cast<uint8_t>(sc.back() - sc.front());
  for (size_t i = 1; i < sc.size(); ++i) {
    step = std::min<uint8_t>(step, static_cast<uint8_t>(sc[i] - sc[i - 1]));
  }
  algo.channel_step = step;
  if (algo.use_autocorr) calculate_autocorr(algo);
  calculate_covariance_matrix(algo);
  if (algo.use_temporal_combining) {
    // The current procedure is stored before it is combined, so the history holds plain snapshots
    // and no weight is applied twice. It also makes the last entry the current one, which
    // temporal_combining counts on.
    PushBounded(pct_history, buffer_max_size, algo.pct_products);
    if (algo.use_autocorr) PushBounded(autocorr_history, buffer_max_size, algo.autocorr);
    return temporal_combining(algo);
  }
  return true;
}

// Multiplies the tones of both sides, which cancels the phase offset between their oscillators and
// leaves the round-trip phase. Then it brings the products into channel order with one entry per
// channel, as the later stages need.
void ChannelSoundingAlgorithm::DataCleaning::multiply_and_sort_PCT(ChannelSoundingAlgorithm& algo) {
  const size_t steps = algo.channels.size();
  algo.pct_products.assign(algo.num_paths, {});
  for (size_t j = 0; j < algo.num_paths; ++j) {
    for (size_t i = 0; i < steps; ++i) {
      algo.pct_products[j].push_back(algo.initiator_pct[j][i] * algo.reflector_pct[j][i]);
    }
  }
  std::vector<uint8_t> permutation(steps);
  for (size_t i = 0; i < steps; ++i) permutation[i] = static_cast<uint8_t>(i);
  // Sorting indices instead of channels lets the same order be applied to the products of each
  // path. std::sort is not stable, so which of several tones on one channel comes first is
  // unspecified.
  std::sort(permutation.begin(), permutation.end(),
            [&](uint8_t a, uint8_t b) { return algo.channels[a] < algo.channels[b]; });
  algo.sorted_channels.clear();
  for (uint8_t p : permutation) algo.sorted_channels.push_back(algo.channels[p]);
  for (auto& products : algo.pct_products) {
    ComplexVector sorted;
    sorted.reserve(steps);
    for (uint8_t p : permutation) sorted.push_back(products[p]);
    products = std::move(sorted);
  }
  std::vector<size_t> repeats;
  for (size_t i = 1; i < algo.sorted_channels.size(); ++i) {
    if (algo.sorted_channels[i] == algo.sorted_channels[i - 1]) repeats.push_back(i);
  }
  // Erasing from the back keeps the remaining indices valid. Channels 7, 3, 7 sort to 3, 7, 7, so
  // index 2 is removed from the channels and from each path alike, and the two stay aligned.
  for (auto it = repeats.rbegin(); it != repeats.rend(); ++it) {
    algo.sorted_channels.erase(algo.sorted_channels.begin() + static_cast<std::ptrdiff_t>(*it));
    for (auto& products : algo.pct_products) {
      products.erase(products.begin() + static_cast<std::ptrdiff_t>(*it));
    }
  }
}

// Averages conj(p[k]) * p[l] over the channel pairs that lie m steps apart, so gaps in the channel
// list only reduce the number of pairs. Lag 0 is the mean power of the path. With channels 2, 4, 8
// and a step of 2, lag 1 uses (2,4), lag 2 uses (4,8) and lag 3 uses (2,8).
void ChannelSoundingAlgorithm::DataCleaning::calculate_autocorr(ChannelSoundingAlgorithm& algo) {
  // A step above autocorr_K would give no lags. The result stays empty and the estimators then
  // refuse for lack of input.
  if (algo.channel_step > algo.autocorr_K) return;
  const uint32_t lags = algo.num_lags();
  const auto& sc = algo.sorted_channels;
  algo.autocorr.assign(algo.pct_products.size(), ComplexVector(lags));
  for (size_t j = 0; j < algo.pct_products.size(); ++j) {
    const auto& p = algo.pct_products[j];
    for (uint32_t m = 0; m < lags; ++m) {
      const int diff = static_cast<int>(m) * algo.channel_step;
      Complex sum = 0;
      uint32_t pairs = 0;
      for (size_t k = 0; k < sc.size(); ++k) {
        for (size_t l = k; l < sc.size(); ++l) {
          if (sc[l] - sc[k] == diff) {
            sum += std::conj(p[k]) * p[l];
            ++pairs;
          }
        }
      }
      // A lag no pair of channels spans stays 0.
      algo.autocorr[j][m] = pairs == 0 ? Complex(0) : sum / static_cast<double>(pairs);
    }
  }
}

// Builds one matrix per path for MUSIC by sliding a window of num_lags tones over the channels and
// averaging the outer products. It uses the current procedure only and runs before temporal
// combining and windowing, which do not change it.
void ChannelSoundingAlgorithm::DataCleaning::calculate_covariance_matrix(
    ChannelSoundingAlgorithm& algo) {
  if (algo.channel_step > algo.autocorr_K) return;
  const int n = static_cast<int>(algo.num_lags());
  const auto& sc = algo.sorted_channels;
  algo.covariance.clear();
  for (const auto& p : algo.pct_products) {
    Eigen::MatrixXcd c = Eigen::MatrixXcd::Zero(n, n);
    Eigen::MatrixXd w = Eigen::MatrixXd::Zero(n, n);
    if (!sc.empty()) {
      for (int ch = sc.front(); ch < static_cast<int>(sc.back()) - n + 1; ++ch) {
        // Finds the first channel at or above the window start. When the start itself is not in
        // the list, its slot is left at zero and masked.
        size_t pos = static_cast<size_t>(std::lower_bound(sc.begin(), sc.end(), ch) - sc.begin());
        Eigen::VectorXcd x = Eigen::VectorXcd::Zero(n);
        Eigen::VectorXd mask = Eigen::VectorXd::Zero(n);
        for (int q = 0; q < n; ++q) {
          // pos moves on only after a match, so a gap in the channels leaves a masked slot while
          // pos waits for the slot that fits. The bound on pos covers windows that reach past the
          // last channel.
          if (pos < sc.size() && sc[pos] == ch + q * algo.channel_step) {
            x[q] = p[pos];
            mask[q] = 1;
            ++pos;
          }
        }
        c.noalias() += x * x.adjoint();
        w.noalias() += mask * mask.transpose();
      }
    }
    for (int r = 0; r < n; ++r) {
      // Each entry is divided by the number of windows in which both of its tones were present,
      // not by the number of windows, so gaps do not pull it towards zero.
      for (int s = 0; s < n; ++s) c(r, s) = w(r, s) > 0 ? c(r, s) / w(r, s) : Complex(0);
    }
    Eigen::MatrixXcd fb(n, n);
    for (int r = 0; r < n; ++r) {
      // Forward-backward averaging: the matrix is averaged with its conjugated, doubly reversed
      // copy, which helps to separate correlated reflections. The result stays Hermitian, as the
      // eigensolver in estimate_distance_music requires.
      for (int s = 0; s < n; ++s) fb(r, s) = 0.5 * (c(r, s) + std::conj(c(n - 1 - r, n - 1 - s)));
    }
    algo.covariance.push_back(std::move(fb));
  }
}

// Adds the earlier snapshots to the current procedure, each weighted by its age. With three
// snapshots and a weight of 0.9 the factors are 0.81, 0.9 and 1. False means the procedure has to
// be skipped.
bool ChannelSoundingAlgorithm::DataCleaning::temporal_combining(ChannelSoundingAlgorithm& algo) {
  auto keep_current_only = [](std::deque<PathVectors>& history) {
    while (history.size() > 1) history.pop_front();
  };
  for (const auto& snapshot : pct_history) {
    if (!SameShape(snapshot, algo.pct_products)) {
      Log(LogSeverity::kWarning, kTag,
          "temporal_combining: earlier procedures of another shape dropped, procedure skipped");
      // The newest snapshot is the one just pushed. Keeping it alone lets the next procedure of
      // the same shape combine with it, so a change of shape costs one procedure.
      keep_current_only(pct_history);
      keep_current_only(autocorr_history);
      return false;
    }
  }
  if (algo.use_autocorr) {
    for (const auto& snapshot : autocorr_history) {
      if (!SameShape(snapshot, algo.autocorr)) {
        Log(LogSeverity::kWarning, kTag,
            "temporal_combining: earlier procedures of another shape dropped, procedure skipped");
        keep_current_only(pct_history);
        keep_current_only(autocorr_history);
        return false;
      }
    }
  }
  const size_t t_count = pct_history.size();
  // The bound t + 1 < t_count leaves out the last snapshot, which is already in pct_products with
  // a weight of 1.
  for (size_t t = 0; t + 1 < t_count; ++t) {
    const double weight = std::pow(temporal_weight, static_cast<double>(t_count - 1 - t));
    for (size_t j = 0; j < algo.pct_products.size(); ++j) {
      for (size_t k = 0; k < algo.pct_products[j].size(); ++k) {
        algo.pct_products[j][k] += weight * pct_history[t][j][k];
      }
    }
  }
  if (algo.use_autocorr) {
    const size_t a_count = autocorr_history.size();
    for (auto& lags : algo.autocorr) {
      // Copied by value, because the loop below also divides lags[0] and the following lags need
      // the original. Scaling each path to 1 at lag 0 stops a strong procedure from outweighing
      // the others.
      const Complex lag0 = lags.empty() ? Complex(1) : lags[0];
      for (auto& v : lags) v /= lag0;
    }
    for (size_t t = 0; t + 1 < a_count; ++t) {
      const double weight = std::pow(temporal_weight, static_cast<double>(a_count - 1 - t));
      for (size_t j = 0; j < algo.autocorr.size(); ++j) {
        const auto& old = autocorr_history[t][j];
        for (size_t k = 0; k < old.size(); ++k) algo.autocorr[j][k] += weight * old[k] / old[0];
      }
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Distance estimators

ChannelSoundingAlgorithm::RangingAlgorithm::Fft::Fft(int size) : size_(size), log2_size_(0) {
  while ((1 << (log2_size_ + 1)) <= size_) ++log2_size_;
}

// Radix-2 inverse transform: inputs go to bit-reversed positions, then butterflies of doubling
// width combine them in place. Size 4096 uses 12 index bits. The size must be a power of two,
// which estimate_distance_zp_ifft checks first; missing input entries count as zero.
void ChannelSoundingAlgorithm::RangingAlgorithm::Fft::ComputeComplexIfft(const ComplexVector& in,
                                                                         ComplexVector& out) const {
  const int n = size_;
  out.assign(static_cast<size_t>(n), Complex(0));
  for (int i = 0; i < n && i < static_cast<int>(in.size()); ++i) {
    int r = 0;
    for (int b = 0; b < log2_size_; ++b) r |= ((i >> b) & 1) << (log2_size_ - 1 - b);
    out[static_cast<size_t>(r)] = in[static_cast<size_t>(i)];
  }
  for (int m = 2; m <= n; m <<= 1) {
    // The positive angle makes this the inverse direction; the division by n at the end completes
    // it.
    const Complex wm = std::polar(1.0, kTwoPi / m);
    for (int k = 0; k < n; k += m) {
      Complex w = 1;
      for (int j = 0; j < m / 2; ++j) {
        const Complex t = w * out[static_cast<size_t>(k + j + m / 2)];
        const Complex u = out[static_cast<size_t>(k + j)];
        out[static_cast<size_t>(k + j)] = u + t;
        out[static_cast<size_t>(k + j + m / 2)] = u - t;
        w *= wm;
      }
    }
  }
  for (auto& v : out) v /= static_cast<double>(n);
}

void ChannelSoundingAlgorithm::RangingAlgorithm::run(ChannelSoundingAlgorithm& algo) {
  // Rebuilt on each run, so a size changed by change_config takes effect with the next procedure.
  fft = Fft(static_cast<int>(fft_size));
  // Windowing comes first, since the two pre-combining steps sum the weighted values.
  if (algo.use_windowing) apply_windowing(algo);
  if (algo.use_pre_combining && !algo.use_autocorr) pre_combining_square_time_domain(algo);
  if (algo.use_pre_combining && algo.use_autocorr) pre_combining_add_autocorr(algo);
  if (algo.use_post_combining) {
    const uint8_t selected = algo.selected_ap;
    for (size_t i = 0; i < algo.pct_products.size(); ++i) {
      // The estimators take no path argument and read selected_ap instead, so it is set for each
      // path and restored after the loop. Peaks of all the paths collect in algo.peaks.
      algo.selected_ap = static_cast<uint8_t>(i);
      algo.path_distances.push_back(run_estimator(algo));
    }
    double best = algo.distance;
    for (double d : algo.path_distances) {
      // The shortest distance wins, as reflections only lengthen a path. The NaN test lets a
      // number replace an invalid start value, while a NaN in d fails the comparison and is passed
      // over.
      if (std::isnan(best) || d < best) best = d;
    }
    algo.distance = best;
    algo.selected_ap = selected;
  } else {
    run_estimator(algo);
  }
}

double ChannelSoundingAlgorithm::RangingAlgorithm::run_estimator(ChannelSoundingAlgorithm& algo) {
  switch (algo.algo_type) {
    case AlgoType::ZP_IFFT:
      return estimate_distance_zp_ifft(algo);
    case AlgoType::MATRIX_PENCIL:
      return estimate_distance_matrix_pencil(algo);
    case AlgoType::MUSIC:
      break;
  }
  return estimate_distance_music(algo);
}

void ChannelSoundingAlgorithm::RangingAlgorithm::apply_windowing(ChannelSoundingAlgorithm& algo) {
  const size_t t_count = algo.sorted_channels.size();
  for (auto& p : algo.pct_products) {
    for (size_t t = 0; t < p.size() && t < t_count; ++t) {
      // Hamming weights that rise from 0.08 at the first tone to 1 in the middle, which lowers the
      // side lobes in the distance response.
      p[t] *=
          0.54 - 0.46 * std::cos(kTwoPi * static_cast<double>(t) / static_cast<double>(t_count));
    }
  }
  // The right half of a Hamming window over the lags that exist.
  for (auto& lags : algo.autocorr) {
    const double k = static_cast<double>(lags.size());
    for (size_t i = 0; i < lags.size(); ++i) {
      // Lag 0 keeps almost its full weight and the largest lag loses most: with 24 lags the
      // factors run from about 0.999 down to about 0.095.
      lags[i] *= 0.54 - 0.46 * std::cos(kTwoPi * (k + static_cast<double>(i)) / (2 * k + 1));
    }
  }
}

// Convolving a path with its reversed conjugate gives its two-sided autocorrelation, in which a
// phase common to the whole path cancels. The paths can therefore be summed without working
// against each other. 40 tones give 79 entries.
void ChannelSoundingAlgorithm::RangingAlgorithm::pre_combining_square_time_domain(
    ChannelSoundingAlgorithm& algo) {
  algo.square_time_domain_sum.clear();
  for (size_t j = 0; j < algo.pct_products.size(); ++j) {
    const auto& p = algo.pct_products[j];
    ComplexVector r(p.rbegin(), p.rend());
    for (auto& v : r) v = std::conj(v);
    const ComplexVector q = m_convolve(p, r);
    // The first path sets the length. If m_convolve refuses it, the sum stays empty and the
    // estimator reports that it has no input.
    if (j == 0) algo.square_time_domain_sum.assign(q.size(), Complex(0));
    for (size_t i = 0; i < q.size() && i < algo.square_time_domain_sum.size(); ++i) {
      algo.square_time_domain_sum[i] += q[i];
    }
  }
}

void ChannelSoundingAlgorithm::RangingAlgorithm::pre_combining_add_autocorr(
    ChannelSoundingAlgorithm& algo) {
  algo.autocorr_sum.clear();
  for (size_t j = 0; j < algo.autocorr.size(); ++j) {
    if (j == 0) algo.autocorr_sum.assign(algo.autocorr[0].size(), Complex(0));
    for (size_t i = 0; i < algo.autocorr[j].size() && i < algo.autocorr_sum.size(); ++i) {
      algo.autocorr_sum[i] += algo.autocorr[j][i];
    }
  }
}

namespace {

// The estimator input of the matrix pencil (and the one-sided autocorrelation
// of the ZP-IFFT); empty when the selected path has none.
const ComplexVector* EstimatorInput(const ChannelSoundingAlgorithm& algo) {
  if (algo.use_autocorr) {
    // The combined vector is the same whichever path is selected. It can be empty, so callers test
    // for that as well as for null.
    if (algo.use_pre_combining) return &algo.autocorr_sum;
    return algo.selected_ap < algo.autocorr.size() ? &algo.autocorr[algo.selected_ap] : nullptr;
  }
  if (algo.use_pre_combining) return &algo.square_time_domain_sum;
  return algo.selected_ap < algo.pct_products.size() ? &algo.pct_products[algo.selected_ap]
                                                     : nullptr;
}

// The two-sided Jacobi SVD: the divide-and-conquer one reads past its work
// arrays on matrices of a wide dynamic range (tones spanning many decades,
// which a peer's raw data can carry).
using Svd = Eigen::JacobiSVD<Eigen::MatrixXcd>;

// Logs the reason and leaves algo.distance as it was, so a refused estimate carries on with the
// value from the reset or from the path before.
double Refuse(const ChannelSoundingAlgorithm& algo, const char* estimator, const std::string& why) {
  Log(LogSeverity::kWarning, kTag, std::string(estimator) + ": " + why + ", no estimate");
  return algo.distance;
}

}  // namespace

// Transforms the zero-padded input into a power response over distance and takes the nearest peak
// that rises above the noise. Peak amplitudes go to algo.peaks for the CIR filter.
double ChannelSoundingAlgorithm::RangingAlgorithm::estimate_distance_zp_ifft(
    ChannelSoundingAlgorithm& algo) {
  const ComplexVector* input = EstimatorInput(algo);
  if (input == nullptr || input->empty()) return Refuse(algo, "zp_ifft", "no input");
  ComplexVector x;
  if (algo.use_autocorr) {
    const size_t k = input->size();
    // Mirrors the one-sided lags into the conjugate-symmetric form, so 24 lags become 47 entries
    // with lag 0 once in the middle. With a single lag the loop does not run.
    for (size_t i = k - 1; i >= 1; --i) x.push_back(std::conj((*input)[i]));
    x.insert(x.end(), input->begin(), input->end());
  } else {
    x = *input;
  }
  const size_t n = static_cast<size_t>(fft.size());
  if (!IsPowerOfTwo(static_cast<uint32_t>(n)) || x.size() > n) {
    return Refuse(
        algo, "zp_ifft",
        "fft_size " + std::to_string(n) + " for " + std::to_string(x.size()) + " entries");
  }
  const size_t pad = n - x.size();
  x.resize(n, Complex(0));
  // Centres the data within the padding. Such a circular shift changes only the phase of the
  // spectrum, so power and level are unaffected.
  RotateRight(x, pad / 2);
  ComplexVector spectrum;
  fft.ComputeComplexIfft(x, spectrum);
  std::vector<double> power(n);
  std::vector<double> level(n);
  for (size_t k = 0; k < n; ++k) {
    power[k] = std::norm(spectrum[k]);
    level[k] = 20 * std::log10(std::abs(spectrum[k]));
  }
  // Distance is half the round trip, hence the factor 2. With 4096 bins and 1 MHz spacing this is
  // about 27.3 bins per metre.
  const double bins_per_metre = 2.0 * static_cast<double>(n) * kToneSpacing / kSpeedOfLight;
  const double shift_m = std::trunc(shift_distance);
  const double noise_m = std::trunc(noise_est_interval);
  if (shift_m < 0 || noise_m < 1) {
    return Refuse(algo, "zp_ifft", "negative shift or empty noise interval");
  }
  const size_t e = static_cast<size_t>(shift_m * bins_per_metre);
  const size_t m = static_cast<size_t>(noise_m * bins_per_metre);
  if (m == 0 || e + m > n) return Refuse(algo, "zp_ifft", "noise window outside the response");
  double noise = 0;
  // The response is circular, so its last bins stand for negative distances. The defaults skip the
  // 54 bins next to zero, where a near peak may spill over, and average the 546 bins before them
  // as noise.
  for (size_t k = n - e - m; k < n - e; ++k) noise += power[k];
  noise /= static_cast<double>(m);
  const double threshold = 10 * std::log10(noise) + threshold_zp_ifft;
  bool found = false;
  // Rotating by e bins moves slightly negative distances to the front, so a peak near zero is not
  // split across the wrap. Distances are corrected by subtracting shift_distance: bin 109 at
  // 0.0366 m lies at 3.99 - 2 = 1.99 m.
  const auto found_peaks = m_find_peaks_in_dB(level, found, threshold, static_cast<unsigned>(e));
  last_zp_ifft_level = level;
  RotateRight(last_zp_ifft_level, e);
  const double bin = kSpeedOfLight / (2.0 * static_cast<double>(n) * kToneSpacing);
  for (const auto& [g, v] : found_peaks) {
    algo.peaks.emplace_back(g * bin - shift_distance, Complex(std::pow(10.0, v / 20), 0));
  }
  if (!found) algo.confidence = 0;
  // Peaks come in index order, so the front one is the nearest, not the strongest. When none
  // passes the threshold, it is the highest bin.
  algo.distance = found_peaks.front().first * bin - shift_distance;
  return algo.distance;
}

// Models the input as a sum of rotating exponentials, one per path, and derives their delays from
// eigenvalues instead of a search over a grid. The nearest delay gives the distance; all of them
// go to algo.peaks with their amplitudes.
double ChannelSoundingAlgorithm::RangingAlgorithm::estimate_distance_matrix_pencil(
    ChannelSoundingAlgorithm& algo) {
  const ComplexVector* input = EstimatorInput(algo);
  if (input == nullptr || input->empty()) return Refuse(algo, "matrix_pencil", "no input");
  const ComplexVector& x = *input;
  const int b = static_cast<int>(x.size());
  const int p = b / 3;
  const int rows = b - p;
  const int cols = p + 1;
  // The noise estimate divides by n / 4, which would be 0 below four singular values. Nine samples
  // are the least that pass: p is 3 and the matrix 6 by 4.
  if (std::min(rows, cols) < 4) {
    return Refuse(algo, "matrix_pencil", "fewer than 4 singular values");
  }
  Eigen::MatrixXcd y(rows, cols);
  for (int r = 0; r < rows; ++r) {
    // A Hankel matrix: each row is the input moved on by one sample. The largest index, rows +
    // cols - 2, equals b - 1 and so stays inside the input.
    for (int c = 0; c < cols; ++c) y(r, c) = x[static_cast<size_t>(r + c)];
  }
  if (!y.allFinite()) return Refuse(algo, "matrix_pencil", "tones that are not finite");
  const Svd svd(y, Eigen::ComputeFullU | Eigen::ComputeFullV);
  const Eigen::VectorXd s = svd.singularValues();
  const int n = static_cast<int>(s.size());
  double tail = 0;
  // The smallest quarter of the singular values is taken as noise. Those that exceed it by the
  // threshold are counted as paths, with at least 1 and at most 10.
  for (int i = 3 * n / 4; i < n; ++i) tail += s[i];
  const double noise = std::log10(tail / (n / 4));
  int d = 0;
  for (int i = 0; i < n; ++i) {
    if (20 * std::log10(s[i]) - 20 * noise > threshold_matrix_pencil_svd) ++d;
  }
  d = std::clamp(d, 1, 10);
  const Eigen::MatrixXcd& v = svd.matrixV();
  // The two blocks are the same singular vectors one row apart. The matrix that maps one onto the
  // other has the per-sample rotations of the paths as its eigenvalues.
  const Eigen::MatrixXcd v1 = v.block(0, 0, p, d);
  const Eigen::MatrixXcd v2 = v.block(1, 0, p, d);
  Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXcd> cod(v1.adjoint());
  const Eigen::MatrixXcd a = v2.adjoint() * cod.pseudoInverse();
  Eigen::ComplexEigenSolver<Eigen::MatrixXcd> eig(a, false);
  const Eigen::VectorXcd z = eig.eigenvalues();
  const double offset = 2 * shift_distance / kSpeedOfLight;
  std::vector<double> delays;
  for (int k = 0; k < z.size(); ++k) {
    double tau = offset + std::atan2(z[k].imag(), z[k].real()) / (-kTwoPi * kToneSpacing);
    // A phase fixes the delay only up to 1 microsecond, about 150 m. The offset keeps distances
    // down to -shift_distance from wrapping: with 2 m, -1 m stays -1 m, while -3 m becomes about
    // 147 m.
    if (tau < 0) tau += 1e-6;
    delays.push_back(tau);
  }
  std::sort(delays.begin(), delays.end());
  // The offset is removed only after sorting, so slightly negative delays come first and wrapped
  // ones last.
  for (auto& tau : delays) tau -= offset;
  Eigen::MatrixXcd zm(std::max(b, 1), d);
  for (int l = 0; l < zm.rows(); ++l) {
    for (int k = 0; k < d; ++k) {
      zm(l, k) = std::exp(Complex(0, -kTwoPi * kToneSpacing * l * delays[static_cast<size_t>(k)]));
    }
  }
  Eigen::VectorXcd xv(b);
  for (int l = 0; l < b; ++l) xv[l] = x[static_cast<size_t>(l)];
  // With the delays known, the amplitudes follow from a least-squares fit of the exponentials to
  // the input. They are then scaled so that the strongest has magnitude 1; all-zero amplitudes are
  // left alone.
  Eigen::VectorXcd amp = zm.colPivHouseholderQr().solve(xv);
  const double largest = amp.cwiseAbs().maxCoeff();
  if (largest > 0) amp /= largest;
  for (int k = 0; k < d; ++k) {
    algo.peaks.emplace_back(delays[static_cast<size_t>(k)] * kSpeedOfLight * 0.5, amp[k]);
  }
  algo.distance = delays.front() * kSpeedOfLight * 0.5;
  return algo.distance;
}

// Splits the covariance into signal and noise subspaces and scans delays for steering vectors that
// are nearly orthogonal to the noise part. It reads the covariance of selected_ap whatever the
// autocorrelation and pre-combining switches say.
double ChannelSoundingAlgorithm::RangingAlgorithm::estimate_distance_music(
    ChannelSoundingAlgorithm& algo) {
  if (algo.selected_ap >= algo.covariance.size()) return Refuse(algo, "music", "no covariance");
  const Eigen::MatrixXcd& r = algo.covariance[algo.selected_ap];
  const int n = static_cast<int>(r.rows());
  if (n < 4) return Refuse(algo, "music", "fewer than 4 singular values");
  if (!r.allFinite()) return Refuse(algo, "music", "a covariance that is not finite");
  // The covariance is Hermitian: its singular values are its eigenvalues'
  // magnitudes and its left singular vectors its eigenvectors, in that
  // order, largest first.
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> eig(r);
  if (eig.info() != Eigen::Success) return Refuse(algo, "music", "no eigendecomposition");
  std::vector<int> order(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
  const Eigen::VectorXd& lambda = eig.eigenvalues();
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return std::abs(lambda[a]) > std::abs(lambda[b]); });
  Eigen::VectorXd s(n);
  for (int i = 0; i < n; ++i) s[i] = std::abs(lambda[order[static_cast<size_t>(i)]]);
  double mid = 0;
  // Noise is taken from the third quarter of the sorted values, not from the smallest ones. n is
  // at least 4 here, so n / 4 is not zero.
  for (int i = n / 2; i < 3 * n / 4; ++i) mid += s[i];
  const double noise = std::log10(mid / (n / 4));
  const double top = std::log10(s[0]);
  int f = 0;
  for (int i = 0; i < n; ++i) {
    const double level = 10 * std::log10(s[i]);
    // A value counts as signal only when it is within 30 dB of the largest and also above the
    // noise by the threshold. The factor is 10 because eigenvalues of a covariance are powers.
    if (level > 10 * top - 30 && level - 10 * noise > threshold_music_svd) ++f;
  }
  f = std::clamp(f, 1, 10);
  // Takes the eigenvectors after the first f as the noise subspace. It has no columns when all n
  // values count as signal; norm then stays 0 below and the level is infinite.
  Eigen::MatrixXcd e(n, std::max(n - f, 0));
  for (int k = 0; k < e.cols(); ++k)
    e.col(k) = eig.eigenvectors().col(order[static_cast<size_t>(f + k)]);
  const uint32_t m = music_size;
  std::vector<double> spectrum(m);
  const Eigen::MatrixXcd eh = e.adjoint();
  Eigen::VectorXcd steering(n);
  Eigen::VectorXcd projection(eh.rows());
  for (uint32_t k = 0; k < m; ++k) {
    const double tau = k * 1e-6 / m;
    // a(l) = exp(-j 2pi 1MHz l tau), by repeated rotation.
    const Complex step = std::polar(1.0, -kTwoPi * kToneSpacing * tau);
    Complex a = 1.0;
    for (int l = 0; l < n; ++l) {
      steering[l] = a;
      a *= step;
    }
    double norm = 0.0;
    if (eh.rows() != 0) {
      projection.noalias() = eh * steering;
      norm = projection.squaredNorm();
    }
    spectrum[k] = 10 * std::log10(std::abs(1.0 / norm));
  }
  // The scan advances the phase per matrix row, and rows are channel_step channels apart, so the
  // distance scale includes the step. With 2048 points a bin is about 0.073 m for step 1 and half
  // of that for step 2.
  const double grid = 2.0 * m * algo.channel_step * kToneSpacing;
  const long shift =
      std::lround(2 * shift_distance * m * algo.channel_step * kToneSpacing / kSpeedOfLight);
  // A steering vector has squared length n, so one that lies wholly in the noise subspace gives 1
  // / n. That is the floor the threshold is set above: with n = 24 and 15 dB it is -13.8 + 15 =
  // 1.2 dB.
  const double threshold = 10 * std::log10(1.0 / n) + threshold_music_peak;
  bool found = false;
  const unsigned rotation = shift < 0 ? 0u : static_cast<unsigned>(shift % static_cast<long>(m));
  const auto found_peaks = m_find_peaks_in_dB(spectrum, found, threshold, rotation);
  last_music_spectrum = spectrum;
  RotateRight(last_music_spectrum, rotation);
  algo.confidence = found ? 1.0 : 0.0;
  // Undoes the rotation in whole bins. With the defaults and step 1 the shift is 27 bins, so a
  // peak at index 54 lies at 27 * 0.073, about 1.98 m.
  algo.distance = kSpeedOfLight *
                  (static_cast<double>(found_peaks.front().first) - static_cast<double>(shift)) /
                  grid;
  return algo.distance;
}

ComplexVector ChannelSoundingAlgorithm::RangingAlgorithm::m_convolve(const ComplexVector& a,
                                                                     const ComplexVector& b) {
  if (a.size() > kMaxConvolveInput || b.size() > kMaxConvolveInput) {
    Log(LogSeverity::kWarning, kTag,
        "m_convolve: inputs of " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
            " entries refused");
    return {};
  }
  if (a.empty() || b.empty()) return {};
  ComplexVector out(a.size() + b.size() - 1, Complex(0));
  for (size_t i = 0; i < out.size(); ++i) {
    for (size_t j = 0; j < a.size(); ++j) {
      // The test i >= j comes first because the subtraction is unsigned and would wrap around.
      if (i >= j && i - j < b.size()) out[i] += a[j] * b[i - j];
    }
  }
  return out;
}

std::vector<std::pair<uint32_t, double>>
ChannelSoundingAlgorithm::RangingAlgorithm::m_find_peaks_in_dB(std::vector<double> v, bool& found,
                                                               double threshold, unsigned shift) {
  // The result is never empty, so callers use front() without a check; found tells whether it
  // passed the threshold. Otherwise it holds the highest value, or minus infinity for empty input.
  // v is a copy, so the caller's vector is not rotated.
  found = true;
  std::vector<std::pair<uint32_t, double>> out;
  if (v.empty()) {
    found = false;
    return {{0, -std::numeric_limits<double>::infinity()}};
  }
  RotateRight(v, shift);
  for (uint32_t i : LocalMaxima(v, threshold)) out.emplace_back(i, v[i]);
  if (out.empty()) {
    found = false;
    const auto it = std::max_element(v.begin(), v.end());
    out.emplace_back(static_cast<uint32_t>(it - v.begin()), *it);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Result filtering

void ChannelSoundingAlgorithm::ResultFiltering::run(ChannelSoundingAlgorithm& algo) {
  if (algo.use_distance_filtering) {
    // A MUSIC estimate without a peak above the threshold has confidence 0 and is left out, so the
    // average then rests on the earlier distances alone.
    if (algo.confidence != 0) PushBounded(distance_history, buffer_max_size, algo.distance);
    if (distance_history.empty()) {
      algo.filtered_distance = std::numeric_limits<double>::quiet_NaN();
    } else {
      double sum = 0;
      double weights = 0;
      const size_t h = distance_history.size();
      for (size_t k = 0; k < h; ++k) {
        const double w = std::pow(temporal_weight, static_cast<double>(h - 1 - k));
        sum += w * distance_history[k];
        weights += w;
      }
      // Dividing by the sum of weights keeps the scale right while the history is still short.
      // With a weight of 0.9, distances 1 and 2 give (0.9 + 2) / 1.9, about 1.53.
      algo.filtered_distance = sum / weights;
    }
  }
  // Runs after the distance filter and writes the same field, so with both switched on the CIR
  // result is the one returned.
  if (algo.use_cir_filtering) {
    add_cir_to_buffer(algo);
    cir_temporal_combining(algo);
  }
}

void ChannelSoundingAlgorithm::ResultFiltering::add_cir_to_buffer(ChannelSoundingAlgorithm& algo) {
  PushBounded(cir_history, buffer_max_size, algo.peaks);
}

// Draws each stored peak as a Gaussian on a distance grid and adds them up over the history, so
// peaks that recur at the same distance reinforce each other. The first local maximum gives the
// distance.
void ChannelSoundingAlgorithm::ResultFiltering::cir_temporal_combining(
    ChannelSoundingAlgorithm& algo) {
  const double points = std::round(cir_max_range / cir_step_size);
  if (!(points >= 1) || points > static_cast<double>(kMaxCirGrid)) {
    Log(LogSeverity::kWarning, kTag, "cir_temporal_combining: no grid");
    algo.filtered_distance = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  const size_t g = static_cast<size_t>(points);
  ComplexVector r(g, Complex(0));
  const size_t h = cir_history.size();
  const double variance = cir_std * cir_std;
  for (size_t t = 0; t < h; ++t) {
    const double w = std::pow(temporal_weight, static_cast<double>(h - 1 - t));
    for (const auto& [d, a] : cir_history[t]) {
      // The gain is w times 2 to the power of the complex amplitude, so an amplitude of 0 still
      // adds w and an amplitude of 1 adds 2w.
      const Complex gain = w * std::exp(a * std::log(2.0));
      for (size_t i = 0; i < g; ++i) {
        const double dx = d - static_cast<double>(i) * cir_step_size;
        // With cir_std 0.3 a grid point 0.3 m away from the peak receives e^-1, about 0.37 of the
        // gain.
        r[i] += gain * std::exp(-(dx * dx) / variance);
      }
    }
  }
  last_cir = r;
  bool found = false;
  const auto found_peaks = m_find_peaks(std::move(r), found, 0.01, 0);
  // Grid point i stands for i * cir_step_size, so index 40 with a step of 0.05 gives 2 m.
  algo.filtered_distance = cir_step_size * found_peaks.front().first;
}

std::vector<std::pair<uint32_t, Complex>> ChannelSoundingAlgorithm::ResultFiltering::m_find_peaks(
    ComplexVector v, bool& found, double threshold, unsigned shift) {
  found = true;
  if (v.empty()) {
    found = false;
    return {{0, Complex(std::numeric_limits<double>::quiet_NaN(), 0)}};
  }
  RotateRight(v, shift);
  double largest = 0;
  for (const auto& c : v) largest = std::max(largest, std::abs(c));
  std::vector<double> mag(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    // After scaling, the threshold is a fraction of the strongest entry: 0.01 keeps peaks of at
    // least 1 percent.
    v[i] /= largest;
    mag[i] = std::abs(v[i]);
  }
  std::vector<std::pair<uint32_t, Complex>> out;
  for (uint32_t i : LocalMaxima(mag, threshold)) out.emplace_back(i, v[i]);
  // Unlike m_find_peaks_in_dB, the fallback is entry 0 and not the largest one, which the caller
  // turns into a distance of 0.
  if (out.empty()) {
    found = false;
    out.emplace_back(0, v[0]);
  }
  return out;
}

}  // namespace android::hardware::bluetooth::ranging
