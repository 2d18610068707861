#pragma once

#include "include/core/SkData.h"
#include "include/core/SkRefCnt.h"
#include "include/core/SkTypeface.h"

// Makes typefaces from font files. The stand-in knows no system fonts.
class SkFontMgr : public SkRefCnt {
 public:
  int countFamilies() const { return 0; }
  // Null when the bytes hold no face with that index.
  sk_sp<SkTypeface> makeFromData(sk_sp<SkData> data, int ttcIndex = 0) const;
  sk_sp<SkTypeface> makeFromData(sk_sp<SkData> data, const SkFontArguments& args) const;
  sk_sp<SkTypeface> makeFromFile(const char path[], int ttcIndex = 0) const;
};
