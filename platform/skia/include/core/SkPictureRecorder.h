#pragma once

#include <memory>

#include "include/core/SkPicture.h"
#include "include/core/SkRect.h"

class SkCanvas;

class SkPictureRecorder {
 public:
  SkPictureRecorder();
  ~SkPictureRecorder();

  // Starts a recording (an unfinished one is discarded) and returns the
  // canvas that records; it stays owned by the recorder.
  SkCanvas* beginRecording(const SkRect& bounds);
  SkCanvas* beginRecording(SkScalar width, SkScalar height) { return beginRecording(SkRect::MakeWH(width, height)); }
  SkCanvas* getRecordingCanvas();
  // Ends the recording; null when none was begun.
  sk_sp<SkPicture> finishRecordingAsPicture();

 private:
  std::unique_ptr<SkCanvas> fCanvas;
};
