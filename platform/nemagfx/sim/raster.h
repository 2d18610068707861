#pragma once

// The commands of a submitted list as the rasteriser executes them (host
// kit, internal): each draw carries the state it was recorded under.

#include <cstdint>
#include <vector>

#include "nema_vg.h"

namespace nemagfx_sim {

struct Texture {
  uintptr_t address = 0;
  int32_t width = 0, height = 0, stride = 0;
  uint32_t format = 0;
  bool bilinear = false;
};

inline constexpr int kMaxStops = 16;

struct Op {
  enum Kind : uint8_t {
    kClear,
    kRasterRect,
    kBlit,
    kRect,
    kRoundedRect,
    kCircle,
    kLine,
    kPath
  } kind;
  Texture dst;
  int32_t clip[4];  // x, y, width, height
  uint32_t blend;
  uint32_t color;  // clear and raster colour, or the paint's premultiplied colour
  float geometry[6];
  float matrix[9];
  bool hasMatrix;
  // Vector state.
  uint8_t fillRule, quality, paintType;
  float strokeWidth, opacity;
  // Gradient paints: stops, and the geometry (linear x0 y0 x1 y1; radial
  // x y rx ry), in destination coordinates.
  int stopCount;
  float stops[kMaxStops];
  color_var_t colors[kMaxStops];
  float gradient[4];
  bool radial;
  // Texture paints and blits.
  Texture texture;
  float textureMatrix[9];
  uint32_t textureColor, constColor;
  // Paths: segment codes and floats in the pending data.
  uint32_t segmentStart, segmentCount, floatStart, floatCount;
};

struct Pending {
  std::vector<Op> ops;
  std::vector<uint8_t> segments;
  std::vector<float> floats;
};

// Draws the ops into their destinations' memory. False when this build has
// no rasteriser (the ops are then dropped).
bool Execute(const Pending& pending);

}  // namespace nemagfx_sim
