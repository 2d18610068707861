/*
 * Keeps a picture as plain data: a cull rectangle and a vector of operations, each one flat struct
 * tagged with its type, where fields left unset hold their defaults.
 */
#pragma once

#include <vector>

#include "include/core/SkBlendMode.h"
#include "include/core/SkClipOp.h"
#include "include/core/SkColor.h"
#include "include/core/SkImage.h"
#include "include/core/SkM44.h"
#include "include/core/SkPaint.h"
#include "include/core/SkPath.h"
#include "include/core/SkPicture.h"
#include "include/core/SkRSXform.h"
#include "include/core/SkRect.h"
#include "include/core/SkSamplingOptions.h"
#include "include/core/SkTextBlob.h"

namespace skstub {

// Numbering starts at 1, so a zeroed value names no operation.
enum class OpType : uint32_t {
  kSave = 1,
  kRestore = 2,
  kClipRect = 3,
  kClear = 4,
  kDrawPaint = 5,
  kDrawPath = 6,
  kDrawImageRect = 7,
  kDrawAtlas = 8,
  kDrawTextBlob = 9,
};

// One recorded call with the matrix it was made under.
struct Op {
  OpType type = OpType::kSave;
  SkM44 ctm;
  SkPaint paint;
  // True by default, so an operation without a paint has to clear it explicitly.
  bool hasPaint = true;
  SkPath path;
  SkRect rect = SkRect::MakeEmpty();  // clip rectangle, or the source of an image draw
  SkRect dst = SkRect::MakeEmpty();
  SkClipOp clipOp = SkClipOp::kIntersect;
  bool antiAlias = false;
  SkColor4f color = {0, 0, 0, 0};
  // Holds a reference, so the image lives at least as long as this operation.
  sk_sp<SkImage> image;
  SkSamplingOptions sampling;
  bool strict = false;
  std::vector<SkRSXform> xforms;
  std::vector<SkRect> tex;
  std::vector<SkColor> colors;
  SkBlendMode mode = SkBlendMode::kSrcOver;
  sk_sp<SkTextBlob> blob;
  SkScalar x = 0, y = 0;
};

}  // namespace skstub

// Completes a type nested in SkPicture; code that reads its members needs this definition.
struct SkPicture::Record {
  SkRect cull = SkRect::MakeEmpty();
  std::vector<skstub::Op> ops;
};
