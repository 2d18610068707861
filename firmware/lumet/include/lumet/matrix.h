#pragma once

// Affine matrices and the canvas's save stack.

#include <stdint.h>

#include "lumet/path.h"

namespace lumet {

// Row-major: scale x, skew x, translate x, skew y, scale y, translate y,
// perspective 0, 1, 2.
class SkMatrix {
 public:
  SkMatrix() = default;
  static SkMatrix MakeRotation(float degrees);

  // c and s snap to 0 below 1/4096, so right angles are exact.
  void setRotate(float degrees);
  // this = a x b as affine matrices (the last row becomes 0 0 1).
  void setConcat(const SkMatrix& a, const SkMatrix& b);
  void preConcat(const SkMatrix& m) { setConcat(*this, m); }
  void preTranslate(float dx, float dy);
  void preScale(float sx, float sy);
  SkPoint mapXY(float x, float y) const;
  // Without skew the two corners mapped; otherwise the bounds of the four.
  SkRect mapRect(const SkRect& r) const;
  static SkRect sortAsRect(SkPoint p0, SkPoint p1, SkPoint p2, SkPoint p3);
  bool isIdentity() const;
  // The inverse in double precision; false (unchanged) when the matrix is
  // singular or the inverse is not finite.
  bool invert();

  float operator[](int i) const { return m_[i]; }
  float& operator[](int i) { return m_[i]; }
  const float* data() const { return m_; }

 private:
  float m_[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

struct SkCanvasState {
  SkMatrix matrix;
};

class SkCanvasStateStorage {
 public:
  virtual ~SkCanvasStateStorage() = default;
  // The new count; a full stack keeps its states and returns -1.
  virtual int save(const SkCanvasState& state) = 0;
  // The count left; an empty stack leaves `state` alone and returns -1.
  virtual int restore(SkCanvasState* state) = 0;
  // Forgets every saved state.
  virtual void clear() = 0;
};

template <int kDepth>
class SkCanvasStateStorageFixed : public SkCanvasStateStorage {
 public:
  int save(const SkCanvasState& state) override {
    if (count_ >= kDepth) {
      ++refused_;
      return -1;
    }
    states_[count_++] = state;
    return count_;
  }
  int restore(SkCanvasState* state) override {
    // The restore that balances a refused save gives nothing back: the state
    // it would pop was never pushed.
    if (refused_ > 0) {
      --refused_;
      return -1;
    }
    if (count_ == 0) return -1;
    *state = states_[--count_];
    return count_;
  }
  void clear() override {
    count_ = 0;
    refused_ = 0;
  }
  int count() const { return count_; }

 private:
  SkCanvasState states_[kDepth];
  int count_ = 0;
  int refused_ = 0;
};

using SkCanvasStateStack = SkCanvasStateStorageFixed<32>;

// A canvas's matrix with its save stack: a save past the depth and a
// restore without a save are logged and change nothing.
class SkCanvasMatrixState {
 public:
  explicit SkCanvasMatrixState(SkCanvasStateStorage* storage) : storage_(storage) {}
  void save();
  void restore();
  SkMatrix& matrix() { return current_.matrix; }
  const SkMatrix& matrix() const { return current_.matrix; }

 private:
  SkCanvasStateStorage* storage_;
  SkCanvasState current_;
};

}  // namespace lumet
