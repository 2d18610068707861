#pragma once

#include <cstdint>
#include <memory>

#include "include/core/SkData.h"
#include "include/core/SkRect.h"
#include "include/core/SkRefCnt.h"
#include "include/core/SkSerialProcs.h"
#include "include/core/SkStream.h"

class SkCanvas;

// A recorded sequence of drawing calls.
//
// Serialized form (little-endian), the stand-in's own:
//   "vekpict1"                     8 bytes
//   cull rect                      4 x f32
//   image count, then per image    u32 length, encoded bytes (PNG by default)
//   typeface count, per typeface   u32 face index, u32 length, font file bytes
//   op count, then per op          u32 op code, u32 payload length, payload
// Payloads hold 4x4 matrices (16 f32, column order), paints, paths (fill
// type, verbs, points, weights), clip rectangles and references to the image
// and typeface tables by index.
class SkPicture : public SkRefCnt {
 public:
  ~SkPicture() override;

  SkRect cullRect() const;
  int approximateOpCount() const;
  uint32_t uniqueID() const { return fUniqueID; }
  void playback(SkCanvas* canvas) const;

  sk_sp<SkData> serialize(const SkSerialProcs* procs = nullptr) const;
  void serialize(SkWStream* stream, const SkSerialProcs* procs = nullptr) const;
  // Null for bytes that are not a complete serialized picture.
  static sk_sp<SkPicture> MakeFromData(const SkData* data, const SkDeserialProcs* procs = nullptr);
  static sk_sp<SkPicture> MakeFromData(const void* data, size_t size, const SkDeserialProcs* procs = nullptr);

  struct Record;
  const Record& record() const { return *fRecord; }

 private:
  friend class SkPicturePriv;
  explicit SkPicture(std::unique_ptr<Record> record);
  std::unique_ptr<Record> fRecord;
  uint32_t fUniqueID;
};
