#pragma once

#include <cstdint>
#include <memory>

#include "include/core/SkData.h"
#include "include/core/SkRefCnt.h"

typedef uint16_t SkGlyphID;
typedef int32_t SkUnichar;

// A font face loaded from font file bytes (FreeType).
class SkTypeface : public SkRefCnt {
 public:
  ~SkTypeface() override;

  int countGlyphs() const;
  int getUnitsPerEm() const;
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
