#pragma once

#include <vector>

#include "include/core/SkFont.h"
#include "include/core/SkPoint.h"
#include "include/core/SkRSXform.h"
#include "include/core/SkRect.h"
#include "include/core/SkRefCnt.h"

// Positioned glyphs: runs of one font each, placed by point or by RSXform.
class SkTextBlob : public SkRefCnt {
 public:
  struct Run {
    SkFont font;
    std::vector<SkGlyphID> glyphs;
    std::vector<SkPoint> positions;  // positioned runs
    std::vector<SkRSXform> xforms;   // transformed runs
    bool rsxform = false;
  };

  SkRect bounds() const { return fBounds; }
  uint32_t uniqueID() const { return fUniqueID; }
  const std::vector<Run>& runs() const { return fRuns; }

 private:
  friend class SkTextBlobBuilder;
  friend class SkTextBlobPriv;
  SkTextBlob(std::vector<Run> runs, const SkRect& bounds);

  std::vector<Run> fRuns;
  SkRect fBounds;
  uint32_t fUniqueID;
};

class SkTextBlobBuilder {
 public:
  struct RunBuffer {
    SkGlyphID* glyphs = nullptr;
    SkScalar* pos = nullptr;
    SkPoint* points() const { return reinterpret_cast<SkPoint*>(pos); }
    SkRSXform* xforms() const { return reinterpret_cast<SkRSXform*>(pos); }
  };

  SkTextBlobBuilder();
  ~SkTextBlobBuilder();

  // Room for `count` glyphs with a point each; valid until the next call.
  const RunBuffer& allocRunPos(const SkFont& font, int count, const SkRect* bounds = nullptr);
  // Room for `count` glyphs with an RSXform each.
  const RunBuffer& allocRunRSXform(const SkFont& font, int count);
  // The blob of every run so far (null when there is none); starts again.
  sk_sp<SkTextBlob> make();

 private:
  struct Pending {
    SkFont font;
    std::vector<SkGlyphID> glyphs;
    std::vector<SkScalar> pos;
    bool rsxform;
  };
  std::vector<Pending> fRuns;
  RunBuffer fBuffer;
};
