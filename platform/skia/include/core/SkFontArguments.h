/*
 * Carries the choice of a face within a font file and its position on the variation axes, with
 * axes named by four-character tags packed into an integer. The setters return the object so that
 * calls can be chained.
 */
#pragma once

#include <cstdint>

typedef uint32_t SkFourByteTag;
constexpr SkFourByteTag SkSetFourByteTag(char a, char b, char c, char d) {
  // The cast through uint8_t stops a negative char from sign-extending over the higher bytes.
  // 'w','g','h','t' packs to 0x77676874.
  return (static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(d));
}

// How to open a face: its index in the file and design coordinates of its
// variation axes (axes the face lacks are ignored).
struct SkFontArguments {
  struct VariationPosition {
    struct Coordinate {
      SkFourByteTag axis;
      float value;
    };
    // Borrowed, not owned: copying the position copies only this pointer and the count, so the
    // caller's array must outlive every use of the arguments.
    const Coordinate* coordinates = nullptr;
    int coordinateCount = 0;
  };

  SkFontArguments& setCollectionIndex(int index) {
    fCollectionIndex = index;
    return *this;
  }
  SkFontArguments& setVariationDesignPosition(VariationPosition position) {
    fVariation = position;
    return *this;
  }
  int getCollectionIndex() const { return fCollectionIndex; }
  VariationPosition getVariationDesignPosition() const { return fVariation; }

 private:
  int fCollectionIndex = 0;
  VariationPosition fVariation;
};

struct SkFontParameters {
  struct Variation {
    struct Axis {
      SkFourByteTag tag;
      float min;
      float def;
      float max;
      bool hidden;
    };
  };
};
