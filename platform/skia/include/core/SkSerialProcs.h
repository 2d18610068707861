#pragma once

#include "include/core/SkData.h"
#include "include/core/SkImage.h"

// Turns an image into bytes inside a serialized picture (null: the default
// PNG form).
typedef sk_sp<SkData> (*SkSerialImageProc)(SkImage* image, void* context);
// Turns those bytes back into an image (null: PNG decoding).
typedef sk_sp<SkImage> (*SkDeserialImageProc)(const void* data, size_t length, void* context);

struct SkSerialProcs {
  SkSerialImageProc fImageProc = nullptr;
  void* fImageCtx = nullptr;
};

struct SkDeserialProcs {
  SkDeserialImageProc fImageProc = nullptr;
  void* fImageCtx = nullptr;
};
