// The Lottie document reader: root, assets, layers, shape items, paths and
// animatable properties.
#include "lottie/lottie_parser.h"

#include <float.h>
#include <limits.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <exception>

#include "log/log.h"

namespace lottie {
namespace {

constexpr const char* kParserSource = "libpruli/lottie/lottie_parser";
// Two easing handles that differ by no more than this count as equal when ParseShapes decides
// whether two animated paths can be merged.
constexpr float kEpsilon = 1.1920929e-7f;

// One shared null stands for whatever is missing or of the wrong type. It is static, so the
// returned reference stays valid, and lookups such as Get(Get(item, "ks"), "k") can be chained
// without a check between them.
const Json::Value& Null() {
  static const Json::Value kNull;
  return kNull;
}
// Members and elements without jsoncpp's type assertions.
const Json::Value& Get(const Json::Value& v, const char* key) {
  if (!v.isObject()) return Null();
  const Json::Value* found = v.find(key, key + strlen(key));
  return found != nullptr ? *found : Null();
}
// An index past the end gives the shared null, so a short pair such as [5] reads its second number
// as missing.
const Json::Value& At(const Json::Value& v, Json::ArrayIndex i) {
  if (!v.isArray() || i >= v.size()) return Null();
  return v[i];
}
// Unlike Get, this tells a member that is absent from one that is present with the value null.
bool Has(const Json::Value& v, const char* key) {
  return v.isObject() && v.find(key, key + strlen(key)) != nullptr;
}
// A number, or a boolean as 0 or 1.
bool IsNumber(const Json::Value& v) { return v.isNumeric() || v.isBool(); }
// The fallback covers missing members, strings, arrays and objects. A boolean never reaches it, so
// false gives 0 even where the fallback is 1.
double Num(const Json::Value& v, double fallback = 0) {
  if (v.isBool()) return v.asBool() ? 1 : 0;
  return v.isNumeric() ? v.asDouble() : fallback;
}
// Flags may be written as 1 or true. A string such as "1" is not a number here and counts as
// false.
bool True(const Json::Value& v) { return IsNumber(v) && Num(v) != 0; }

// Converting a double beyond the float range is undefined in C++, so such values become infinities
// first. NaN stays NaN.
float ToF32(double d) {
  if (d != d) return NAN;
  if (d > FLT_MAX) return INFINITY;
  if (d < -FLT_MAX) return -INFINITY;
  return static_cast<float>(d);
}
int32_t TruncI32(double d) {
  if (d != d) return 0;
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(d);
}
// Negative numbers and NaN become 0 instead of wrapping round to a large unsigned value, and large
// ones stop at UINT32_MAX.
uint32_t TruncU32(double d) {
  if (d != d || d <= 0) return 0;
  if (d >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(d);
}
// Maps 0..1 to a byte, rounding down: 0.5 gives 127.5 and so 127. The negated test also catches
// NaN, which compares false with everything and becomes 0.
uint8_t Byte255(double fraction) {
  double v = fraction * 255.0;
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(v);
}
SkPoint Add(SkPoint a, SkPoint b) { return SkPoint{a.fX + b.fX, a.fY + b.fY}; }

bool TypeIs(const Json::Value& item, const char* type) {
  const Json::Value& ty = Get(item, "ty");
  return ty.isString() && ty.asString() == type;
}

// Builds the curve from a contour's last vertex back to its first. Tangents are stored relative to
// their vertex, so both are added to it to get absolute control points. The count is the total
// number of vertices up to the contour's end: a 3-vertex contour appended to a 4-vertex one has
// first 4 and count 7.
CubicBezierPath::Endpoint ClosingEnd(const CubicBezierPath& p, size_t first, size_t count) {
  size_t last = count - 1;
  return CubicBezierPath::Endpoint{Add(p.v[last], p.o[last]), Add(p.v[first], p.i[first]),
                                   p.v[first], count};
}

}  // namespace

// ---- paths --------------------------------------------------------------------

CubicBezierPath& CubicBezierPath::operator+=(const CubicBezierPath& other) {
  // A path without vertices, or whose tangent lists differ in length from them, is passed over,
  // because the merged lists must stay parallel by index.
  if (other.empty() || other.i.size() != other.v.size() || other.o.size() != other.v.size())
    return *this;
  // A path whose tangents do not match its vertices takes nothing more: its
  // outline fails as it is.
  if (i.size() != v.size() || o.size() != v.size()) return *this;
  // On the first merge the path already held has no end recorded yet. It has to be closed off
  // before the new vertices go in, as v.size() is its contour's end only until then.
  if (ends.empty() && !empty()) {
    ends.push_back(ClosingEnd(*this, 0, v.size()));
  }
  size_t first = v.size();
  v.insert(v.end(), other.v.begin(), other.v.end());
  i.insert(i.end(), other.i.begin(), other.i.end());
  o.insert(o.end(), other.o.begin(), other.o.end());
  ends.push_back(ClosingEnd(*this, first, v.size()));
  closed = true;
  return *this;
}

// Replays the vertices as one MoveTo per contour followed by cubics. Merged contours are closed by
// their recorded ends, a single path by its closed flag. The first non-zero code from the builder
// stops the walk and is returned, so the builder may hold part of a path.
int AppendPathDataToBuilder(const CubicBezierPath& path, PathBuilder& builder) {
  size_t n = path.v.size();
  if (n == 0 || path.i.size() != n || path.o.size() != n) {
    return fatal_error(kParserSource, __LINE__, 0, 0, 0, kErrInvalid);
  }
  size_t end = 0;
  bool start = true;
  for (size_t k = 0; k < n; ++k) {
    int rc = start ? builder.MoveTo(path.v[k])
                   : builder.CubicTo(Add(path.v[k - 1], path.o[k - 1]), Add(path.v[k], path.i[k]),
                                     path.v[k]);
    if (rc != 0) return rc;
    start = false;
    // Ends are met in rising order of count, so one cursor is enough. With counts 4 and 7, the
    // closing curve of the first contour is added after vertex 3, and vertex 4 begins with a
    // MoveTo.
    if (end < path.ends.size() && path.ends[end].count == k + 1) {
      // An end at the last vertex but one would leave a final contour of a single vertex, which is
      // refused: with 5 vertices, a first contour of 4 fails at k = 3.
      if (n >= 2 && k == n - 2) return fatal_error(kParserSource, __LINE__, 0, 0, 0, kErrInvalid);
      const CubicBezierPath::Endpoint& e = path.ends[end++];
      rc = builder.CubicTo(e.c1, e.c2, e.p);
      if (rc != 0) return rc;
      start = true;
    }
  }
  // An unmerged path has no recorded ends, so its closing curve is worked out here. An open one
  // simply stops at its last vertex.
  if (path.ends.empty() && path.closed) {
    return builder.CubicTo(Add(path.v[n - 1], path.o[n - 1]), Add(path.v[0], path.i[0]), path.v[0]);
  }
  return 0;
}

// ---- entry ---------------------------------------------------------------------

std::unique_ptr<uint8_t[]> ParseAnimation(const char* text, size_t length, size_t* out_size,
                                          std::string* messages) {
  // Cleared ahead of the parse and set from the local size at the end, so a refused document
  // reports 0 bytes.
  if (out_size != nullptr) *out_size = 0;
  Json::Reader reader;
  Json::Value root;
  const char* begin = text != nullptr ? text : "";
  size_t size = 0;
  std::unique_ptr<uint8_t[]> result;
  // The reader throws on nesting past its limit: that document is refused.
  try {
    reader.parse(begin, begin + (text != nullptr ? length : 0), root, true);
    LottieParser parser(&reader);
    result = parser.Parse(root, &size);
  } catch (const std::exception& e) {
    result.reset();
    size = 0;
    console_printf("PRULI: Lottie document refused: %.120s", e.what());
  }
  // The reader collects both its own syntax errors and the ones LottieParser adds through
  // PushError, so this text covers both. It can be non-empty even when an animation is returned.
  std::string formatted = reader.getFormattedErrorMessages();
  if (!formatted.empty()) console_puts(formatted.c_str());
  if (messages != nullptr) *messages = formatted;
  if (out_size != nullptr) *out_size = size;
  return result;
}

// Records a message without stopping the parse. Callers decide for themselves whether to drop the
// item, and a parser built without a reader stays silent.
void LottieParser::PushError(const Json::Value& value, const char* message) {
  if (reader_ != nullptr) reader_->pushError(value, message);
}

// Fills data_ from the layers and then copies it behind the header. Offsets in slots count from
// the start of that data, not from the start of the buffer. A null result always comes with a size
// of 0.
std::unique_ptr<uint8_t[]> LottieParser::Parse(const Json::Value& root, size_t* out_size) {
  *out_size = 0;
  if (!root.isObject() || root.empty()) return nullptr;
  // Assets go first, so most references from the layers find them stored. assets_ points into
  // root, which must therefore outlive the parse.
  if (Has(root, "assets")) {
    assets_ = &Get(root, "assets");
    ParseAssets(*assets_);
  }
  Header h{};
  h.tag = kFormatTag;
  h.version = kFormatVersion;
  h.width = TruncU32(Num(Get(root, "w")));
  h.height = TruncU32(Num(Get(root, "h")));
  h.frame_rate = TruncU32(Num(Get(root, "fr")));
  h.in_point = TruncI32(Num(Get(root, "ip")));
  h.out_point = TruncI32(Num(Get(root, "op")));
  if (Has(root, "layers")) h.layers = ParseLayers(Get(root, "layers"));
  // Limits can be hit deep inside nested calls, which merely stop reading and leave a mark. The
  // marks are looked at once here, after the layers, and turn the whole document down.
  if (refused_ != nullptr) {
    PushError(root, refused_);
    return nullptr;
  }
  if (too_large_) {
    PushError(root, "The animation is too large");
    return nullptr;
  }
  if (data_.empty()) return nullptr;
  size_t size = kHeaderSize + data_.data().size();
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
  h.Write(buffer.get());
  memcpy(buffer.get() + kHeaderSize, data_.data().data(), data_.data().size());
  *out_size = size;
  return buffer;
}

// ---- assets ---------------------------------------------------------------------

void LottieParser::ParseAssets(const Json::Value& assets) {
  if (!assets.isArray()) {
    PushError(assets, "The assets should be in JSON Array Structure");
    return;
  }
  // Reading one asset may already have read and stored others that its layers refer to. Those are
  // skipped by id, or their data would be written twice.
  for (Json::ArrayIndex k = assets.size(); k-- > 0;) {
    const Json::Value& asset = assets[k];
    const Json::Value& id = Get(asset, "id");
    if (id.isString()) {
      std::string text = id.asString();
      bool stored = std::any_of(asset_list_.begin(), asset_list_.end(),
                                [&](const Asset& a) { return a.precomposition && a.id == text; });
      if (stored) continue;
    }
    Asset parsed;
    if (ParseAsset(asset, &parsed) && parsed.precomposition) {
      asset_list_.push_back(parsed);
    } else {
      PushError(assets, "Failed to parse asset");
    }
  }
}

// Returns true for an asset that has an id but no usable layers, with precomposition left false.
// ParseAssets then reports it, while a layer that refers to it gets its own message.
bool LottieParser::ParseAsset(const Json::Value& asset, Asset* out) {
  const Json::Value& id = Get(asset, "id");
  if (!id.isString() || id.asString().empty()) {
    PushError(asset, "Invalid asset (no id)");
    return false;
  }
  out->id = id.asString();
  out->precomposition = false;
  out->layers = Slot{};
  if (!Has(asset, "layers")) return true;
  // An asset whose layers refer back to it, directly or through others,
  // would be read without end: the inner reference is refused.
  if (std::find(assets_in_progress_.begin(), assets_in_progress_.end(), out->id) !=
      assets_in_progress_.end()) {
    PushError(asset, "Precomposition asset refers to itself");
    return false;
  }
  if (assets_in_progress_.size() >= kMaxNesting) {
    PushError(asset, "Precompositions nested too deeply");
    return false;
  }
  // The id stays on this list for as long as its layers are being read, which is how the checks
  // for circular references see it. The push and pop must enclose the ParseLayers call exactly.
  assets_in_progress_.push_back(out->id);
  Slot layers = ParseLayers(Get(asset, "layers"));
  assets_in_progress_.pop_back();
  if (layers.present() && layers.count() > 0) {
    out->precomposition = true;
    out->layers = layers;
  }
  return true;
}

// Finds a stored precomposition or reads the asset on demand, so an asset may refer to another
// that comes anywhere in the array. Null means an unknown id, one that is still being read, or an
// asset that failed to parse. The pointer leads into asset_list_, so callers should take what they
// need before parsing further.
const LottieParser::Asset* LottieParser::GetOrParseAsset(const std::string& id) {
  for (const Asset& a : asset_list_) {
    if (a.precomposition && a.id == id) return &a;
  }
  if (assets_ == nullptr || !assets_->isArray()) return nullptr;
  if (std::find(assets_in_progress_.begin(), assets_in_progress_.end(), id) !=
      assets_in_progress_.end()) {
    return nullptr;
  }
  for (Json::ArrayIndex k = 0; k < assets_->size(); ++k) {
    const Json::Value& id_value = Get((*assets_)[k], "id");
    if (!id_value.isString() || id_value.asString() != id) continue;
    Asset parsed;
    if (!ParseAsset((*assets_)[k], &parsed)) return nullptr;
    // Added after ParseAsset returns, because that call can itself append the assets it refers to.
    // At this point the last element is certain to be this one.
    asset_list_.push_back(parsed);
    return &asset_list_.back();
  }
  return nullptr;
}

// ---- layers ---------------------------------------------------------------------

Slot LottieParser::ParseLayers(const Json::Value& layers) {
  if (!layers.isArray()) {
    PushError(layers, "The layers should be in JSON Array Structure");
    return Slot{};
  }
  // Once a limit has refused the document, further layer lists are not read, which ends the
  // remaining work quickly.
  if (layers.empty() || refused_ != nullptr) return Slot{};
  // Counts layers over the whole document, nested compositions included, and does so before
  // reading them, so a list that passes the limit is not read at all. A precomposition used by
  // several layers is stored once and counted once.
  layers_read_ += layers.size();
  if (layers_read_ > kMaxLayers) {
    refused_ = "The animation has more than 1000 layers";
    return Slot{};
  }
  std::vector<Element> list;
  // Lottie lists the topmost layer first. Reading from the end puts the bottom layer at the front
  // of the stored list.
  for (Json::ArrayIndex k = layers.size(); k-- > 0;) {
    Element e;
    if (ParseLayerBase(layers[k], &e)) list.push_back(e);
  }
  if (list.empty()) {
    PushError(layers, "No valid layers");
    return Slot{};
  }
  // What the layers refer to has been appended by now, so their records can hold final offsets.
  // The slot covers the layers that were kept: 5 in the document with 2 refused gives a count of
  // 3.
  BinarySerializer::Range r = data_.Append(list);
  return Slot::Offset(r.offset, r.count);
}

// Reads the part that belongs to the layer's type first and then the fields common to the
// supported types. The order matters, as the type's reader assigns a fresh Element to out and
// would wipe fields set earlier.
bool LottieParser::ParseLayerBase(const Json::Value& layer, Element* out) {
  if (True(Get(layer, "hd"))) return false;
  // Mattes and masks are reported but don't drop the layer, which is still read without them.
  if (TruncI32(Num(Get(layer, "tt"))) > 0) PushError(layer, "Matte mode is not supported");
  if (True(Get(layer, "hasMask"))) PushError(layer, "Masking is not supported");
  const Json::Value& ty = Get(layer, "ty");
  if (!IsNumber(ty) || TruncI32(Num(ty)) == -1) {
    PushError(layer, "Layer without a type property");
    return false;
  }
  int32_t type = TruncI32(Num(ty));
  bool ok;
  switch (type) {
    case 0:
      ok = ParsePrecompositionLayer(layer, out);
      break;
    case 1:
      ok = ParseSolidColorLayer(layer, out);
      break;
    case 3:
      *out = Element(kNullLayer);
      ok = true;
      break;
    case 4:
      ok = ParseShapeLayer(layer, out);
      break;
    default:
      PushError(layer, "Unsupported Lottie layer type");
      return false;
  }
  if (!ok) return false;
  uint8_t transform[kTransformSize] = {};
  // A layer without a usable transform is kept, with its transform bytes zero.
  if (!ParseTransform(Get(layer, "ks"), transform)) memset(transform, 0, sizeof transform);
  out->PutBytes(off::kLayerTransform, transform, kTransformSize);
  const Json::Value& ip = Get(layer, "ip");
  // Missing bounds become the ends of the int range, so a layer with neither in nor out point has
  // no limit in time. A precomposition layer that gives an in point takes its start time instead.
  int32_t in = IsNumber(ip) ? TruncI32(Num(ip)) : INT32_MIN;
  if (type == 0 && IsNumber(ip)) in = TruncI32(Num(Get(layer, "st")));
  const Json::Value& op = Get(layer, "op");
  out->Put(off::kLayerIn, in);
  out->Put(off::kLayerOut, IsNumber(op) ? TruncI32(Num(op)) : INT32_MAX);
  // Missing indices become -1, which keeps a layer without a parent apart from one whose parent
  // has index 0.
  out->Put(off::kLayerIndex, TruncI32(Num(Get(layer, "ind"), -1)));
  out->Put(off::kLayerParent, TruncI32(Num(Get(layer, "parent"), -1)));
  return true;
}

// A layer without any usable shape is dropped, and no record is written for it.
bool LottieParser::ParseShapeLayer(const Json::Value& layer, Element* out) {
  if (!Has(layer, "shapes")) return false;
  // Styles and trims reach no further than their own layer. Clearing both scopes keeps the paths
  // of one layer from being outlined for the strokes of another.
  style_scope_.clear();
  trim_scope_.clear();
  std::vector<Element> items = ParseShapes(Get(layer, "shapes"));
  style_scope_.clear();
  trim_scope_.clear();
  if (items.empty()) return false;
  *out = Element(kShapeLayer);
  BinarySerializer::Range r = data_.Append(items);
  out->PutSlot(off::kShapeLayerShapes, Slot::Offset(r.offset, r.count));
  return true;
}

// A solid without area is dropped. A colour that is missing or can't be read leaves the layer in
// place with all four bytes 0.
bool LottieParser::ParseSolidColorLayer(const Json::Value& layer, Element* out) {
  uint32_t width = TruncU32(Num(Get(layer, "sw")));
  uint32_t height = TruncU32(Num(Get(layer, "sh")));
  if (width == 0 || height == 0) return false;
  *out = Element(kSolidColorLayer);
  out->Put(off::kSolidWidth, width);
  out->Put(off::kSolidHeight, height);
  const Json::Value& sc = Get(layer, "sc");
  uint8_t rgba[4] = {};
  if (sc.isString()) {
    std::string text = sc.asString();
    size_t digits = text.size() > 1 ? text.size() - 1 : 0;
    // Eight hex digits fill the 32 bits of n exactly, so longer strings are turned away before
    // their first digits would be shifted out.
    bool hex = text.size() > 1 && text[0] == '#' && digits <= 8;
    uint32_t n = 0;
    for (size_t k = 1; hex && k < text.size(); ++k) {
      char c = text[k];
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) hex = false;
      n = (n << 4) | static_cast<uint32_t>(d < 0 ? 0 : d);
    }
    if (hex) {
      // Six digits carry no alpha, so an opaque one is added: "#ff8000" becomes 0xFF8000FF and is
      // stored as the bytes 255, 128, 0, 255.
      if (digits == 6) n = (n << 8) | 0xFF;
      rgba[0] = static_cast<uint8_t>(n >> 24);
      rgba[1] = static_cast<uint8_t>(n >> 16);
      rgba[2] = static_cast<uint8_t>(n >> 8);
      rgba[3] = static_cast<uint8_t>(n);
    }
  }
  out->PutBytes(off::kSolidColor, rgba, 4);
  return true;
}

// The record refers to the asset's layer list and does not copy it, so two layers with the same
// refId share one stored list.
bool LottieParser::ParsePrecompositionLayer(const Json::Value& layer, Element* out) {
  if (!Has(layer, "refId")) {
    PushError(layer, "Invalid 'Precomposition' layer: No id");
    return false;
  }
  const Json::Value& ref = Get(layer, "refId");
  if (!ref.isString() || ref.asString().empty()) {
    PushError(layer, "Invalid 'Precomposition' layer: The id must be in string format");
    return false;
  }
  const Json::Value& tm = Get(layer, "tm");
  Slot remap;
  // The time remap may be a full property or a bare number, which is stored as a static value.
  // Anything else leaves the slot absent.
  if (tm.isObject()) {
    remap = FloatProperty(tm);
  } else if (tm.isNumeric()) {
    remap = Slot::Static(FloatScalar{ToF32(tm.asDouble())});
  }
  int32_t start = TruncI32(Num(Get(layer, "st")));
  float stretch = ToF32(Num(Get(layer, "sr"), 1.0));
  if (assets_ == nullptr) {
    PushError(layer, "The animation document does not provide assets");
    return false;
  }
  std::string id = ref.asString();
  // GetOrParseAsset also returns null for an asset that is still being read. Testing it here first
  // lets the message name the circular reference and not a missing asset.
  if (std::find(assets_in_progress_.begin(), assets_in_progress_.end(), id) !=
      assets_in_progress_.end()) {
    PushError(layer, "Precomposition asset refers to itself");
    return false;
  }
  const Asset* asset = GetOrParseAsset(id);
  if (asset == nullptr) {
    PushError(layer, "No asset found with the given id");
    return false;
  }
  if (!asset->precomposition) {
    PushError(layer, "Only 'Precomposition' assets are supported");
    return false;
  }
  Slot layers = asset->layers;
  *out = Element(kPrecompositionLayer);
  out->PutSlot(off::kPrecompTimeRemap, remap);
  out->Put(off::kPrecompStart, start);
  out->Put(off::kPrecompStretch, stretch);
  out->PutSlot(off::kPrecompLayers, layers);
  return true;
}

// ---- shape items ------------------------------------------------------------------

void LottieParser::WriteStatic(CubicBezierPath* path, std::vector<Element>* list) {
  // Turns the pending static paths into one path element, built for the styles and trims in scope
  // at this moment. The pending path is emptied even when no element comes of it, so it can't be
  // written twice.
  if (path->empty()) return;
  BinaryBlob blob;
  if (CreatePathShape(*path, &blob)) {
    Element e(kPathShape);
    e.PutSlot(off::kPathValue, Slot::Static(blob));
    list->push_back(e);
  }
  *path = CubicBezierPath{};
}

// Writes one path element per group of keyframes and drops a group that yields no usable frame.
void LottieParser::WriteAnimated(std::vector<AnimatedPath>* paths, std::vector<Element>* list) {
  for (const AnimatedPath& frames : *paths) {
    Element e;
    if (CreatePathShape(frames, &e)) list->push_back(e);
  }
  paths->clear();
}

// Reads the items from last to first, so a style is in scope before the paths listed ahead of it,
// which are the ones it paints. Neighbouring paths are held back and merged: static ones in
// static_paths, animated ones in animated, which holds at most one entry between items. Another
// kind of item, or the end of the list, writes out what is pending.
std::vector<Element> LottieParser::ParseShapes(const Json::Value& items) {
  std::vector<Element> list;
  if (!items.isArray()) return list;
  CubicBezierPath static_paths;
  std::vector<AnimatedPath> animated;
  for (Json::ArrayIndex k = items.size(); k-- > 0;) {
    const Json::Value& item = items[k];
    bool first = k == 0;
    bool ordinary = true;
    bool alone = false;  // a first static path, read without flushing
    if (TypeIs(item, "sh")) {
      if (True(Get(item, "hd"))) continue;
      AnimatedPath frames;
      if (ParseAnimatedPathShape(item, &frames)) {
        // Static paths read so far are written before the animated one is held, so they keep their
        // place ahead of it.
        WriteStatic(&static_paths, &list);
        animated.push_back(std::move(frames));
        ordinary = false;
        if (animated.size() == 2) {
          AnimatedPath& a = animated[0];
          const AnimatedPath& b = animated[1];
          // Merging joins the paths frame by frame, so both need the same number of keyframes with
          // equal times and easing. Two paths keyed at 0 and 30 with the same handles become one
          // element, while keys at 0 and 20 in the second keep them apart.
          bool match = a.size() == b.size();
          for (size_t f = 0; match && f < a.size(); ++f) {
            match = a[f].start == b[f].start && a[f].end == b[f].end &&
                    fabsf(a[f].in_x - b[f].in_x) <= kEpsilon &&
                    fabsf(a[f].in_y - b[f].in_y) <= kEpsilon &&
                    fabsf(a[f].out_x - b[f].out_x) <= kEpsilon &&
                    fabsf(a[f].out_y - b[f].out_y) <= kEpsilon;
          }
          if (match) {
            for (size_t f = 0; f < a.size(); ++f) a[f].value += b[f].value;
          } else {
            // Without a match the new path takes the ordinary route below: the one already held is
            // written, then this item is read again by ParseShape as a path of its own.
            ordinary = true;
          }
          animated.pop_back();
        }
        if (!ordinary && first) WriteAnimated(&animated, &list);
      } else if (first && static_paths.empty()) {
        // Nothing is pending to merge with, so ParseShape reads the item directly. It also handles
        // a path that ExtractPathShape would turn down because its value is an array.
        alone = true;
      } else {
        ordinary = false;
        CubicBezierPath path;
        if (ExtractPathShape(item, &path)) {
          // A path alone keeps its own closed flag; merged paths are closed.
          if (static_paths.empty()) {
            static_paths = path;
          } else {
            static_paths += path;
          }
        }
      }
    }
    if (!ordinary) continue;
    if (!alone) {
      // Pending paths must be written before the item is parsed and can join a scope. In the list
      // path A, fill 1, path B, fill 2, path B is pending when fill 1 is reached. It is written
      // for fill 2 alone, and path A later gets both.
      WriteStatic(&static_paths, &list);
      WriteAnimated(&animated, &list);
    }
    Element e;
    if (!ParseShape(item, &e)) continue;
    uint32_t kind = e.kind();
    if (IsStyleKind(kind)) {
      style_scope_.push_back(e);
      list.push_back(e);
    } else if (kind == kTrimPathModifier) {
      trim_scope_.push_back(e);
      list.push_back(e);
    } else if (kind == kTransformShape) {
      // The transform always sits at the front, and there is at most one: a transform met later in
      // this walk replaces the one before it. ParseGroupShape relies on this when it lifts the
      // transform out.
      if (!list.empty() && list.front().kind() == kTransformShape) {
        list.front() = e;
      } else {
        list.insert(list.begin(), e);
      }
    } else {
      list.push_back(e);
    }
  }
  WriteStatic(&static_paths, &list);
  WriteAnimated(&animated, &list);
  return list;
}

// Reads one item into a record and returns false for a hidden, unknown or incomplete one, which
// the caller skips. Path and group items append to data_ while they are read, using the current
// scopes, so the caller must have those up to date.
bool LottieParser::ParseShape(const Json::Value& item, Element* out) {
  if (True(Get(item, "hd"))) return false;
  const Json::Value& ty = Get(item, "ty");
  if (!ty.isString() || ty.asString().size() != 2) {
    PushError(item, "Unknown shape type");
    return false;
  }
  std::string t = ty.asString();
  if (t == "rc" || t == "el") {
    bool rect = t == "rc";
    *out = Element(rect ? kRectShape : kEllipseShape);
    out->Put(rect ? off::kRectDirection : off::kEllipseDirection, TruncU32(Num(Get(item, "d"))));
    out->PutSlot(rect ? off::kRectCenter : off::kEllipseCenter, CoordinateProperty(Get(item, "p")));
    out->PutSlot(rect ? off::kRectSize : off::kEllipseSize, CoordinateProperty(Get(item, "s")));
    if (rect) out->PutSlot(off::kRectRoundness, ScalarProperty(Get(item, "r")));
    return true;
  }
  if (t == "sh") {
    if (!Has(item, "ks")) return false;
    Slot path = PathProperty(Get(item, "ks"));
    if (!path.present()) return false;
    *out = Element(kPathShape);
    out->PutSlot(off::kPathValue, path);
    return true;
  }
  if (t == "fl") {
    *out = Element(kFillStyle);
    out->PutSlot(off::kFillOpacity, OpacityProperty(Get(item, "o")));
    out->PutSlot(off::kFillColor, ColorProperty(Get(item, "c")));
    return true;
  }
  if (t == "st") {
    if (!item.isObject() || item.empty()) return false;
    *out = Element(kStrokeStyle);
    out->PutSlot(off::kStrokeColor, ColorProperty(Get(item, "c")));
    out->PutSlot(off::kStrokeWidth, ScalarProperty(Get(item, "w")));
    out->PutSlot(off::kStrokeOpacity, OpacityProperty(Get(item, "o")));
    // The type passed to Put sets how many bytes are stored. CreatePathShape reads the cap back as
    // one byte and the join and miter as 32-bit values, so the two places must change together.
    out->Put(off::kStrokeCap, static_cast<uint8_t>(TruncU32(Num(Get(item, "lc"), 2))));
    out->Put(off::kStrokeJoin, TruncU32(Num(Get(item, "lj"), 0)));
    out->Put(off::kStrokeMiter, TruncU32(Num(Get(item, "ml"), 0)));
    return true;
  }
  if (t == "gf" || t == "gs") return ParseGradient(item, t == "gs", out);
  if (t == "gr") return ParseGroupShape(item, out);
  if (t == "rp") return ParseRepeaterModifier(item, out);
  if (t == "tm") {
    *out = Element(kTrimPathModifier);
    out->PutSlot(off::kTrimStart, ScalarProperty(Get(item, "s")));
    out->PutSlot(off::kTrimEnd, ScalarProperty(Get(item, "e")));
    out->PutSlot(off::kTrimOffset, ScalarProperty(Get(item, "o")));
    return true;
  }
  if (t == "tr") {
    uint8_t transform[kTransformSize] = {};
    if (!ParseTransform(item, transform)) return false;
    *out = Element(kTransformShape);
    out->PutBytes(off::kTransformShapeTransform, transform, kTransformSize);
    return true;
  }
  // Known but unsupported types get a message that names the feature, and others fall through to
  // the general one. Both kinds are left out of the list.
  static const char* const kUnsupported[][2] = {{"sr", "Unsupported item 'Polystar'"},
                                                {"rd", "Unsupported item 'Rounded Corners'"},
                                                {"mm", "Unsupported item 'Merge Path Modifier'"},
                                                {"no", "Unsupported item 'No Style'"},
                                                {"tw", "Unsupported item 'Twist modifier'"}};
  for (const auto& u : kUnsupported) {
    if (t == u[0]) {
      PushError(item, u[1]);
      return false;
    }
  }
  PushError(item, "Unknown shape type");
  return false;
}

// Fill and stroke gradients share the checks and the colours and differ in their record. A
// gradient without "k" is still accepted, with its colour slot absent.
bool LottieParser::ParseGradient(const Json::Value& item, bool stroke, Element* out) {
  const Json::Value& g = Get(item, "g");
  if (!g.isObject()) {
    PushError(item, "The Gradient Color should be a JSON Object Structure");
    return false;
  }
  const Json::Value& p = Get(g, "p");
  if (p.isNull()) {
    PushError(g, "Gradient color count cannot be zero.");
    return false;
  }
  if (!p.isNumeric()) {
    PushError(g, "The Gradient Color stops count value be a JSON number value");
    return false;
  }
  // The count is cut to a whole number before the zero test, so 0.5 is refused as well.
  uint32_t count = TruncU32(p.asDouble());
  if (count == 0) {
    PushError(g, "Gradient color count cannot be zero.");
    return false;
  }
  Slot colors;
  if (Has(g, "k")) {
    const Json::Value& k = Get(g, "k");
    if (!k.isObject()) {
      PushError(g, "The Gradient Color stops should value be a JSON Object Structure");
      return false;
    }
    // The colour array is flat, and the stop count is what tells where colours end and alphas
    // begin. The address of this local is used during the call only.
    colors = GradientProperty(k, &count);
  }
  uint8_t type = static_cast<uint8_t>(TruncU32(Num(Get(item, "t"))));
  if (stroke) {
    *out = Element(kGradientStrokeStyle);
    out->Put(off::kGsCap, static_cast<uint8_t>(TruncU32(Num(Get(item, "lc"), 2))));
    out->Put(off::kGsType, type);
    out->Put(off::kGsStops, static_cast<uint8_t>(count));
    out->Put(off::kGsJoin, TruncU32(Num(Get(item, "lj"), 0)));
    out->Put(off::kGsMiter, TruncU32(Num(Get(item, "ml"), 0)));
    out->PutSlot(off::kGsWidth, ScalarProperty(Get(item, "w")));
    out->PutSlot(off::kGsStart, VectorProperty(Get(item, "s")));
    out->PutSlot(off::kGsEnd, VectorProperty(Get(item, "e")));
    out->PutSlot(off::kGsColors, colors);
    out->PutSlot(off::kGsHighlightLength, ScalarProperty(Get(item, "h")));
    out->PutSlot(off::kGsHighlightAngle, ScalarProperty(Get(item, "a")));
  } else {
    *out = Element(kGradientFillStyle);
    out->Put(off::kGfType, type);
    out->Put(off::kGfStops, static_cast<uint8_t>(count));
    out->PutSlot(off::kGfStart, VectorProperty(Get(item, "s")));
    out->PutSlot(off::kGfEnd, VectorProperty(Get(item, "e")));
    out->PutSlot(off::kGfColors, colors);
    out->PutSlot(off::kGfHighlightLength, ScalarProperty(Get(item, "h")));
    out->PutSlot(off::kGfHighlightAngle, ScalarProperty(Get(item, "a")));
  }
  return true;
}

// Reads the nested items through ParseShapes, which may come back here for inner groups. Their
// data is appended before the group's own list, so the group record can hold a finished offset.
bool LottieParser::ParseGroupShape(const Json::Value& item, Element* out) {
  if (!Has(item, "it")) return false;
  // The renderer gives up past ten nested transforms: deeper groups are not
  // read (and the reader's recursion stays bounded).
  if (group_depth_ >= kMaxNesting) {
    PushError(item, "Groups nested too deeply");
    return false;
  }
  // The group's paths are built for the styles in force around it too (the
  // renderer applies the enclosing list's styles to them); what the group
  // adds to the scopes ends with it.
  std::vector<Element> styles = style_scope_, trims = trim_scope_;
  ++group_depth_;
  std::vector<Element> items = ParseShapes(Get(item, "it"));
  --group_depth_;
  style_scope_ = std::move(styles);
  trim_scope_ = std::move(trims);
  *out = Element(kGroupShape);
  // The group's transform is kept in its own record, so it is copied there and taken out of the
  // items.
  for (size_t k = 0; k < items.size(); ++k) {
    if (items[k].kind() == kTransformShape) {
      out->PutBytes(off::kGroupTransform, items[k].bytes + off::kTransformShapeTransform,
                    kTransformSize);
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(k));
      break;
    }
  }
  // A group that held nothing but a transform has nothing to draw and is dropped.
  if (items.empty()) return false;
  BinarySerializer::Range r = data_.Append(items);
  out->PutSlot(off::kGroupItems, Slot::Offset(r.offset, r.count));
  return true;
}

bool LottieParser::ParseRepeaterModifier(const Json::Value& item, Element* out) {
  if (!Has(item, "tr")) return false;
  uint8_t transform[kRepeaterTransformSize] = {};
  if (!ParseRepeaterTransform(Get(item, "tr"), transform)) {
    PushError(item, "RepeaterTransform' without a 'Transform'");
    return false;
  }
  Slot copies = ScalarProperty(Get(item, "c"));
  // Static copies must be at least 1. A keyframed number is accepted unseen, since its value
  // depends on the time, and a missing one drops the repeater.
  if (!(copies.kind() == kSlotKeyframes ||
        (copies.kind() == kSlotStatic && copies.value<Scalar>().value >= 1))) {
    return false;
  }
  *out = Element(kRepeaterModifier);
  out->PutBytes(off::kRepeaterTransform, transform, kRepeaterTransformSize);
  out->PutSlot(off::kRepeaterCopies, copies);
  out->PutSlot(off::kRepeaterOffset, FloatProperty(Get(item, "o")));
  return true;
}

namespace {
// The flag of a part: keyframed, or a static value other than the neutral.
template <typename T>
uint8_t PartFlag(const Slot& s, float nx, float ny) {
  // Keyframes count as present even if their values happen to be neutral. A static scale of 100%
  // is stored as 1 and gets flag 0, one of 150% gets flag 1.
  if (s.kind() == kSlotKeyframes) return 1;
  if (s.kind() != kSlotStatic) return 0;
  T v = s.value<T>();
  return v.x != nx || v.y != ny ? 1 : 0;
}
// A static opacity within 0.01 of full is stored as absent: 99.5% becomes 0.995 and is dropped,
// 50% stays. Keyframed opacity is never dropped.
Slot OpacityUnlessOpaque(Slot s) {
  if (s.kind() == kSlotStatic && fabsf(s.value<Opacity>().value - 1.0f) <= 0.01f) return Slot{};
  return s;
}
}  // namespace

// Writes the slots together with flags that tell which parts have an effect. Missing parts leave
// absent slots and don't fail the transform; only a value that is no object or an empty one
// returns false, and out is then untouched.
bool LottieParser::ParseTransform(const Json::Value& value, uint8_t out[kTransformSize]) {
  if (!value.isObject() || value.empty()) return false;
  memset(out, 0, kTransformSize);
  Slot anchor = VectorProperty(Get(value, "a"));
  Slot scale = ScaleProperty(Get(value, "s"));
  Slot rotation = FloatProperty(Get(value, "r"));
  Slot opacity = OpacityUnlessOpaque(OpacityProperty(Get(value, "o")));
  const Json::Value& p = Get(value, "p");
  // With split dimensions x and y are two separate properties, each with its own keyframes, so
  // they fill two slots and the split mark is set. Otherwise a single slot holds both coordinates.
  if (True(Get(p, "s"))) {
    Slot x = ScalarProperty(Get(p, "x")), y = ScalarProperty(Get(p, "y"));
    memcpy(out + off::kTrPosition, x.bytes, kSlotSize);
    memcpy(out + off::kTrPositionY, y.bytes, kSlotSize);
    Store(out + off::kTrSplit, uint32_t{1});
    out[off::kTrHasPosition] = x.present() || y.present() ? 1 : 0;
  } else {
    Slot position = CoordinateProperty(p);
    memcpy(out + off::kTrPosition, position.bytes, kSlotSize);
    // The position flag asks only whether a value is given, so a static position of 0,0 sets it
    // too, unlike the flags for anchor, scale and rotation.
    out[off::kTrHasPosition] = position.present() ? 1 : 0;
  }
  out[off::kTrHasAnchor] = PartFlag<Vector2D>(anchor, 0, 0);
  out[off::kTrHasScale] = PartFlag<Scale>(scale, 1, 1);
  out[off::kTrHasRotation] =
      rotation.kind() == kSlotKeyframes ||
      (rotation.kind() == kSlotStatic && rotation.value<FloatScalar>().value != 0);
  memcpy(out + off::kTrAnchor, anchor.bytes, kSlotSize);
  memcpy(out + off::kTrScale, scale.bytes, kSlotSize);
  memcpy(out + off::kTrRotation, rotation.bytes, kSlotSize);
  memcpy(out + off::kTrOpacity, opacity.bytes, kSlotSize);
  return true;
}

// Follows ParseTransform, but with no split position and with a start and an end opacity in place
// of a single one. Both are stored as given, even at full opacity.
bool LottieParser::ParseRepeaterTransform(const Json::Value& value,
                                          uint8_t out[kRepeaterTransformSize]) {
  if (!value.isObject() || value.empty()) return false;
  memset(out, 0, kRepeaterTransformSize);
  Slot anchor = VectorProperty(Get(value, "a"));
  Slot position = CoordinateProperty(Get(value, "p"));
  Slot scale = ScaleProperty(Get(value, "s"));
  Slot rotation = FloatProperty(Get(value, "r"));
  // The first four bytes are the flags in the order anchor, scale, position, rotation.
  out[0] = PartFlag<Vector2D>(anchor, 0, 0);
  out[1] = PartFlag<Scale>(scale, 1, 1);
  out[2] = position.present() ? 1 : 0;
  out[3] = rotation.kind() == kSlotKeyframes ||
           (rotation.kind() == kSlotStatic && rotation.value<FloatScalar>().value != 0);
  memcpy(out + off::kRtAnchor, anchor.bytes, kSlotSize);
  memcpy(out + off::kRtPosition, position.bytes, kSlotSize);
  memcpy(out + off::kRtScale, scale.bytes, kSlotSize);
  memcpy(out + off::kRtRotation, rotation.bytes, kSlotSize);
  memcpy(out + off::kRtStartOpacity, OpacityProperty(Get(value, "so")).bytes, kSlotSize);
  memcpy(out + off::kRtEndOpacity, OpacityProperty(Get(value, "eo")).bytes, kSlotSize);
  return true;
}

// ---- paths of shape items ----------------------------------------------------------

namespace {
bool ExtractCubicBezierPathPoints(const Json::Value& value, CubicBezierPath* out) {
  const Json::Value* v = &value;
  // Keyframes wrap their path in an array, as in [{"v": ...}], so the first elements are followed
  // down to the object. The bound of 64 ends the walk on deeper nesting, which is then refused as
  // it is not an object.
  for (int depth = 0; v->isArray() && depth < 64; ++depth) v = &At(*v, 0);
  if (!v->isObject()) return false;
  auto points = [](const Json::Value& list, std::vector<SkPoint>* dst) {
    for (Json::ArrayIndex k = 0; list.isArray() && k < list.size(); ++k) {
      // A list ends at its first entry that is no pair, so the three lists can differ in length.
      // That is not checked here; AppendPathDataToBuilder refuses such a path later.
      const Json::Value& pair = list[k];
      if (!pair.isArray()) break;
      dst->push_back(SkPoint{ToF32(Num(At(pair, 0))), ToF32(Num(At(pair, 1)))});
    }
  };
  *out = CubicBezierPath{};
  out->closed = True(Get(*v, "c"));
  points(Get(*v, "i"), &out->i);
  points(Get(*v, "o"), &out->o);
  points(Get(*v, "v"), &out->v);
  return !out->empty();
}
}  // namespace

// An array under "k" is what marks a path as animated here. ExtractPathShape makes the opposite
// test, so a path is held either as animated or as static.
bool LottieParser::ParseAnimatedPathShape(const Json::Value& item, AnimatedPath* out) {
  const Json::Value& ks = Get(item, "ks");
  const Json::Value& k = Get(ks, "k");
  if (!k.isArray()) return false;
  *out = ParseKeyFrames<CubicBezierPath>(k, [](const Json::Value& s, CubicBezierPath* p) {
    return ExtractCubicBezierPathPoints(s, p);
  });
  return !out->empty();
}

bool LottieParser::ExtractPathShape(const Json::Value& item, CubicBezierPath* out) {
  const Json::Value& k = Get(Get(item, "ks"), "k");
  if (k.isArray()) return false;
  return ExtractCubicBezierPathPoints(k, out);
}

// Stores the path in the forms that the styles in scope call for and hands back where the data
// lies. A path whose outline fails still returns true, with a collection that may be empty.
bool LottieParser::CreatePathShape(const CubicBezierPath& path, BinaryBlob* out, bool keyframed) {
  if (path.empty()) return false;
  // Every path carries an outline per stroke width in scope: a small
  // document can ask for a very large animation. Past the limit no more
  // outlines are built and the document is refused.
  if (data_.data().size() > kMaxDataSize) {
    too_large_ = true;
    return false;
  }
  // A trim or a keyframed stroke width changes the outline over time, so nothing can be stroked
  // ahead. The plain path is stored in Skia form for those cases, and otherwise the finished
  // VgLite outlines are.
  bool skia = !trim_scope_.empty();
  bool fill = false;
  bool stroke = false;
  for (const Element& s : style_scope_) {
    if (s.kind() == kStrokeStyle || s.kind() == kGradientStrokeStyle) stroke = true;
    if (s.kind() == kStrokeStyle && s.GetSlot(off::kStrokeWidth).kind() == kSlotKeyframes)
      skia = true;
    if (s.kind() == kGradientStrokeStyle && s.GetSlot(off::kGsWidth).kind() == kSlotKeyframes)
      skia = true;
    if (s.kind() == kFillStyle || s.kind() == kGradientFillStyle) fill = true;
  }
  // A stroked keyframed path keeps its centre line: the renderer tweens the
  // lines of two keyframes and strokes the result, as the outlines of two
  // strokes need not match verb for verb.
  bool centre_line = keyframed && stroke;
  PathCollection collection;
  if (skia || centre_line) {
    SerializableSkiaPathStorage storage;
    PathBuilder builder(&storage);
    if (AppendPathDataToBuilder(path, builder) == 0 &&
        (!centre_line || !path.closed || builder.Close() == 0) && builder.Finish() == 0) {
      collection.Add(storage, 0, kPathFormatSkia);
    }
  } else {
    if (fill) {
      // The fill outline is filed under width 0, and the strokes below under their own width.
      SerializableVgLitePathStorage storage;
      PathBuilder builder(&storage);
      if (AppendPathDataToBuilder(path, builder) == 0 && builder.Close() == 0 &&
          builder.Finish() == 0) {
        collection.Add(storage, 0, kPathFormatVgLite);
      }
    }
    std::vector<int32_t> widths;
    for (const Element& s : style_scope_) {
      bool plain = s.kind() == kStrokeStyle;
      if (!plain && s.kind() != kGradientStrokeStyle) continue;
      Slot w = s.GetSlot(plain ? off::kStrokeWidth : off::kGsWidth);
      // A keyframed width has already led to the Skia branch, so what this skips are strokes
      // without a width.
      if (w.kind() != kSlotStatic) continue;
      int32_t width = w.value<Scalar>().value;
      // Width 0 belongs to the fill outline, so no stroke is filed under it. A width that several
      // strokes share is outlined once.
      if (width == 0 || std::find(widths.begin(), widths.end(), width) != widths.end()) continue;
      widths.push_back(width);
      // Stroking works on an iterator over Skia path data. The path is therefore built and
      // serialized in that form first, then read back and turned into a VgLite outline that can be
      // filled.
      SerializableSkiaPathStorage outline;
      PathBuilder outline_builder(&outline);
      if (AppendPathDataToBuilder(path, outline_builder) != 0 || outline_builder.Finish() != 0)
        continue;
      std::vector<uint8_t> bytes = outline.Serialize();
      SkPathView view = SkPathView::Deserialize(bytes.data(), bytes.size());
      SkPathIter it(view);
      SerializableVgLitePathStorage stroked;
      PathBuilder builder(&stroked);
      uint32_t cap = s.bytes[plain ? off::kStrokeCap : off::kGsCap];
      uint32_t join = Load<uint32_t>(s.bytes + (plain ? off::kStrokeJoin : off::kGsJoin));
      float miter =
          static_cast<float>(Load<uint32_t>(s.bytes + (plain ? off::kStrokeMiter : off::kGsMiter)));
      if (StrokePath(it, builder, static_cast<float>(width), cap, join, miter) != 0 && plain) {
        PushError(Null(), "Failed to do the stroke-to-fill path conversion");
      }
      builder.Close();
      builder.Finish();
      collection.Add(stroked, static_cast<uint32_t>(width), kPathFormatVgLite);
    }
  }
  BinarySerializer::Range r = data_.Append(collection.Serialize());
  out->offset = r.offset;
  out->length = r.count;
  return true;
}

// Converts the keyframes of a path into keyframes of stored blobs, with timing and easing carried
// over unchanged.
bool LottieParser::CreatePathShape(const AnimatedPath& frames, Element* out) {
  Frames<BinaryBlob> blobs;
  for (const KeyFrame<CubicBezierPath>& f : frames) {
    KeyFrame<BinaryBlob> b;
    // A frame without a path, or whose path can't be stored, is left out, and the others still
    // make the element. If none remains, the element is refused.
    if (!f.has_value || !CreatePathShape(f.value, &b.value, true)) continue;
    b.in_x = f.in_x;
    b.in_y = f.in_y;
    b.out_x = f.out_x;
    b.out_y = f.out_y;
    b.start = f.start;
    b.end = f.end;
    b.interpolate = f.interpolate;
    b.has_value = true;
    blobs.push_back(b);
  }
  if (blobs.empty()) return false;
  std::sort(blobs.begin(), blobs.end(),
            [](const KeyFrame<BinaryBlob>& a, const KeyFrame<BinaryBlob>& b) {
              return a.start > b.start;
            });
  *out = Element(kPathShape);
  out->PutSlot(off::kPathValue, data_.AppendKeyFrames(blobs));
  return true;
}

// ---- properties ----------------------------------------------------------------------

template <typename T, typename Read>
Slot LottieParser::ParseProperty(const Json::Value& property, Read read) {
  const Json::Value& a = Get(property, "a");
  const Json::Value& k = Get(property, "k");
  // Needs both the animated mark and an array. An array without the mark is a static value, such
  // as the two numbers of a position.
  if (True(a) && k.isArray()) {
    Frames<T> frames = ParseKeyFrames<T>(k, read);
    if (frames.empty()) return Slot{};
    return data_.AppendKeyFrames(frames);
  }
  T value{};
  // A missing property is no error: it gives an absent slot before the read function could report
  // anything.
  if (k.isNull() || !read(k, &value)) return Slot{};
  return Slot::Static(value);
}

template <typename T, typename Read>
LottieParser::Frames<T> LottieParser::ParseKeyFrames(const Json::Value& frames, Read read) {
  Frames<T> kept;
  // Counts over the whole document, before the frames are read. A list that passes the limit
  // returns no frames, and the reason set first is the one reported.
  keyframes_read_ += frames.size();
  if (keyframes_read_ > kMaxKeyFrames && refused_ == nullptr) {
    refused_ = "The animation has more than 20000 keyframes";
  }
  if (refused_ != nullptr) return kept;
  for (Json::ArrayIndex n = 0; n < frames.size(); ++n) {
    const Json::Value& f = frames[n];
    if (!f.isObject()) continue;
    KeyFrame<T> k;
    bool seen = false, handle = false, hold = false;
    if (Has(f, "i") && ParseEasingHandleValue(Get(f, "i"), &k.in_x, &k.in_y)) seen = handle = true;
    if (Has(f, "o") && ParseEasingHandleValue(Get(f, "o"), &k.out_x, &k.out_y))
      seen = handle = true;
    // A frame may come without a value, as a closing frame with nothing but a time often does. It
    // is kept all the same, because its start marks the end of the frame before it.
    if (Has(f, "s") && read(Get(f, "s"), &k.value)) seen = k.has_value = true;
    if (Has(f, "t")) {
      k.start = TruncI32(Num(Get(f, "t")));
      seen = true;
    }
    if (Has(f, "h")) {
      hold = True(Get(f, "h"));
      seen = true;
    }
    if (Has(f, "e")) PushError(f, "Keyframe end values are not supported");
    if (!seen) continue;
    // Tweening needs at least one easing handle and no hold mark. A frame without handles keeps
    // its value until the next one.
    k.interpolate = handle && !hold;
    if (!kept.empty()) {
      KeyFrame<T>& before = kept.back();
      // A frame ends where the next one in document order starts, so this must happen before the
      // sort. Starts 0, 10, 10 give the first frame the end 10. The second would span no time, so
      // its tweening is turned off.
      before.end = k.start;
      if (!(k.start > before.start)) before.interpolate = false;
    }
    kept.push_back(std::move(k));
  }
  // Frames are stored with the latest start first. CreatePathShape sorts its blobs the same way,
  // so both kinds of property have one order.
  std::sort(kept.begin(), kept.end(),
            [](const KeyFrame<T>& a, const KeyFrame<T>& b) { return a.start > b.start; });
  return kept;
}

// A handle may hold one number or one per dimension, and the first is the one used: x [0.4, 0.7]
// gives 0.4 for the whole value. Missing components read as 0.
bool LottieParser::ParseEasingHandleValue(const Json::Value& value, float* x, float* y) {
  if (!value.isObject()) {
    PushError(value, "The 'EasingHandle' components should be in JSON Object Structure");
    return false;
  }
  auto component = [](const Json::Value& c) {
    const Json::Value& n = c.isArray() ? At(c, 0) : c;
    return ToF32(Num(n));
  };
  *x = component(Get(value, "x"));
  *y = component(Get(value, "y"));
  return true;
}

// Takes the first two components. A third, such as a depth, is ignored, and a missing one reads as
// 0.
bool LottieParser::ParseVectorValue(const Json::Value& value, double* x, double* y) {
  if (!value.isArray()) {
    PushError(value, "The 'Vector' components should be in JSON Array Structure");
    return false;
  }
  *x = Num(At(value, 0));
  *y = Num(At(value, 1));
  return true;
}

// Components are fractions of 1: [1, 0.5, 0] gives 255, 127, 0. A fourth one is not read.
bool LottieParser::ParseColorValue(const Json::Value& value, Color* out) {
  if (!value.isArray()) {
    PushError(value, "The 'Color' components should be in JSON Array Structure");
    return false;
  }
  *out = Color::FromRgb(Byte255(Num(At(value, 0))), Byte255(Num(At(value, 1))),
                        Byte255(Num(At(value, 2))));
  return true;
}

namespace {
// Single values may come bare or wrapped in an array, as in keyframes: 5 and [5] read the same.
// Booleans are not accepted here, unlike in Num.
bool ParseNumberValue(const Json::Value& value, double* out) {
  const Json::Value& n = value.isArray() ? At(value, 0) : value;
  if (!n.isNumeric()) return false;
  *out = n.asDouble();
  return true;
}
struct GradientColorStop {
  float position, r, g, b, a;
};
float AtMostOne(double v) { return v > 1.0 ? 1.0f : ToF32(v); }
}  // namespace

// The array holds four numbers per colour stop (position, red, green, blue), followed by pairs of
// position and alpha. The two lists can have different positions, so they are merged into stops
// that carry both.
bool LottieParser::ParseGradientArray(const Json::Value& value, const uint32_t* count,
                                      GradientArray* out) {
  if (count == nullptr) {
    PushError(value,
              "Parser error: The `ParseGradientArray` function expects count argument. None were "
              "provided");
    return false;
  }
  if (!value.isArray()) return false;
  uint32_t stops = *count;
  if (stops > kMaxGradientStops) {
    PushError(value, "The Gradient Color stops count exceeds the maximum limit");
    stops = kMaxGradientStops;
  }
  std::vector<double> numbers;
  for (Json::ArrayIndex k = 0; k < value.size(); ++k) numbers.push_back(Num(value[k]));
  std::vector<GradientColorStop> colors;
  size_t pos = 0;
  for (uint32_t s = 0; s < stops; ++s) {
    // pos grows only after this test has passed, so it never exceeds the size and the subtraction
    // can't wrap. A short array keeps the stops read so far.
    if (numbers.size() - pos < 4) {
      PushError(value,
                "Malformed color data in gradient array: insufficient elements for a color stop.");
      break;
    }
    colors.push_back(GradientColorStop{AtMostOne(numbers[pos]), AtMostOne(numbers[pos + 1]),
                                       AtMostOne(numbers[pos + 2]), AtMostOne(numbers[pos + 3]),
                                       1.0f});
    pos += 4;
  }
  std::vector<std::pair<float, float>> alphas;
  // Whatever follows the colours is alpha: 2 stops use 8 numbers, so an array of 12 leaves 4,
  // which makes 2 pairs. An odd number at the end is ignored.
  size_t rest = numbers.size() > 4 * size_t{stops} ? numbers.size() - 4 * size_t{stops} : 0;
  size_t pairs = std::min<size_t>(rest / 2, kMaxGradientStops);
  pos = 4 * size_t{stops};
  for (size_t a = 0; a < pairs; ++a) {
    if (numbers.size() < pos + 2) {
      PushError(value,
                "Malformed transparency data in gradient array: insufficient elements for "
                "transparency data.");
      break;
    }
    alphas.emplace_back(AtMostOne(numbers[pos]), AtMostOne(numbers[pos + 1]));
    pos += 2;
  }
  std::vector<GradientColorStop> merged;
  // Without alphas the colour stops are used as they are, each with an alpha of 1.
  if (alphas.empty() || colors.empty()) {
    merged = colors;
  } else {
    float p = 0;
    GradientColorStop c = colors[0];
    float alpha = alphas[0].second;
    size_t ci = 0, ai = 0;
    // Each round moves p to the nearer of the next colour and the next alpha position and
    // interpolates the other list there. With red at 0, blue at 1 and alphas 1, 0, 1 at 0, 0.5 and
    // 1, the second round has xa 0.5 and xc 1. So fc is 0.5, the colour is half red and half blue,
    // alpha reaches 0, and three stops come out.
    while ((ci < colors.size() || ai < alphas.size()) && merged.size() < 64) {
      const GradientColorStop& C = colors[std::min(ci, colors.size() - 1)];
      const std::pair<float, float>& A = alphas[std::min(ai, alphas.size() - 1)];
      // Taking the maximum with p keeps the walk from going backwards when positions are out of
      // order. A list that has run out counts as ending at 1 with its last value.
      float xa = std::max(p, ai < alphas.size() ? A.first : 1.0f);
      float xc = std::max(p, ci < colors.size() ? C.position : 1.0f);
      auto unit = [](float v) { return v < 0 ? 0.0f : v > 1 ? 1.0f : v; };
      // When the target lies at p itself, the factor is 1 and the value jumps there, which also
      // avoids a division by zero.
      float fc = xc == p ? 1.0f : unit((xa - p) / (xc - p));
      float fa = xa == p ? 1.0f : unit((xc - p) / (xa - p));
      c.r += (C.r - c.r) * fc;
      c.g += (C.g - c.g) * fc;
      c.b += (C.b - c.b) * fc;
      alpha += (A.second - alpha) * fa;
      p = std::min(xa, xc);
      merged.push_back(GradientColorStop{p, c.r, c.g, c.b, alpha});
      bool advanceC = xc <= xa, advanceA = xa <= xc;
      // When both positions are equal both lists move on, so a shared position yields one stop and
      // not two.
      if (advanceC && ci < colors.size()) ++ci;
      if (advanceA && ai < alphas.size()) ++ai;
      if (!advanceC && !advanceA) break;
    }
  }
  std::sort(merged.begin(), merged.end(),
            [](const GradientColorStop& a, const GradientColorStop& b) {
              return a.position < b.position;
            });
  *out = GradientArray{};
  for (size_t s = 0; s < merged.size() && s < kMaxGradientStops; ++s) {
    out->position[s] = Byte255(merged[s].position);
    out->color[s][0] = Byte255(merged[s].r);
    out->color[s][1] = Byte255(merged[s].g);
    out->color[s][2] = Byte255(merged[s].b);
    out->alpha[s] = Byte255(merged[s].a);
  }
  out->count = static_cast<uint8_t>(merged.size());
  return true;
}

// The reader for paths met as a property value. The blob is written to data_ at once, so what goes
// into it depends on the scopes at the time of the call.
bool LottieParser::ParsePathValue(const Json::Value& value, BinaryBlob* out) {
  CubicBezierPath path;
  if (!ExtractCubicBezierPathPoints(value, &path)) return false;
  return CreatePathShape(path, out);
}

// Whole numbers, cut toward zero after a pass through float: 2.9 gives 2, and 16777217 gives
// 16777216, the nearest float.
Slot LottieParser::ScalarProperty(const Json::Value& p) {
  return ParseProperty<Scalar>(p, [](const Json::Value& v, Scalar* out) {
    double d;
    if (!ParseNumberValue(v, &d)) return false;
    out->value = TruncI32(ToF32(d));
    return true;
  });
}
Slot LottieParser::FloatProperty(const Json::Value& p) {
  return ParseProperty<FloatScalar>(p, [](const Json::Value& v, FloatScalar* out) {
    double d;
    if (!ParseNumberValue(v, &d)) return false;
    out->value = ToF32(d);
    return true;
  });
}
// The document gives percent and the slot holds a fraction: 50 becomes 0.5. OpacityUnlessOpaque
// compares against 1 on that scale.
Slot LottieParser::OpacityProperty(const Json::Value& p) {
  return ParseProperty<Opacity>(p, [](const Json::Value& v, Opacity* out) {
    double d;
    if (!ParseNumberValue(v, &d)) return false;
    out->value = ToF32(d / 100.0);
    return true;
  });
}
// Coordinates are stored as whole numbers, so 10.7 becomes 10. VectorProperty keeps the fraction
// and is used where that matters, as for anchors and gradient ends.
Slot LottieParser::CoordinateProperty(const Json::Value& p) {
  return ParseProperty<Coordinate>(p, [this](const Json::Value& v, Coordinate* out) {
    double x, y;
    if (!ParseVectorValue(v, &x, &y)) return false;
    *out = Coordinate{TruncI32(x), TruncI32(y)};
    return true;
  });
}
Slot LottieParser::VectorProperty(const Json::Value& p) {
  return ParseProperty<Vector2D>(p, [this](const Json::Value& v, Vector2D* out) {
    double x, y;
    if (!ParseVectorValue(v, &x, &y)) return false;
    *out = Vector2D{ToF32(x), ToF32(y)};
    return true;
  });
}
// Percent becomes a factor, 150 giving 1.5, so the neutral scale that PartFlag is given is 1 and
// not 100.
Slot LottieParser::ScaleProperty(const Json::Value& p) {
  return ParseProperty<Scale>(p, [this](const Json::Value& v, Scale* out) {
    double x, y;
    if (!ParseVectorValue(v, &x, &y)) return false;
    *out = Scale{ToF32(x / 100.0), ToF32(y / 100.0)};
    return true;
  });
}
Slot LottieParser::ColorProperty(const Json::Value& p) {
  return ParseProperty<Color>(
      p, [this](const Json::Value& v, Color* out) { return ParseColorValue(v, out); });
}
// The count reaches the reader through the capture, as ParseProperty calls it with a value and a
// target alone. For keyframed colours the same count splits the array of every frame.
Slot LottieParser::GradientProperty(const Json::Value& p, const uint32_t* count) {
  return ParseProperty<GradientArray>(p, [this, count](const Json::Value& v, GradientArray* out) {
    return ParseGradientArray(v, count, out);
  });
}
Slot LottieParser::PathProperty(const Json::Value& p) {
  return ParseProperty<BinaryBlob>(
      p, [this](const Json::Value& v, BinaryBlob* out) { return ParsePathValue(v, out); });
}

}  // namespace lottie
