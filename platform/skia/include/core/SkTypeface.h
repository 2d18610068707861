#pragma once

#include <cstdint>
#include <memory>

#include "include/core/SkData.h"
#include "include/core/SkFontArguments.h"
#include "include/core/SkRefCnt.h"

typedef uint16_t SkGlyphID;
typedef int32_t SkUnichar;

// A font face loaded from font file bytes (FreeType).
class SkTypeface : public SkRefCnt {
 public:
  ~SkTypeface() override;

  int countGlyphs() const;
  int getUnitsPerEm() const;
  // The face's variation axes: the design coordinates it was opened with and
  // the axes' ranges. Each returns the number of axes (0 for a face without
  // variations, -1 on error) and fills at most `count` entries.
  int getVariationDesignPosition(SkFontArguments::VariationPosition::Coordinate coordinates[], int count) const;
  int getVariationDesignParameters(SkFontParameters::Variation::Axis parameters[], int count) const;
  // The same font bytes opened with other arguments (a variation clone).
  sk_sp<SkTypeface> makeClone(const SkFontArguments& args) const;
  uint32_t uniqueID() const { return fUniqueID; }
  // The font file and the face inside it.
  const sk_sp<SkData>& data() const { return fData; }
  int faceIndex() const { return fIndex; }

  struct Face;
  Face* face() const { return fFace.get(); }

 private:
  friend class SkFontMgr;
  SkTypeface(sk_sp<SkData> data, int index, std::unique_ptr<Face> face);

  sk_sp<SkData> fData;
  int fIndex;
  std::unique_ptr<Face> fFace;
  uint32_t fUniqueID;
};
