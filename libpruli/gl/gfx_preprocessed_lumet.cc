// The Lumet engine's caches: arc band outlines built once as renderer
// paths, and two-stop gradient shaders, both kept while frames use them.
#include <math.h>
#include <string.h>

#include <new>

#include "gl/gfx_engine_lumet.h"
#include "log/log.h"

namespace Graphics {

namespace {
// Builds arc outlines and gradient shaders on first request and stores each under a key made of
// its inputs. An arc is drawn straight into a new entry's bytes, and its counts are packed into
// the entry's header so that a hit can be described again. A gradient entry holds live objects
// instead, so its storages need a cleanup callback. With a null engine, requests report
// kPruliInvalid. Results point into the entry and last no longer than it does.
constexpr float kPi = 3.14159265358979f;
}

// Cuts the sweep into pieces of at most kPieceLimit degrees. Only the first piece may start a
// contour, since a later move would split the outline. A zero sweep emits nothing unless forceMove
// is set.
void ArcPath::arcTo(lumet::SkPath& path, const lumet::SkRect& oval, float start, float sweep, bool forceMove) {
  const float step = sweep >= 0 ? kPieceLimit : -kPieceLimit;
  bool move = forceMove;
  float at = start;
  float left = sweep;
  while (fabsf(left) > kPieceLimit) {
    path.arcTo(oval, at, step, move);
    move = false;
    at += step;
    left -= step;
  }
  if (left != 0 || move) path.arcTo(oval, at, left, move);
}

// Outlines a band of thickness t inside the box, from angle s over k degrees. Direction 0 runs the
// outer edge forwards and the inner one back; the other direction winds the opposite way. eo and
// ei lengthen the outer and inner arc at both ends, in degrees, and shorten them if negative.
void ArcPath::append(lumet::SkPath& path, int direction, float x, float y, float w, float h, float t, float s, float k,
                     float eo, float ei, bool roundCap) {
  const lumet::SkRect outer{x, y, x + w, y + h};
  const lumet::SkRect inner{x + t, y + t, x + w - t, y + h - t};
  if (is_full_circle(k)) {
    // A full ring is two closed contours turning opposite ways, so their windings cancel inside
    // the inner one and leave the hole.
    arcTo(path, outer, 0, direction == 1 ? -360.0f : 360.0f, true);
    path.close();
    arcTo(path, inner, 0, direction == 1 ? 360.0f : -360.0f, true);
    path.close();
    return;
  }
  const float e = s + k;
  auto cap = [&](float angle, float from, float sweep) {
    if (!roundCap) return;
    const float rad = angle * kPi / 180.0f;
    // Centres the cap on the band's middle line. With x = 0, w = h = 100, t = 10 and angle 0, cx
    // is 95 and r is 5, so the half circle joins the outer edge at 100 to the inner at 90.
    const float cx = x + w / 2 + (w - t) / 2 * cosf(rad), cy = y + h / 2 + (h - t) / 2 * sinf(rad);
    const float r = t / 2;
    arcTo(path, lumet::SkRect{cx - r, cy - r, cx + r, cy + r}, from, sweep, false);
  };
  if (direction == 0) {
    arcTo(path, outer, s - eo, k + 2 * eo, true);
    cap(e, e, 180);
    arcTo(path, inner, e + ei, -k - 2 * ei, false);
    cap(s, s + 180, 180);
  } else {
    arcTo(path, inner, s - ei, k + 2 * ei, true);
    cap(e, e + 180, -180);
    arcTo(path, outer, e + eo, -k - 2 * eo, false);
    cap(s, s, -180);
  }
  path.close();
}

// Outlines the stroke as the area between two bands: one grown by hs on its edges and one shrunk
// by hs and wound the other way. Both edges move, so the thickness changes by the full sw.
void ArcPath::appendStroked(lumet::SkPath& path, float x, float y, float w, float h, float t, float s, float k,
                            float sw, bool roundCap) {
  const float hs = sw / 2;
  if (roundCap) {
    // Round ends need no extra angle, as the cap radius changes by hs along with the thickness.
    append(path, 0, x - hs, y - hs, w + sw, h + sw, t + sw, s, k, 0, 0, true);
    append(path, 1, x + hs, y + hs, w - sw, h - sw, t - sw, s, k, 0, 0, true);
    return;
  }
  const float m = fmaxf(w, h);
  // Turns a length into degrees for a given diameter. With m = 100, sw = 4 and t = 10, the outer
  // edge has diameter 104 and gets 2 * 114.6 / 104, about 2.2 degrees; the inner has 76 and gets
  // about 3.0. Both are about 2 units long.
  const float deg = 360.0f / kPi;
  append(path, 0, x - hs, y - hs, w + sw, h + sw, t + sw, s, k, hs * deg / (m + sw), hs * deg / (m - sw - 2 * t),
         false);
  append(path, 1, x + hs, y + hs, w - sw, h - sw, t - sw, s, k, -hs * deg / (m - sw), -hs * deg / (m + sw - 2 * t),
         false);
}

// --- Arcs --------------------------------------------------------------------

namespace {

// Value header: bits 0-7 use counter, 8-10 contours, 11-21 points, 22-31 verbs.
uint32_t ArcHeader(uint32_t counter, const lumet::SkPath& path) {
  // BuildArc rejects larger counts before calling this, so the masks cut nothing off.
  return (counter & 0xFF) | (static_cast<uint32_t>(path.countContours()) & 7u) << 8 |
         (static_cast<uint32_t>(path.countPoints()) & 0x7FFu) << 11 |
         (static_cast<uint32_t>(path.countVerbs()) & 0x3FFu) << 22;
}

// pointCapacity must be the one the entry was built with: the verbs lie after room for all points,
// not after the points in use. out borrows the bytes.
bool SetupPathData(const uint8_t* data, uint32_t header, int pointCapacity, PathData* out) {
  const int contours = static_cast<int>((header >> 8) & 7u);
  const int points = static_cast<int>((header >> 11) & 0x7FFu);
  const int verbs = static_cast<int>(header >> 22);
  if (verbs >= 1024 || contours > 7 || points >= 2048) {
    PRULI_REPORT(kPruliInvalid);
    return false;
  }
  out->points = reinterpret_cast<const lumet::SkPoint*>(data);
  out->verbs = data + pointCapacity * sizeof(lumet::SkPoint);
  out->verbCount = verbs;
  out->pointCount = points;
  out->contourCount = contours;
  return true;
}

// Builds the outline into a fresh entry; false (reported 12) when it is
// beyond what the value header can describe.
template <typename Entry, typename Build>
bool BuildArc(Entry* entry, int pointCapacity, int verbCapacity, PathData* out, Build build) {
  auto* points = reinterpret_cast<lumet::SkPoint*>(entry->data);
  auto* verbs = entry->data + pointCapacity * sizeof(lumet::SkPoint);
  lumet::SkPath path(verbs, verbCapacity, points, pointCapacity);
  build(path);
  if (path.countContours() > 7 || path.countVerbs() >= 1024 || path.countPoints() >= 2048) {
    PRULI_REPORT(kPruliNoMemory);
    return false;
  }
  // The count starts at 1, so the request that builds the entry also counts as a use.
  entry->header = ArcHeader(1, path);
  return SetupPathData(entry->data, entry->header, pointCapacity, out);
}

}  // namespace

PreprocessedArc::~PreprocessedArc() {
  if (engine_ == nullptr) return;
  fill_.reset(engine_, nullptr);
  stroke_.reset(engine_, nullptr);
}

void PreprocessedArc::init(gfxbase* engine) {
  engine_ = engine;
  fill_.init();
  stroke_.init();
}

void PreprocessedArc::clean() {
  fill_.clean(true, nullptr);
  stroke_.clean(true, nullptr);
}

// The outline is built at the origin and the key holds no position, so equal arcs in different
// places share an entry. When this returns false, out is empty.
bool PreprocessedArc::generateFilledArc(float width, float height, float thickness, float start, float sweep,
                                        bool roundCap, PathData* out) {
  *out = PathData{};
  ArcFill key{width, height, thickness, start, sweep, {0, 0}, static_cast<uint8_t>(roundCap ? 1 : 0)};
  if (engine_ == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return false;
  }
  if (FillStorage::Entry* hit = fill_.find(key)) {
    FillStorage::use(hit);
    return SetupPathData(hit->data, hit->header, kFillPoints, out);
  }
  FillStorage::Entry* entry = fill_.allocate(engine_, key, true);
  if (entry == nullptr) return false;
  return BuildArc(entry, kFillPoints, kFillVerbs, out, [&](lumet::SkPath& path) {
    ArcPath::append(path, 0, 0, 0, key.width, key.height, key.thickness, key.start, key.sweep, 0, 0, roundCap);
  });
}

bool PreprocessedArc::generateStrokedArc(float width, float height, float thickness, float start, float sweep,
                                         float strokeWidth, bool roundCap, PathData* out) {
  *out = PathData{};
  ArcStroke key{width, height, thickness, start, sweep, strokeWidth, {0, 0}, static_cast<uint8_t>(roundCap ? 1 : 0)};
  if (engine_ == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return false;
  }
  if (StrokeStorage::Entry* hit = stroke_.find(key)) {
    StrokeStorage::use(hit);
    return SetupPathData(hit->data, hit->header, kStrokePoints, out);
  }
  StrokeStorage::Entry* entry = stroke_.allocate(engine_, key, true);
  if (entry == nullptr) return false;
  return BuildArc(entry, kStrokePoints, kStrokeVerbs, out, [&](lumet::SkPath& path) {
    // A width of zero or less gives the plain band, still stored in stroke_ under that width.
    if (key.strokeWidth <= 0) {
      ArcPath::append(path, 0, 0, 0, key.width, key.height, key.thickness, key.start, key.sweep, 0, 0, roundCap);
    } else {
      ArcPath::appendStroked(path, 0, 0, key.width, key.height, key.thickness, key.start, key.sweep, key.strokeWidth,
                             roundCap);
    }
  });
}

// --- Gradients ---------------------------------------------------------------

PreprocessedShader::~PreprocessedShader() {
  if (engine_ == nullptr) return;
  linear_.reset(engine_, &cleanup_linear);
  radial_.reset(engine_, &cleanup_linear);
}

void PreprocessedShader::init(gfxbase* engine) {
  engine_ = engine;
  linear_.init();
  radial_.init();
}

void PreprocessedShader::cleanup_linear(uint8_t* data) {
  // Serves both storages, since linear and radial entries hold the same GradientData.
  auto* gradient = reinterpret_cast<GradientData*>(data);
  // The GPU gradient object goes back through the shader's release function.
  gradient->shader.release();
  // Ends the object's life only; the bytes belong to the storage.
  gradient->~GradientData();
}

void PreprocessedShader::clean() {
  linear_.clean(true, &cleanup_linear);
  radial_.clean(true, &cleanup_linear);
}

// The kind is not part of the key, so each kind needs its own storage; in a shared one, a radial
// request could find a linear shader.
lumet::SkShader* PreprocessedShader::get(Storage& storage, int kind, lumet::SkPoint p0, lumet::SkPoint p1,
                                         lumet::RGBA_8888 c0, lumet::RGBA_8888 c1) {
  if (engine_ == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  GradientInfo key{c0, c1, p0, p1};
  Storage::Entry* entry = storage.find(key);
  if (entry == nullptr) {
    entry = storage.allocate(engine_, key, false);
    if (entry == nullptr) return nullptr;
    memset(entry->data, 0, sizeof entry->data);
    auto* gradient = new (entry->data) GradientData{};
    gradient->colors[0] = c0;
    gradient->colors[1] = c1;
    lumet::SkShaderInfo& info = gradient->storage.info;
    info.points[0] = p0;
    info.points[1] = kind == lumet::kShaderRadial ? p0 : p1;
    // A radial gradient is centred on p0 and reaches p1: (10, 10) and (13, 14) give a radius of 5.
    info.radius = kind == lumet::kShaderRadial ? hypotf(p1.fX - p0.fX, p1.fY - p0.fY) : 0;
    // Points into the same entry, so the entry must not move while its shader is in use.
    info.colors = gradient->colors;
    info.positions = nullptr;
    info.count = 2;
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    memcpy(info.matrix, identity, sizeof identity);
    // GradientData{} has already made a shader here, so it is destroyed before the real one is
    // built in its place from the finished description.
    gradient->shader.~SkShader();
    new (&gradient->shader) lumet::SkShader(kind, &gradient->storage);
  }
  auto* gradient = reinterpret_cast<GradientData*>(entry->data);
  // Such an entry is not marked as used, and a later hit on it ends here too, without a second
  // build.
  if (gradient->shader.kind() == lumet::kShaderNone) return nullptr;
  Storage::use(entry);
  return &gradient->shader;
}

lumet::SkShader* PreprocessedShader::getLinearGradient(lumet::SkPoint p0, lumet::SkPoint p1, lumet::RGBA_8888 c0,
                                                       lumet::RGBA_8888 c1) {
  return get(linear_, lumet::kShaderLinear, p0, p1, c0, c1);
}

lumet::SkShader* PreprocessedShader::getRadialGradient(lumet::SkPoint p0, lumet::SkPoint p1, lumet::RGBA_8888 c0,
                                                       lumet::RGBA_8888 c1) {
  return get(radial_, lumet::kShaderRadial, p0, p1, c0, c1);
}

}  // namespace Graphics
