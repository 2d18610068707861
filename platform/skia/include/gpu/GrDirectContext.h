#pragma once

#include <cstdint>
#include <memory>

#include "include/core/SkRefCnt.h"
#include "include/gpu/GrTypes.h"

class GrGLInterface;
class GrDirectContext;

class GrRecordingContext : public SkRefCnt {
 public:
  virtual GrDirectContext* asDirectContext() { return nullptr; }
  virtual bool abandoned() = 0;
};

// A context on the GL ES context that was current when it was made. Surfaces
// over its render targets keep their pixels in memory; flush() uploads the
// changed ones into their framebuffers with a textured quad.
class GrDirectContext : public GrRecordingContext {
 public:
  ~GrDirectContext() override;

  GrDirectContext* asDirectContext() override { return this; }
  // True after abandonContext() or when GL reports a reset of the context.
  bool abandoned() override;
  void abandonContext();
  void releaseResourcesAndAbandonContext();
  // GL state may have been changed by somebody else: nothing is assumed.
  void resetContext(uint32_t state = kAll_GrBackendState);

  GrSemaphoresSubmitted flush();
  bool submit(GrSyncCpu sync = GrSyncCpu::kNo);
  void flushAndSubmit(GrSyncCpu sync = GrSyncCpu::kNo) {
    flush();
    submit(sync);
  }

  // Number of framebuffer uploads so far, and of the pixel rows they sent
  // (for tests).
  int uploadCount() const;
  int64_t uploadedRowCount() const;

  struct Impl;
  Impl* impl() const { return fImpl.get(); }

 private:
  friend class GrDirectContexts;
  explicit GrDirectContext(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> fImpl;
};

class GrDirectContexts {
 public:
  // Null without a valid interface or without a current GL context.
  static sk_sp<GrDirectContext> MakeGL(sk_sp<const GrGLInterface> interface);
};
