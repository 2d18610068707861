#pragma once

// Moving least-squares line fit over the last kCapacity (x, y) pairs with
// running sums taken about an origin (the first pair, or the oldest after a
// rebuild) to limit cancellation. Updates cost constant time; the sums are
// rebuilt from the buffers when rounding drives a variance negative. A
// variance still negative after the rebuild (rounding on nearly constant
// data) is clamped to 0 and leaves the fit invalid until the next update.
//
// TimeSeriesLinearRegression takes nanosecond times, fits per second, gives
// the intercept at the oldest sample in the window, and rebuilds its sums
// periodically. Single-threaded; no allocation.

#include <cstddef>
#include <cstdint>

namespace morvel::sensors::common {

template <typename Y, size_t kCapacity, typename X>
class MovingLinearRegression {
 public:
  static constexpr uint32_t kMinFitSamples = 3;

  virtual ~MovingLinearRegression() = default;

  virtual void Update(X x, Y y) {
    if ((window_limited_ && n_ >= window_size_) || n_ == kCapacity) RemoveOldestSample();
    xs_[x_write_] = x;
    ys_[y_write_] = y;
    x_write_ = (x_write_ + 1) % kCapacity;
    y_write_ = (y_write_ + 1) % kCapacity;
    if (x_count_ < kCapacity) ++x_count_;
    if (y_count_ < kCapacity) ++y_count_;
    n_ = x_count_;
    if (!origin_present_) {
      origin_present_ = true;
      x0_ = x;
      y0_ = y;
    }
    AddToSums(x, y);
    if (n_ >= kMinFitSamples) UpdateStatistics();
  }

  // False while the fit is invalid or the x values do not vary.
  virtual bool GetFit(double* slope, double* intercept, double* variance) const {
    if (!fit_valid_ || var_e_ == 0.0) return false;
    *slope = cov_ / var_e_;
    *intercept =
        (sum_c_ - *slope * sum_e_) / n_ + static_cast<double>(y0_) - *slope * GetXOffsetScalar();
    *variance = var_c_ - cov_ * cov_ / var_e_;
    return true;
  }

  virtual double XInputToScalar(X d) const { return static_cast<double>(d); }
  virtual double GetXOffsetScalar() const { return XInputToScalar(x0_); }

  void RemoveOldestSample() {
    if (x_count_ == 0 || y_count_ == 0) return;
    const uint32_t oldest = Oldest();
    const double e = XInputToScalar(xs_[oldest] - x0_);
    const double c = static_cast<double>(ys_[oldest] - y0_);
    sum_e_ -= e;
    sum_e2_ -= e * e;
    sum_c_ -= c;
    sum_c2_ -= c * c;
    sum_ec_ -= e * c;
    --x_count_;
    --y_count_;
    n_ = x_count_;
  }

  void RecomputeSums() {
    origin_present_ = false;
    fit_valid_ = false;
    sum_e_ = sum_e2_ = sum_c_ = sum_c2_ = sum_ec_ = 0.0;
    var_e_ = var_c_ = cov_ = 0.0;
    if (x_count_ == 0) return;
    const uint32_t oldest = Oldest();
    origin_present_ = true;
    x0_ = xs_[oldest];
    y0_ = ys_[oldest];
    for (uint32_t i = 0; i < x_count_; ++i) {
      const uint32_t slot = (oldest + i) % kCapacity;
      AddToSums(xs_[slot], ys_[slot]);
    }
    if (n_ < kMinFitSamples) return;
    if (ComputeStatistics()) {
      fit_valid_ = true;
      return;
    }
    // Rebuilt sums that still give a negative variance: nearly constant data.
    if (var_e_ < 0.0) var_e_ = 0.0;
    if (var_c_ < 0.0) var_c_ = 0.0;
    ++negative_variances_;
  }

  // Limits the window to w samples (3 to kCapacity); false otherwise.
  bool SetWindowSize(uint32_t w) {
    if (w < kMinFitSamples || w > kCapacity) return false;
    window_limited_ = true;
    window_size_ = w;
    while (x_count_ > w) RemoveOldestSample();
    if (n_ >= kMinFitSamples) UpdateStatistics();
    return true;
  }

  uint32_t size() const { return n_; }
  bool fit_valid() const { return fit_valid_; }
  // The variance of the y values in the window (valid with the fit).
  double y_variance() const { return var_c_; }
  // Rebuilds whose variance stayed negative (each clamped to 0).
  uint32_t negative_variances() const { return negative_variances_; }

 protected:
  X origin_x() const { return x0_; }
  X oldest_x() const { return xs_[Oldest()]; }
  uint32_t x_count() const { return x_count_; }

 private:
  uint32_t Oldest() const { return (x_write_ + kCapacity - x_count_) % kCapacity; }

  void AddToSums(X x, Y y) {
    const double e = XInputToScalar(x - x0_);
    const double c = static_cast<double>(y - y0_);
    sum_e_ += e;
    sum_e2_ += e * e;
    sum_c_ += c;
    sum_c2_ += c * c;
    sum_ec_ += e * c;
  }

  // The three statistics from the sums; false when a variance is negative.
  bool ComputeStatistics() {
    const double n = n_;
    var_e_ = (sum_e2_ - sum_e_ * sum_e_ / n) / n;
    var_c_ = (sum_c2_ - sum_c_ * sum_c_ / n) / n;
    cov_ = (sum_ec_ - sum_e_ * sum_c_ / n) / n;
    return !(var_e_ < 0.0 || var_c_ < 0.0);
  }

  void UpdateStatistics() {
    if (ComputeStatistics()) {
      fit_valid_ = true;
    } else {
      RecomputeSums();
    }
  }

  X xs_[kCapacity] = {};
  uint32_t x_write_ = 0;
  uint32_t x_count_ = 0;
  Y ys_[kCapacity] = {};
  uint32_t y_write_ = 0;
  uint32_t y_count_ = 0;
  bool origin_present_ = false;
  bool window_limited_ = false;
  uint32_t window_size_ = kCapacity;
  X x0_ = {};
  Y y0_ = {};
  double sum_e_ = 0.0, sum_e2_ = 0.0, sum_c_ = 0.0, sum_c2_ = 0.0, sum_ec_ = 0.0;
  uint32_t n_ = 0;
  bool fit_valid_ = false;
  double var_e_ = 0.0, var_c_ = 0.0, cov_ = 0.0;
  uint32_t negative_variances_ = 0;
};

template <typename Y, size_t kCapacity>
class TimeSeriesLinearRegression : public MovingLinearRegression<Y, kCapacity, int64_t> {
  using Base = MovingLinearRegression<Y, kCapacity, int64_t>;

 public:
  // rebase_interval_ns ≤ 0 disables the periodic rebuild.
  explicit TimeSeriesLinearRegression(int64_t rebase_interval_ns = 0)
      : rebase_interval_ns_(rebase_interval_ns) {}

  void Update(int64_t t_ns, Y y) override {
    Base::Update(t_ns, y);
    if (rebase_interval_ns_ <= 0) return;
    if (last_rebase_ns_ == 0) {
      last_rebase_ns_ = t_ns;
    } else if (t_ns - last_rebase_ns_ > rebase_interval_ns_) {
      Base::RecomputeSums();
      last_rebase_ns_ = t_ns;
    }
  }
  double XInputToScalar(int64_t d) const override { return static_cast<double>(d) * 1e-9; }
  double GetXOffsetScalar() const override {
    return this->x_count() == 0 ? 0.0 : XInputToScalar(this->origin_x() - this->oldest_x());
  }

 private:
  int64_t rebase_interval_ns_;
  int64_t last_rebase_ns_ = 0;
};

}  // namespace morvel::sensors::common
