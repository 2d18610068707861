#pragma once

// The animation's path machinery: a builder that emits commands into a
// storage and tracks bounds; storages for the two encodings of path items
// (verbs and points, or a VGLite command stream), growable ones for the
// parser and fixed-capacity ones for the renderer; views and iterators that
// read items back; the path collection block with its lookup by stroke
// geometry; tweening of two paths; and the stroke-to-fill conversion.

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "lumet/path.h"

namespace lottie {

using lumet::SkPoint;

enum PathVerb : uint8_t {
  kVerbMove = 0,
  kVerbLine = 1,
  kVerbQuad = 2,
  kVerbConic = 3,
  kVerbCubic = 4,
  kVerbClose = 5,
  kVerbDone = 6
};
enum PathFormat : uint32_t { kPathFormatSkia = 0, kPathFormatVgLite = 1 };
enum VgLiteOpcode : uint32_t {
  kVgEnd = 0,
  kVgClose = 1,
  kVgMove = 2,
  kVgLine = 4,
  kVgQuad = 6,
  kVgCubic = 8
};

constexpr int kErrInvalid = 22;
constexpr int kErrOverflow = 75;
constexpr int kErrVersion = 95;

struct PathBounds {
  float left, top, right, bottom;
};

class PathInterface {
 public:
  virtual ~PathInterface() = default;
  virtual int Encode(uint8_t verb, const SkPoint* points, int count) = 0;
  virtual void SetBounds(const PathBounds& bounds) = 0;
};

class Serializable {
 public:
  virtual ~Serializable() = default;
  virtual std::vector<uint8_t> Serialize() const = 0;
};

// Verbs and points.
class SkiaPathStorage : public PathInterface {
 public:
  void SetBounds(const PathBounds&) override {}
  virtual const uint8_t* verbs() const = 0;
  virtual const SkPoint* points() const = 0;
  virtual int verb_count() const = 0;
  virtual int point_count() const = 0;
};

class SerializableSkiaPathStorage : public SkiaPathStorage, public Serializable {
 public:
  int Encode(uint8_t verb, const SkPoint* points, int count) override;
  std::vector<uint8_t> Serialize() const override;
  const uint8_t* verbs() const override { return verbs_.data(); }
  const SkPoint* points() const override { return points_.data(); }
  int verb_count() const override { return static_cast<int>(verbs_.size()); }
  int point_count() const override { return static_cast<int>(points_.size()); }

 private:
  std::vector<uint8_t> verbs_;
  std::vector<SkPoint> points_;
};

// Room for N verbs and 6N points; a full storage refuses with 75.
template <int N>
class FixedSkiaPathStorage : public SkiaPathStorage {
 public:
  static constexpr int kVerbs = N;
  static constexpr int kPoints = 6 * N;
  int Encode(uint8_t verb, const SkPoint* points, int count) override;
  const uint8_t* verbs() const override { return verbs_; }
  const SkPoint* points() const override { return points_; }
  int verb_count() const override { return verbCount_; }
  int point_count() const override { return pointCount_; }

 private:
  uint8_t verbs_[N];
  SkPoint points_[6 * N];
  int verbCount_ = 0, pointCount_ = 0;
};

// A VGLite command stream with its bounds.
class VgLitePathStorage : public PathInterface {
 public:
  int Encode(uint8_t verb, const SkPoint* points, int count) override;
  void SetBounds(const PathBounds& bounds) override { bounds_ = bounds; }
  virtual const uint8_t* GetData(size_t* size) const = 0;
  virtual int Append(const uint8_t* bytes, size_t size) = 0;
  const PathBounds& bounds() const { return bounds_; }

 private:
  PathBounds bounds_{0, 0, 0, 0};
};

class SerializableVgLitePathStorage : public VgLitePathStorage, public Serializable {
 public:
  const uint8_t* GetData(size_t* size) const override {
    *size = data_.size();
    return data_.data();
  }
  int Append(const uint8_t* bytes, size_t size) override {
    data_.insert(data_.end(), bytes, bytes + size);
    return 0;
  }
  std::vector<uint8_t> Serialize() const override;

 private:
  std::vector<uint8_t> data_;
};

template <size_t N>
class FixedVgLitePathStorage : public VgLitePathStorage {
 public:
  const uint8_t* GetData(size_t* size) const override {
    *size = used_;
    return data_;
  }
  int Append(const uint8_t* bytes, size_t size) override;

 private:
  alignas(4) uint8_t data_[N];
  size_t used_ = 0;
};

// Emits commands into a storage; bounds cover every point, controls too.
class PathBuilder {
 public:
  explicit PathBuilder(PathInterface* storage);
  int MoveTo(SkPoint p);
  int LineTo(SkPoint p);
  int QuadTo(SkPoint c, SkPoint p);
  int CubicTo(SkPoint c1, SkPoint c2, SkPoint p);
  // One close command however often it is called in a row.
  int Close();
  // The end command, then the bounds into the storage.
  int Finish();
  const PathBounds& bounds() const { return bounds_; }

 private:
  int Emit(uint8_t verb, const SkPoint* points, int count, int line);

  PathBounds bounds_;
  PathInterface* storage_;
  bool closed_ = false;
};

struct SkPathView {
  const SkPoint* points = nullptr;
  uint32_t point_count = 0;
  const uint8_t* verbs = nullptr;
  uint32_t verb_count = 0;
  // Points that are not 4-aligned, or counts that overrun the bytes, give
  // an empty view.
  static SkPathView Deserialize(const uint8_t* bytes, size_t size);
  bool empty() const { return verb_count == 0; }
};

struct VgLitePathView {
  const uint8_t* commands = nullptr;
  size_t size = 0;
  PathBounds bounds{0, 0, 0, 0};
  static VgLitePathView Deserialize(const uint8_t* bytes, size_t size);
};

class PathIterator {
 public:
  virtual ~PathIterator() = default;
  // The next verb; its points from index 1 (a move fills index 0).
  virtual uint8_t Next(SkPoint points[4]) = 0;
};

class SkPathIter : public PathIterator {
 public:
  explicit SkPathIter(const SkPathView& view) : view_(view) {}
  uint8_t Next(SkPoint points[4]) override;

 private:
  SkPathView view_;
  uint32_t verb_ = 0, point_ = 0;
};

class VgLitePathIter : public PathIterator {
 public:
  VgLitePathIter(const uint8_t* commands, size_t size) : data_(commands), size_(size) {}
  uint8_t Next(SkPoint points[4]) override;

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

struct PathLookup {
  enum Kind { kNone, kVgLite, kSkia } kind = kNone;
  SkPathView skia;
  VgLitePathView vglite;
};

class PathCollection : public Serializable {
 public:
  void Add(const Serializable& storage, uint32_t geometry, uint32_t format);
  std::vector<uint8_t> Serialize() const override;
  size_t size() const { return items_.size(); }
  // The VGLite item of that geometry, else the first Skia item, else none.
  static PathLookup GetPath(const uint8_t* block, size_t size, uint32_t geometry);

 private:
  struct Item {
    uint32_t geometry, format;
    std::vector<uint8_t> bytes;
  };
  std::vector<Item> items_;
};

// The path at fraction e between A (being left) and B; 22 on verb mismatch.
int Tween(float e, PathIterator& a, PathIterator& b, PathBuilder& builder);

// The stroke of the source's outline as a fill outline. Cap: 1 butt, 2
// round, else square; join: 1 miter, 2 round, else bevel. 22 for width 0,
// an unsupported verb or a failed conversion.
int StrokePath(PathIterator& source, PathBuilder& builder, float width, uint32_t cap, uint32_t join,
               float miter);

// ---- template bodies -------------------------------------------------------

int ReportPathError(int code, int line, const char* file);

template <int N>
int FixedSkiaPathStorage<N>::Encode(uint8_t verb, const SkPoint* points, int count) {
  if (verbCount_ >= N || count < 0 || pointCount_ + count > 6 * N) {
    return ReportPathError(kErrOverflow, __LINE__, "libpruli/lottie/skia_path_storage");
  }
  verbs_[verbCount_++] = verb;
  for (int i = 0; i < count; ++i) points_[pointCount_++] = points[i];
  return 0;
}

template <size_t N>
int FixedVgLitePathStorage<N>::Append(const uint8_t* bytes, size_t size) {
  if (size > N - used_)
    return ReportPathError(kErrOverflow, __LINE__, "libpruli/lottie/vglite_path_storage");
  for (size_t i = 0; i < size; ++i) data_[used_ + i] = bytes[i];
  used_ += size;
  return 0;
}

}  // namespace lottie
