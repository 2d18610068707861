// Engine state through the graphics layer: clearing, saved states, the
// matrix, clipping, surfaces and assets.
#include <math.h>

#include "graphics/graphics.h"
#include "graphics/graphics_record.h"
#include "log/log.h"
#include "vfs/vfs.h"

// Forwards state, surface and recording calls to the engine of a graphics object. Most of them
// pass through one helper that rejects a null object, treats a missing engine as success and folds
// engine failures into a single reported error. Calls that return a count, a yes or no, or a
// distinct error look up the engine themselves. Clearing and the surface stack also depend on the
// current mode, since only drawing may touch the target. A surface handle made here goes through
// push and pop and is finally given to the asset release call.
extern "C" void graphics_state_function(void) {}

using graphics_detail::Engine;
using graphics_detail::Record;

namespace {

// Runs the engine call when there is an engine; 22 (reported) for a failure.
template <typename Call>
int WithEngine(void* graphics, Call call) {
  GraphicsRecord* g = Record(graphics);
  if (g == nullptr) return PRULI_REPORT(kPruliInvalid);
  gfxengine* engine = Engine(g);
  // Without an engine the call succeeds and does nothing, so callers need no separate path. Output
  // values must therefore be set before this helper runs if they are to be defined in that case.
  if (engine == nullptr) return 0;
  int result = call(engine, g);
  // The engine's own error code is dropped here; a function whose caller needs a particular code
  // cannot use this helper.
  return result == 0 ? 0 : PRULI_REPORT(kPruliInvalid);
}

}  // namespace

extern "C" {

// A clear covers every point, so in select mode its colour word becomes the current hit without
// any geometry test, replacing an earlier hit. The engine is cleared only in drawing mode.
int clear_graphics(void* graphics, uint32_t color) {
  return WithEngine(graphics, [&](gfxengine* engine, GraphicsRecord* g) {
    if (graphics_detail::Selecting(g)) g->current_hit = static_cast<int32_t>(color);
    if (!graphics_detail::Drawing(g)) return 0;
    return engine->clear(Graphics::Color::FromWord(color));
  });
}

int save_graphics_state(void* graphics) {
  return WithEngine(graphics, [](gfxengine* engine, GraphicsRecord*) { return engine->save(); });
}

int restore_graphics_state(void* graphics) {
  return WithEngine(graphics, [](gfxengine* engine, GraphicsRecord*) { return engine->restore(); });
}

int set_graphics_rotation(void* graphics, float degrees, float x, float y, float z) {
  return WithEngine(graphics, [&](gfxengine* engine, GraphicsRecord*) {
    return engine->rotate(degrees, x, y, z);
  });
}

int set_graphics_scale(void* graphics, float x, float y, float z) {
  return WithEngine(graphics,
                    [&](gfxengine* engine, GraphicsRecord*) { return engine->scale(x, y, z); });
}

int set_graphics_translation(void* graphics, float x, float y, float z) {
  return WithEngine(graphics,
                    [&](gfxengine* engine, GraphicsRecord*) { return engine->translate(x, y, z); });
}

int reset_graphics_matrix(void* graphics) {
  return WithEngine(graphics,
                    [](gfxengine* engine, GraphicsRecord*) { return engine->resetMatrix(); });
}

// The pointer is checked first, so null is an error even without an engine. With no engine the
// call returns 0 and leaves the matrix as the caller had it.
int get_graphics_matrix(void* graphics, GLMatrix* out_matrix) {
  if (out_matrix == nullptr) return PRULI_REPORT(kPruliInvalid);
  return WithEngine(
      graphics, [&](gfxengine* engine, GraphicsRecord*) { return engine->getMatrix(out_matrix); });
}

int set_graphics_matrix(void* graphics, const GLMatrix* matrix) {
  if (matrix == nullptr) return PRULI_REPORT(kPruliInvalid);
  return WithEngine(graphics,
                    [&](gfxengine* engine, GraphicsRecord*) { return engine->setMatrix(*matrix); });
}

// The output is zeroed before the engine is looked up, so a missing engine or a null object yields
// a zero vector instead of stale values.
int transform_graphics_matrix(void* graphics, float tx, float ty, float degrees, float sx, float sy,
                              float px, float py, GraphicsVertex* out_vector) {
  if (out_vector == nullptr) return PRULI_REPORT(kPruliInvalid);
  *out_vector = GraphicsVertex{0, 0, 0, 0};
  return WithEngine(graphics, [&](gfxengine* engine, GraphicsRecord*) {
    Graphics::Vector4 v{0, 0, 0, 0};
    int result = engine->transformMatrix(tx, ty, degrees, sx, sy, px, py, &v);
    *out_vector = GraphicsVertex{v.x, v.y, v.z, v.w};
    return result;
  });
}

int set_graphics_clipping(void* graphics, float x, float y, float width, float height) {
  // NaN has to be caught here, because it would spread into the edges computed below and compare
  // false with everything.
  if (isnan(x) || isnan(y) || isnan(width) || isnan(height)) return PRULI_REPORT(kPruliInvalid);
  return WithEngine(graphics, [&](gfxengine* engine, GraphicsRecord*) {
    // The engine takes edges, not a size: 10, 20, 30, 40 becomes the box from (10, 20) to (40,
    // 60).
    return engine->setClip(GfxRect{x, y, x + width, y + height});
  });
}

int get_graphics_clipping(void* graphics, int flag, GfxRectI* out_area) {
  if (out_area == nullptr) return PRULI_REPORT(kPruliInvalid);
  *out_area = GfxRectI{0, 0, 400, 400};
  // The 400 by 400 default stays in place when there is no engine or it fails. Origin and size are
  // each truncated toward zero: edges 10.5 and 20.25 give x 10 and width 9.
  return WithEngine(graphics, [&](gfxengine* engine, GraphicsRecord*) {
    GfxRect clip{};
    int result = engine->getClip(&clip, flag);
    if (result == 0) {
      *out_area = GfxRectI{static_cast<int32_t>(clip.x0), static_cast<int32_t>(clip.y0),
                           static_cast<int32_t>(clip.x1 - clip.x0),
                           static_cast<int32_t>(clip.y1 - clip.y0)};
    }
    return result;
  });
}

int new_graphics_surface(void* graphics, int kind, int width, int height, uint64_t* out_handle) {
  GraphicsRecord* g = Record(graphics);
  if (g == nullptr || out_handle == nullptr) return PRULI_REPORT(kPruliInvalid);
  *out_handle = 0;
  gfxengine* engine = Engine(g);
  if (engine == nullptr) return 0;
  Graphics::Asset asset{};
  int result = engine->createTexture(width, height, 0, kind, GfxTextureFormat{0, 0, 0}, nullptr, 0,
                                     0, 0, &asset);
  // An unsupported surface kind is passed on unreported and with its own code, so the caller can
  // tell it from a bad call.
  if (result == kPruliNotSupported) return result;
  if (result != 0) return PRULI_REPORT(kPruliInvalid);
  // The texture already exists at this point, so it is deleted before the refusal; the handle
  // stays 0 and nobody else could release it.
  if ((asset.reserved & 0x8) != 0) {
    engine->deleteAsset(asset);
    return PRULI_REPORT(kPruliInvalid);
  }
  *out_handle = Graphics::Asset::MakeHandle(asset);
  return 0;
}

// Outside drawing mode neither push nor pop reaches the engine. The pair stays balanced only if
// the mode is the same at both calls.
int push_graphics_surface(void* graphics, uint64_t surface) {
  return WithEngine(graphics, [&](gfxengine* engine, GraphicsRecord* g) {
    return graphics_detail::Drawing(g) ? engine->pushSurface(Graphics::Asset::FromHandle(surface))
                                       : 0;
  });
}

int pop_graphics_surface(void* graphics) {
  return WithEngine(graphics, [&](gfxengine* engine, GraphicsRecord* g) {
    return graphics_detail::Drawing(g) ? engine->popSurface() : 0;
  });
}

int free_graphics_asset(void* graphics, uint64_t asset) {
  return WithEngine(graphics, [&](gfxengine* engine, GraphicsRecord*) {
    return engine->deleteAsset(Graphics::Asset::FromHandle(asset));
  });
}

// A null object is accepted and gives 0, since the engine lookup handles null itself.
int is_graphics_asset_valid(void* graphics, uint64_t asset) {
  GraphicsRecord* g = Record(graphics);
  gfxengine* engine = Engine(g);
  return engine != nullptr && engine->isAssetValid(Graphics::Asset::FromHandle(asset)) ? 1 : 0;
}

int start_graphics_recording(void* graphics, int frames) {
  return WithEngine(
      graphics, [&](gfxengine* engine, GraphicsRecord*) { return engine->beginRecording(frames); });
}

int stop_graphics_recording(void* graphics) {
  return WithEngine(graphics,
                    [](gfxengine* engine, GraphicsRecord*) { return engine->endRecording(); });
}

int get_graphics_recording_frame_count(void* graphics) {
  gfxengine* engine = Engine(Record(graphics));
  return engine == nullptr ? 0 : engine->getRecordedFrameCount();
}

int save_graphics_recording(void* graphics, void* file) {
  if (file == nullptr) return PRULI_REPORT(kPruliInvalid);
  return WithEngine(graphics, [&](gfxengine* engine, GraphicsRecord*) {
    // The lambda captures nothing; the file travels through the `user` argument.
    auto writer = [](const void* bytes, size_t size, void* user) {
      int length = static_cast<int>(size);
      // The file call counts in int, so a larger block is refused before the converted length is
      // used. With an item size of 1 the returned count is in bytes, and anything short of the
      // full length is a failure.
      if (size > 0x7FFFFFFF) return static_cast<int>(kPruliInvalid);
      return write_vfs_file(bytes, 1, length, static_cast<vfs_file*>(user)) == length
                 ? 0
                 : static_cast<int>(kPruliInvalid);
    };
    return engine->saveRecording(writer, file);
  });
}

}  // extern "C"
