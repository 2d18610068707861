/*
 * Names the 29 blend modes, numbered from 0 to 28, that a drawing call can choose from, with a
 * function giving each mode's name.
 */
#pragma once

// How a source colour combines with the destination (premultiplied).
enum class SkBlendMode {
  kClear,
  kSrc,
  kDst,
  kSrcOver,
  kDstOver,
  kSrcIn,
  kDstIn,
  kSrcOut,
  kDstOut,
  kSrcATop,
  kDstATop,
  kXor,
  kPlus,
  kModulate,
  kScreen,
  kOverlay,
  kDarken,
  kLighten,
  kColorDodge,
  kColorBurn,
  kHardLight,
  kSoftLight,
  kDifference,
  kExclusion,
  kMultiply,
  kHue,
  kSaturation,
  kColor,
  kLuminosity,
  // An alias for the last mode, so kLastMode + 1 is the number of modes; a mode added at the end
  // must move it.
  kLastMode = kLuminosity,
};

const char* SkBlendMode_Name(SkBlendMode mode);
