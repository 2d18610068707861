// Serialized path data from outside into the Lumet engine's path draw, on
// the host's recording GPU kit. Input: one byte (ignored; the stored-path
// corpus's precision byte), then a stored path. A path that opens cleanly is
// drawn as it is; one that does not is drawn with its own header counts but
// a stream length cut to the bytes present, so every header/stream
// disagreement reaches the parser. The kit must refuse no call for counts
// out of range, and every temporary path must be freed.
#include <android/log_capture.h>
#include <stdlib.h>
#include <string.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gl/gfx_engine_lumet.h"
#include "gl/gfx_path.h"
#include "nemagfx_sim/record.h"

namespace {

struct Frame {
  alignas(8) uint32_t pixels[64 * 64] = {};
  lumet::SkCanvasStateStack storage;
  lumet::SkNemaGraphicsContext context{0};
  lumet::SkNemaSurface surface{&context, lumet::SkImageInfo{64, 64, 4, 0}, 64 * 4, &storage, pixels};
};

int gBlocks = 0;
void* Alloc(int, uint32_t size, void*) {
  ++gBlocks;
  return malloc(size);
}
void Free(void* block, void*) {
  --gBlocks;
  free(block);
}
Frame* gFrame = nullptr;
void* Surface(void*) { return &gFrame->surface; }

struct Input {
  GLPathData path;
};

int Draw(gfxengine* engine, void* user) {
  const GLPathData& path = static_cast<Input*>(user)->path;
  GfxBrush fill{};
  gfxGetBrush(&fill, 0xFF2080FFu);
  GfxStroke stroke{1, 1, 3, {}};
  gfxGetBrush(&stroke.brush, 0x80FFFFFFu);
  bool skip = true;
  engine->beginElement(Graphics::Properties{1, 1}, &fill, &stroke, nullptr, 1, nullptr, GfxPaintOrderFillFirst, &skip);
  engine->drawPath(path);
  engine->endElement();
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vek::android_log::ScopedCapture* mute = new vek::android_log::ScopedCapture(true);
  mute->Clear();
  if (size < 1 + sizeof(GLPathHeader)) return 0;
  nemagfx_sim::Reset();
  std::vector<uint8_t> bytes(data + 1, data + size);
  Input input{};
  GLPathHeader header{};
  if (gfxPathFromData(bytes.data(), bytes.size(), &input.path) != 0) {
    memcpy(&header, bytes.data(), sizeof header);
    const size_t rest = bytes.size() - sizeof header;
    if (header.length < 0 || static_cast<size_t>(header.length) > rest)
      header.length = static_cast<int16_t>(rest & 0x7FFC);
    header.kind = kGLPathKindFloatStream;
    input.path = GLPathData{&header, bytes.data() + sizeof header};
  }
  gFrame = new Frame();
  GfxClientApi client{Alloc, nullptr, Free, Surface, nullptr, nullptr, nullptr};
  gfxengine* engine = Graphics::Factory::createEngineLumet(client);
  engine->setSize(64, 64);
  engine->render(Graphics::SystemSurfaceAsset(), Draw, &input);
  gFrame->surface.getCanvas()->flush();
  gfxDeleteObject(engine);
  delete gFrame;
  gFrame = nullptr;
  if (nemagfx_sim::InvalidCalls() != 0 || gBlocks != 0) abort();
  return 0;
}
