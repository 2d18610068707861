// Path builder, storages, views, iterators, path collections and tweening.
#include "lottie/path_interface.h"

#include <float.h>
#include <string.h>

#include "log/log.h"
#include "lottie/binary_format.h"

namespace lottie {

// Turns drawing commands into stored paths and reads them back. A builder forwards each command to
// a storage and widens its bounds with the command's points; Finish writes the end command and
// only then hands over the bounds, so it comes before serializing. The storages write two byte
// forms, and the iterators decode either into the same verbs and point slots, so Tween can blend
// two paths without knowing their encoding. A collection packs serialized paths behind a table and
// finds one by geometry without copying, so the returned view lasts only as long as the caller's
// block.
int ReportPathError(int code, int line, const char* file) {
  return fatal_error(file, line, 0, 0, 0, code);
}

namespace {
constexpr const char* kPathSource = "libpruli/lottie/path_interface";

// Both iterators size their reads with this. Close, done, conic and unknown verbs carry no points.
int PointsOf(uint8_t verb) {
  switch (verb) {
    case kVerbMove:
    case kVerbLine:
      return 1;
    case kVerbQuad:
      return 2;
    case kVerbCubic:
      return 3;
    default:
      return 0;
  }
}
}  // namespace

// ---- builder ----------------------------------------------------------------

PathBuilder::PathBuilder(PathInterface* storage)
    : bounds_{FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX}, storage_(storage) {}

int PathBuilder::Emit(uint8_t verb, const SkPoint* points, int count, int line) {
  int rc = storage_ != nullptr ? storage_->Encode(verb, points, count) : kErrInvalid;
  if (rc != 0) return fatal_error(kPathSource, line, 0, 0, 0, rc);
  // Reached only once the storage has taken the command, so a refused one leaves the box alone.
  // The box starts inverted, so the first point sets all four sides: (3, 5) alone gives 3, 5, 3,
  // 5.
  for (int i = 0; i < count; ++i) {
    if (points[i].fX < bounds_.left) bounds_.left = points[i].fX;
    if (points[i].fY < bounds_.top) bounds_.top = points[i].fY;
    if (points[i].fX > bounds_.right) bounds_.right = points[i].fX;
    if (points[i].fY > bounds_.bottom) bounds_.bottom = points[i].fY;
  }
  return 0;
}

int PathBuilder::MoveTo(SkPoint p) {
  closed_ = false;
  return Emit(kVerbMove, &p, 1, __LINE__);
}
int PathBuilder::LineTo(SkPoint p) { return Emit(kVerbLine, &p, 1, __LINE__); }
int PathBuilder::QuadTo(SkPoint c, SkPoint p) {
  SkPoint pts[2] = {c, p};
  return Emit(kVerbQuad, pts, 2, __LINE__);
}
int PathBuilder::CubicTo(SkPoint c1, SkPoint c2, SkPoint p) {
  SkPoint pts[3] = {c1, c2, p};
  return Emit(kVerbCubic, pts, 3, __LINE__);
}
int PathBuilder::Close() {
  if (closed_) return 0;
  closed_ = true;
  return Emit(kVerbClose, nullptr, 0, __LINE__);
}
int PathBuilder::Finish() {
  // A null storage makes Emit fail, so the storage is dereferenced below only when there is one.
  int rc = Emit(kVerbDone, nullptr, 0, __LINE__);
  if (rc == 0) storage_->SetBounds(bounds_);
  return rc;
}

// ---- storages ---------------------------------------------------------------

int SerializableSkiaPathStorage::Encode(uint8_t verb, const SkPoint* points, int count) {
  verbs_.push_back(verb);
  points_.insert(points_.end(), points, points + count);
  return 0;
}

std::vector<uint8_t> SerializableSkiaPathStorage::Serialize() const {
  std::vector<uint8_t> out;
  if (verbs_.empty() || points_.empty()) return out;
  // Twelve header bytes, eight per point, one per verb: move, line and done with two points take
  // 12 + 16 + 3 = 31. Points go before verbs so that they stay 4-aligned when the buffer is, which
  // SkPathView::Deserialize requires.
  out.resize(12 + points_.size() * 8 + verbs_.size());
  Store(out.data(), static_cast<uint32_t>(verbs_.size()));
  Store(out.data() + 4, static_cast<uint32_t>(points_.size()));
  Store(out.data() + 8, uint32_t{1});
  for (size_t i = 0; i < points_.size(); ++i) {
    Store(out.data() + 12 + 8 * i, points_[i].fX);
    Store(out.data() + 16 + 8 * i, points_[i].fY);
  }
  memcpy(out.data() + 12 + points_.size() * 8, verbs_.data(), verbs_.size());
  return out;
}

int VgLitePathStorage::Encode(uint8_t verb, const SkPoint* points, int count) {
  // Indexed by verb, so the order must follow PathVerb. Conic has no opcode and maps to the end
  // command, as does done, which lies past the table.
  static const uint32_t kOpcodes[6] = {kVgMove, kVgLine, kVgQuad, kVgEnd, kVgCubic, kVgClose};
  uint32_t opcode = verb < 6 ? kOpcodes[verb] : kVgEnd;
  uint8_t word[8];
  Store(word, opcode);
  int rc = Append(word, 4);
  for (int i = 0; rc == 0 && i < count; ++i) {
    Store(word, points[i].fX);
    Store(word + 4, points[i].fY);
    rc = Append(word, 8);
  }
  return rc;
}

std::vector<uint8_t> SerializableVgLitePathStorage::Serialize() const {
  // The bounds are zeros until SetBounds has run, which PathBuilder::Finish does last.
  std::vector<uint8_t> out(16 + data_.size());
  Store(out.data(), bounds().left);
  Store(out.data() + 4, bounds().top);
  Store(out.data() + 8, bounds().right);
  Store(out.data() + 12, bounds().bottom);
  if (!data_.empty()) memcpy(out.data() + 16, data_.data(), data_.size());
  return out;
}

// ---- views and iterators ------------------------------------------------------

SkPathView SkPathView::Deserialize(const uint8_t* bytes, size_t size) {
  SkPathView v;
  if (bytes == nullptr || size < 12) return v;
  // The point count is tested first, by division, so that the subtraction for the verbs can't
  // wrap. With 31 bytes, 19 follow the header: up to two points fit, and two leave room for three
  // verbs.
  uint32_t verbs = Load<uint32_t>(bytes);
  uint32_t points = Load<uint32_t>(bytes + 4);
  // Counts that the bytes cannot hold, or points the reader cannot address
  // as floats, give nothing.
  if (points > (size - 12) / 8 || verbs > size - 12 - 8 * size_t{points}) return v;
  if ((reinterpret_cast<uintptr_t>(bytes + 12) & 3) != 0) return v;
  v.point_count = points;
  v.verb_count = verbs;
  v.points = reinterpret_cast<const SkPoint*>(bytes + 12);
  v.verbs = bytes + 12 + 8 * size_t{points};
  return v;
}

VgLitePathView VgLitePathView::Deserialize(const uint8_t* bytes, size_t size) {
  VgLitePathView v;
  if (bytes == nullptr || size <= 15) return v;
  v.bounds = {Load<float>(bytes), Load<float>(bytes + 4), Load<float>(bytes + 8),
              Load<float>(bytes + 12)};
  v.commands = bytes + 16;
  v.size = size - 16;
  return v;
}

uint8_t SkPathIter::Next(SkPoint points[4]) {
  if (points == nullptr || verb_ >= view_.verb_count) return kVerbDone;
  uint8_t verb = view_.verbs[verb_++];
  int n = PointsOf(verb);
  if (point_ + static_cast<uint32_t>(n) > view_.point_count) return kVerbDone;
  const uint8_t* src = reinterpret_cast<const uint8_t*>(view_.points) + 8 * size_t{point_};
  // A move fills slot 0; other verbs start at slot 1 and leave slot 0 as the caller had it.
  int first = verb == kVerbMove ? 0 : 1;
  for (int i = 0; i < n; ++i) {
    points[first + i].fX = Load<float>(src + 8 * i);
    points[first + i].fY = Load<float>(src + 8 * i + 4);
  }
  point_ += static_cast<uint32_t>(n);
  // Conics and verbs above done end the path for the caller.
  if (verb == kVerbConic || verb > kVerbDone) return kVerbDone;
  return verb;
}

uint8_t VgLitePathIter::Next(SkPoint points[4]) {
  if (data_ == nullptr || size_ - pos_ < 4) return kVerbDone;
  uint8_t opcode = static_cast<uint8_t>(Load<uint32_t>(data_ + pos_) & 0xFF);
  uint8_t verb;
  switch (opcode) {
    case kVgClose:
      verb = kVerbClose;
      break;
    case kVgMove:
      verb = kVerbMove;
      break;
    case kVgLine:
      verb = kVerbLine;
      break;
    case kVgQuad:
      verb = kVerbQuad;
      break;
    case kVgCubic:
      verb = kVerbCubic;
      break;
    default:
      return kVerbDone;
  }
  int n = PointsOf(verb);
  // pos_ moves only when the whole command fits, so it never passes size_ and the subtractions
  // can't wrap. After a cut-off command or an end opcode, further calls keep returning done.
  if (size_ - pos_ - 4 < static_cast<size_t>(8 * n)) return kVerbDone;
  pos_ += 4;
  int first = verb == kVerbMove ? 0 : 1;
  for (int i = 0; i < n; ++i) {
    points[first + i].fX = Load<float>(data_ + pos_);
    points[first + i].fY = Load<float>(data_ + pos_ + 4);
    pos_ += 8;
  }
  return verb;
}

// ---- path collection ------------------------------------------------------------

void PathCollection::Add(const Serializable& storage, uint32_t geometry, uint32_t format) {
  // The bytes are taken now, so commands encoded into the storage later don't reach this item.
  items_.push_back(Item{geometry, format, storage.Serialize()});
}

std::vector<uint8_t> PathCollection::Serialize() const {
  // A count, then 12 bytes per entry, then the data. Entries hold a length but no offset, so the
  // data must follow entry order. Items of 31 and 40 bytes give 28 + 71 = 99 bytes, the second
  // starting at 59.
  size_t total = 4 + 12 * items_.size();
  for (const Item& it : items_) total += it.bytes.size();
  std::vector<uint8_t> out(total);
  Store(out.data(), static_cast<uint32_t>(items_.size()));
  size_t data = 4 + 12 * items_.size();
  for (size_t i = 0; i < items_.size(); ++i) {
    Store(out.data() + 4 + 12 * i, items_[i].geometry);
    Store(out.data() + 8 + 12 * i, static_cast<uint32_t>(items_[i].bytes.size()));
    Store(out.data() + 12 + 12 * i, items_[i].format);
    if (!items_[i].bytes.empty())
      memcpy(out.data() + data, items_[i].bytes.data(), items_[i].bytes.size());
    data += items_[i].bytes.size();
  }
  return out;
}

PathLookup PathCollection::GetPath(const uint8_t* block, size_t size, uint32_t geometry) {
  PathLookup result;
  if (block == nullptr || size < 4) return result;
  uint32_t n = Load<uint32_t>(block);
  // Dividing keeps a huge count from overflowing: 28 bytes allow at most two entries.
  if (n > (size - 4) / 12) return result;
  size_t data = 4 + 12 * size_t{n};
  size_t skia = SIZE_MAX;
  uint32_t skiaLength = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* entry = block + 4 + 12 * i;
    uint32_t g = Load<uint32_t>(entry), length = Load<uint32_t>(entry + 4),
             format = Load<uint32_t>(entry + 8);
    if (format == kPathFormatSkia) {
      if (skia == SIZE_MAX) {
        skia = data;
        skiaLength = length;
      }
      continue;
    }
    // Keeps data within size, so the subtraction can't wrap. An overlong item ends the search with
    // none, even if a Skia item was noted.
    if (length > size - data) return result;
    if (g == geometry) {
      result.kind = PathLookup::kVgLite;
      result.vglite = VgLitePathView::Deserialize(block + data, length);
      return result;
    }
    data += length;
  }
  if (skia != SIZE_MAX && skiaLength <= size - skia) {
    result.skia = SkPathView::Deserialize(block + skia, skiaLength);
    if (!result.skia.empty() || result.skia.points != nullptr) result.kind = PathLookup::kSkia;
  }
  return result;
}

// ---- tweening ----------------------------------------------------------------------

int Tween(float e, PathIterator& a, PathIterator& b, PathBuilder& builder) {
  SkPoint pa[4] = {}, pb[4] = {};
  for (;;) {
    uint8_t va = a.Next(pa), vb = b.Next(pb);
    // The shorter path ends the result; commands left in the other are dropped.
    if (va == kVerbDone || vb == kVerbDone) break;
    if (va != vb)
      return fatal_error("libpruli/lottie/canvas_renderer", __LINE__, 0, 0, 0, kErrInvalid);
    // The fraction isn't clamped: 0 gives a, 1 gives b, and 0.25 between 10 and 30 gives 15.
    auto mix = [e](SkPoint x, SkPoint y) {
      return SkPoint{x.fX + e * (y.fX - x.fX), x.fY + e * (y.fY - x.fY)};
    };
    int rc = 0;
    switch (va) {
      case kVerbMove:
        rc = builder.MoveTo(mix(pa[0], pb[0]));
        break;
      case kVerbLine:
        rc = builder.LineTo(mix(pa[1], pb[1]));
        break;
      case kVerbQuad:
        rc = builder.QuadTo(mix(pa[1], pb[1]), mix(pa[2], pb[2])) != 0 ? kErrInvalid : 0;
        break;
      case kVerbCubic:
        rc = builder.CubicTo(mix(pa[1], pb[1]), mix(pa[2], pb[2]), mix(pa[3], pb[3])) != 0
                 ? kErrInvalid
                 : 0;
        break;
      case kVerbClose:
        rc = builder.Close();
        break;
      default:
        break;
    }
    if (rc != 0) return rc;
  }
  return builder.Finish();
}

}  // namespace lottie
