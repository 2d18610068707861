#pragma once

// The Lottie document reader: turns the JSON text of an animation into the
// binary animation of binary_format.h. Only a subset of the format is
// supported; what cannot be represented is reported as a message attached
// to the offending JSON value, and all messages are printed together after
// the parse in the JSON reader's formatted form. No message stops the
// parse: the item concerned is dropped or read without the unsupported part.
// The parse runs once per cache load and may allocate; its product needs no
// allocation to draw.

#include <stddef.h>
#include <stdint.h>

#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "lottie/binary_format.h"
#include "lottie/path_interface.h"

namespace lottie {

// The animation buffer and its size, or null and 0. `messages`, when given,
// receives the formatted diagnostics (also written to the console).
std::unique_ptr<uint8_t[]> ParseAnimation(const char* text, size_t length, size_t* out_size,
                                          std::string* messages = nullptr);

// A path as the document gives it: vertices with tangents relative to them.
struct CubicBezierPath {
  // The closing segment of one sub-path of a merged path.
  struct Endpoint {
    SkPoint c1, c2, p;
    size_t count;  // vertices up to and including the sub-path's last
  };
  std::vector<SkPoint> v, i, o;
  bool closed = false;
  std::vector<Endpoint> ends;

  bool empty() const { return v.empty(); }
  CubicBezierPath& operator+=(const CubicBezierPath& other);
};

// The path's outline into the builder (no close); 22 for mismatched
// vertex and tangent counts or a misplaced end point.
int AppendPathDataToBuilder(const CubicBezierPath& path, PathBuilder& builder);

class LottieParser {
 public:
  explicit LottieParser(Json::Reader* reader = nullptr) : reader_(reader) {}
  std::unique_ptr<uint8_t[]> Parse(const Json::Value& root, size_t* out_size);
  void PushError(const Json::Value& value, const char* message);

 private:
  struct Asset {
    std::string id;
    bool precomposition;
    Slot layers;
  };
  template <typename T>
  using Frames = std::vector<KeyFrame<T>>;
  using AnimatedPath = Frames<CubicBezierPath>;

  // Assets and layers.
  void ParseAssets(const Json::Value& assets);
  bool ParseAsset(const Json::Value& asset, Asset* out);
  const Asset* GetOrParseAsset(const std::string& id);
  Slot ParseLayers(const Json::Value& layers);
  bool ParseLayerBase(const Json::Value& layer, Element* out);
  bool ParseShapeLayer(const Json::Value& layer, Element* out);
  bool ParseSolidColorLayer(const Json::Value& layer, Element* out);
  bool ParsePrecompositionLayer(const Json::Value& layer, Element* out);

  // Shapes.
  std::vector<Element> ParseShapes(const Json::Value& items);
  bool ParseShape(const Json::Value& item, Element* out);
  bool ParseGroupShape(const Json::Value& item, Element* out);
  bool ParseGradient(const Json::Value& item, bool stroke, Element* out);
  bool ParseRepeaterModifier(const Json::Value& item, Element* out);
  bool ParseTransform(const Json::Value& value, uint8_t out[kTransformSize]);
  bool ParseRepeaterTransform(const Json::Value& value, uint8_t out[kRepeaterTransformSize]);
  bool ParseAnimatedPathShape(const Json::Value& item, AnimatedPath* out);
  bool ExtractPathShape(const Json::Value& item, CubicBezierPath* out);
  // `keyframed`: the block of one keyframe of an animated path.
  bool CreatePathShape(const CubicBezierPath& path, BinaryBlob* out, bool keyframed = false);
  bool CreatePathShape(const AnimatedPath& frames, Element* out);
  void WriteStatic(CubicBezierPath* path, std::vector<Element>* list);
  void WriteAnimated(std::vector<AnimatedPath>* paths, std::vector<Element>* list);

  // Properties.
  template <typename T, typename Read>
  Slot ParseProperty(const Json::Value& property, Read read);
  template <typename T, typename Read>
  Frames<T> ParseKeyFrames(const Json::Value& frames, Read read);
  bool ParseEasingHandleValue(const Json::Value& value, float* x, float* y);
  bool ParseVectorValue(const Json::Value& value, double* x, double* y);
  bool ParseColorValue(const Json::Value& value, Color* out);
  bool ParseGradientArray(const Json::Value& value, const uint32_t* count, GradientArray* out);
  bool ParsePathValue(const Json::Value& value, BinaryBlob* out);
  Slot ScalarProperty(const Json::Value& property);
  Slot FloatProperty(const Json::Value& property);
  Slot OpacityProperty(const Json::Value& property);
  Slot CoordinateProperty(const Json::Value& property);
  Slot VectorProperty(const Json::Value& property);
  Slot ScaleProperty(const Json::Value& property);
  Slot ColorProperty(const Json::Value& property);
  Slot GradientProperty(const Json::Value& property, const uint32_t* count);
  Slot PathProperty(const Json::Value& property);

  static constexpr size_t kMaxNesting = 32;
  static constexpr size_t kMaxDataSize = size_t{8} << 20;

 public:
  // A document with more layers (in all its layer lists) or more keyframes
  // (in all its properties) than these is refused: each frame walks every
  // layer and evaluates every keyframed property.
  static constexpr size_t kMaxLayers = 1000;
  static constexpr size_t kMaxKeyFrames = 20000;

 private:
  // Counted while reading; past a bound the rest is not read.
  size_t layers_read_ = 0;
  size_t keyframes_read_ = 0;
  const char* refused_ = nullptr;

  Json::Reader* reader_;
  size_t group_depth_ = 0;
  bool too_large_ = false;
  BinarySerializer data_;
  const Json::Value* assets_ = nullptr;
  std::vector<Asset> asset_list_;
  std::vector<std::string> assets_in_progress_;
  std::vector<Element> style_scope_;
  std::vector<Element> trim_scope_;
};

}  // namespace lottie
