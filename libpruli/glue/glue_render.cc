// Frames and snapshots: the render passes of the graphics engine, redraw
// requests, the partial area and the debug outline types.
#include "glue/glue_render.h"

#include <math.h>

#include "canvas/canvas.h"
#include "gl/gfx_engine.h"
#include "glue/glue_context.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"

extern "C" void glue_render_function(void) {}

namespace {

// Feature flags read here.

constexpr int kBoundingBoxMarker = 1;
constexpr int kValidBoundingBoxTypes = 116;         // bits 2, 4, 5, 6
// Adds bit 3 to the set above (124 - 116 = 8).
constexpr int kValidBoundingBoxTypesPartial = 124;  // bits 2 to 6
constexpr uint32_t kCheckerboardColour = 0xFFD3D3D3u;
constexpr int kCheckerboardCell = 50;

// Built on the stack for each render pass.
struct RenderUser {
  gluecontext* ctx;
  int64_t time;
  // In a frame pass this is the area the frame is limited to. In a snapshot, x and y are the
  // offset of the picture and width and height the extent of the checkerboard.
  int32_t x, y, width, height;
  uint32_t partial;  // the frame is limited to (x, y, width, height)
  uint32_t checkerboard;
  uint32_t apply_view;
  // Red, green, blue, alpha.
  uint8_t colour[4];
};

gfxengine* Engine(gluecontext* ctx) { return static_cast<gfxengine*>(ctx->gfx); }

// A busy result counts as completed: the frame is still flushed and swapped, and the caller gets
// the busy code back.
bool Completed(int result) { return result == 0 || result == kPruliBusy; }

// Applies the viewport transform when the viewport has a size; whether it
// was applied (and a restore is owed).
bool ApplyViewport(gluecontext* ctx, gfxengine* gfx) {
  // Maps the whole surface onto the viewport. With a surface 400 wide and a viewport 200 wide at x
  // = 100, the scale is 0.5 and the right edge lands on 100 + 400 * 0.5 = 300. The sizes are
  // divisors, so zero must be ruled out first, and that exit comes before save(), so false means
  // no restore.
  int width = gfx->getWidth(), height = gfx->getHeight();
  if (ctx->viewport_width == 0 || ctx->viewport_height == 0 || width <= 0 || height <= 0) return false;
  gfx->save();
  gfx->translate(static_cast<float>(ctx->viewport_x), static_cast<float>(ctx->viewport_y), 0);
  gfx->scale(static_cast<float>(ctx->viewport_width) / static_cast<float>(width),
             static_cast<float>(ctx->viewport_height) / static_cast<float>(height), 1);
  return true;
}

// Turns the drawing by 180 degrees about the surface centre.
void ApplyRotation(gfxengine* gfx) {
  // Moving the origin to the far corner before the half turn sends (x, y) to (width - x, height -
  // y): on a 400 x 300 surface (10, 20) becomes (390, 280). The save is unconditional, so the
  // caller always owes one restore.
  gfx->save();
  gfx->translate(static_cast<float>(gfx->getWidth()), static_cast<float>(gfx->getHeight()), 0);
  gfx->rotate(180, 0, 0, 1);
}

int BytesPerPixel(int colour_format) {
  switch (colour_format) {
    case GfxColorFormatA8:
      return 1;
    case GfxColorFormatRGBA32:
    case GfxColorFormatBGRA32:
      return 4;
    case GfxColorFormatRGB565:
    case GfxColorFormatBGR565:
    case GfxColorFormatRGBA4444:
    case GfxColorFormatARGB4444:
      return 2;
    case GfxColorFormatRGB888:
      return 3;
    default:
      // Zero marks an unknown format; glueTakeScreenshot tests for it before dividing by the
      // result.
      return 0;
  }
}

int DrawCheckerboard(gfxengine* gfx, const RenderUser& user) {
  GfxBrush brush{};
  gfxGetBrush(&brush, kCheckerboardColour);
  bool skip = false;
  int result = gfx->beginElement(Graphics::Properties{1, 1}, &brush, nullptr, nullptr, 0, nullptr,
                                 GfxPaintOrderFillFirst, &skip);
  if (result != 0) return result;
  if (!skip) {
    // Rounds up so that a partly covered cell is still drawn: a width of 120 gives (120 + 49) / 50
    // = 3 columns.
    int columns = (user.width + kCheckerboardCell - 1) / kCheckerboardCell;
    int rows = (user.height + kCheckerboardCell - 1) / kCheckerboardCell;
    for (int row = 0; row < rows && result == 0; ++row) {
      for (int column = 0; column < columns && result == 0; ++column) {
        // Skipped cells keep the grey that renderSnapshot cleared the target to.
        if ((row + column) % 2 != 0) continue;
        float x0 = static_cast<float>(column * kCheckerboardCell);
        float y0 = static_cast<float>(row * kCheckerboardCell);
        result = gfx->drawRect(GfxRect{x0, y0, x0 + kCheckerboardCell, y0 + kCheckerboardCell});
      }
    }
  }
  // Balances the successful beginElement even when the element was skipped or a rectangle failed.
  // The first error is the one returned.
  int ended = gfx->endElement();
  return result != 0 ? result : ended;
}

// Whether frames are limited to the changed area: partial updates are on
// and no half turn maps the area elsewhere.
bool PartialUpdates(gluecontext* ctx) {
  return glueIsEnabled(ctx, kGlueFeaturePartialUpdate) && !glueIsEnabled(ctx, kGlueFeatureTurnedDisplay);
}

void LogScreenshotDrawError() {
  glueWriteLogEntry(__FILE__, __LINE__, kPruliBusy, "Screenshot draw error", nullptr, nullptr);
}

}  // namespace

int renderCallback(gfxengine* gfx, void* user) {
  auto* record = static_cast<RenderUser*>(user);
  gluecontext* ctx = record->ctx;
  // The limit is set before any transform because glueGetPartialArea has already mapped the area
  // through the viewport into window coordinates.
  if (record->partial != 0 && gfx->limitFrame(GfxRectI{record->x, record->y, record->width, record->height}) != 0) {
    return PRULI_REPORT(kPruliInvalid);
  }
  bool viewport = ApplyViewport(ctx, gfx);
  int result;
  if (glueIsEnabled(ctx, kGlueFeatureTurnedDisplay)) {
    // The rotation is saved inside the viewport transform, so the turned picture is what gets
    // fitted into the viewport. The restores run in the reverse order.
    ApplyRotation(gfx);
    result = glueDraw(ctx, record->time);
    gfx->restore();
  } else {
    result = glueDraw(ctx, record->time);
  }
  if (viewport) gfx->restore();
  return result;
}

int renderSnapshot(gfxengine* gfx, void* user) {
  auto* record = static_cast<RenderUser*>(user);
  gluecontext* ctx = record->ctx;
  // Remember which saves were made, so that the end of the pass restores exactly those.
  bool viewport = false, rotation = false;
  if (record->apply_view != 0) {
    viewport = ApplyViewport(ctx, gfx);
    if (glueIsEnabled(ctx, kGlueFeatureTurnedDisplay)) {
      ApplyRotation(gfx);
      rotation = true;
    }
  }
  int result = 0;
  if (record->checkerboard != 0) {
    gfx->clear(Graphics::Color{0.5f, 0.5f, 0.5f, 1.0f});
    gfx->save();
    gfx->translate(static_cast<float>(-record->x), static_cast<float>(-record->y), 0);
    // A failure here skips the views below, but not the restores.
    result = DrawCheckerboard(gfx, *record);
  } else {
    const uint8_t* c = record->colour;
    gfx->clear(Graphics::Color{c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f});
    gfx->save();
    // The innermost transform, so the offset is in the views' own coordinates: with x = 30, what a
    // view draws at 30 lands on 0 before any rotation or viewport applies.
    gfx->translate(static_cast<float>(-record->x), static_cast<float>(-record->y), 0);
  }
  if (result == 0) result = glueDraw(ctx, record->time);
  gfx->restore();
  if (rotation) gfx->restore();
  if (viewport) gfx->restore();
  return result;
}

extern "C" {

int glueRender(gluecontext* ctx, int64_t time) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  gfxengine* gfx = Engine(ctx);
  // A context without a graphics engine, such as a remote one, has nothing to draw, and that is
  // not an error. Leaving before glueBeginDraw means no glueEndDraw is owed.
  if (gfx == nullptr) return 0;

  glueBeginDraw(ctx);
  start_recording(PerformanceHookFrame);
  // The resize has to come before holdsFrame() is asked below, since a new size drops the frame
  // that a limited pass would build on.
  if (ctx->window_width != gfx->getWidth() || ctx->window_height != gfx->getHeight()) {
    gfx->setSize(ctx->window_width, ctx->window_height);
  }
  // The canvas measures and turns views against the window's size too.
  if (ctx->canvas != nullptr) {
    const CanvasContext* base = get_canvas_context_at(ctx->canvas, 0);
    if (base != nullptr &&
        (static_cast<int>(base->width) != ctx->window_width || static_cast<int>(base->height) != ctx->window_height)) {
      set_canvas_viewport(ctx->canvas, ctx->window_width, ctx->window_height, CANVAS_UNDEFINED, CANVAS_UNDEFINED,
                          CANVAS_UNDEFINED);
    }
  }
  RenderUser user{};
  user.ctx = ctx;
  user.time = time;
  // With partial updates on an engine that keeps its last frame, only the
  // area that changed since then is drawn (and sent on); a frame without a
  // change draws and sends nothing.
  if (PartialUpdates(ctx) && gfx->keepsFrames()) {
    int x = 0, y = 0, w = 0, h = 0;
    // This call also consumes the context's dirty flag. If it fails, the frame is drawn in full.
    bool known = glueGetPartialArea(ctx, &x, &y, &w, &h) == 0;
    // A new surface (the first frame, a new size, a new GPU context) holds
    // no earlier frame to keep.
    bool kept = known && gfx->holdsFrame();
    // Nothing is rendered, flushed or swapped here, yet the recording and the draw begun above
    // must still be ended.
    if (kept && (w <= 0 || h <= 0)) {
      stop_recording(PerformanceHookFrame);
      glueEndDraw(ctx);
      return 0;
    }
    // An area that covers the whole window stays unlimited: in a 320 x 300 window, (0, 0, 320,
    // 300) leaves partial at 0.
    if (kept && (x > 0 || y > 0 || w < ctx->window_width || h < ctx->window_height)) {
      user.partial = 1;
      user.x = x;
      user.y = y;
      user.width = w;
      user.height = h;
    }
  }
  // Published for glueGetFrameArea, which can report the area only while render() runs; the flag
  // is cleared right after it, on success and failure alike.
  ctx->frame_limited = user.partial;
  ctx->frame_area[0] = user.x;
  ctx->frame_area[1] = user.y;
  ctx->frame_area[2] = user.width;
  ctx->frame_area[3] = user.height;
  int result = gfx->render(Graphics::SystemSurfaceAsset(), renderCallback, &user);
  ctx->frame_limited = 0;
  if (!Completed(result)) {
    stop_recording(PerformanceHookFrame);
    glueEndDraw(ctx);
    return PRULI_REPORT(result);
  }

  start_recording(PerformanceHookFlush);
  int flushed = gfx->flush();
  stop_recording(PerformanceHookFlush);
  if (flushed != 0) {
    stop_recording(PerformanceHookFrame);
    glueEndDraw(ctx);
    return PRULI_REPORT(flushed);
  }

  start_recording(PerformanceHookSwap);
  glueSwapFrameBuffer(ctx);
  stop_recording(PerformanceHookSwap);
  stop_recording(PerformanceHookFrame);
  glueEndDraw(ctx);

  // Breaks only after the frame is swapped and the draw ended, so no recording or draw is left
  // open.
  if (result == kPruliBusy && glueIsEnabled(ctx, kGlueFeatureBreakOnIncompleteFrame)) glueDebugbreak();
  return result;
}

int glueRequestRedraw(gluecontext* ctx) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  ctx->redraw_request_count++;
  return 0;
}

int gluePostRedraw(gluecontext* ctx) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  // The force feature posts a frame even when nobody asked for one.
  if (ctx->redraw_request_count <= 0 && !glueIsEnabled(ctx, kGlueFeatureForceRedisplay)) return 0;
  // Cleared before the pending check, so requests made while a frame is pending are merged into
  // that frame instead of causing another.
  ctx->redraw_request_count = 0;
  // The host has not yet started the frame posted before.
  if (ctx->redraw_posted_time > 0) return 0;
  // A positive time doubles as the "frame pending" flag until glueResetRedraw sets it back to 0.
  ctx->redraw_posted_time = glueMonotonicTime(ctx);
  return gluePostRedisplay(ctx);
}

int glueResetRedraw(gluecontext* ctx, int64_t* out_posted_time, int* out_count) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  // Both values are handed out before they are cleared, and either pointer may be null. As
  // gluePostRedraw zeroes the count, the number reported covers only the requests made since its
  // last call.
  if (out_posted_time != nullptr) *out_posted_time = ctx->redraw_posted_time;
  if (out_count != nullptr) *out_count = ctx->redraw_request_count;
  ctx->redraw_posted_time = 0;
  ctx->redraw_request_count = 0;
  return 0;
}

int glueGetPartialArea(gluecontext* ctx, int* x, int* y, int* width, int* height) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  if (x == nullptr || y == nullptr || width == nullptr || height == nullptr) return PRULI_REPORT(kPruliInvalid);
  *x = *y = *width = *height = 0;
  // Dirty is a one-shot flag: it bypasses the callback for this query and the full window is taken
  // instead. The next query asks the callback again.
  bool dirty = ctx->dirty != 0;
  ctx->dirty = 0;

  int ax = 0, ay = 0, aw = ctx->window_width, ah = ctx->window_height;
  if (ctx->partial_area != nullptr && !dirty) {
    int result = ctx->partial_area(ctx, &ax, &ay, &aw, &ah);
    if (result != 0) return PRULI_REPORT(result);
  }

  int window_width = ctx->window_width, window_height = ctx->window_height;
  int64_t left, top, right, bottom;
  if (window_width > 0 && window_height > 0 && ctx->viewport_width > 0 && ctx->viewport_height > 0) {
    float sx = static_cast<float>(ctx->viewport_width) / static_cast<float>(window_width);
    float sy = static_cast<float>(ctx->viewport_height) / static_cast<float>(window_height);
    float vx = static_cast<float>(ctx->viewport_x), vy = static_cast<float>(ctx->viewport_y);
    // Edges are rounded outwards so that no touched pixel is lost. With a window 400 wide and a
    // viewport 200 wide at x = 100, an area at 11 of width 10 runs from 105.5 to 110.5, which
    // becomes 105 to 111.
    left = static_cast<int64_t>(floorf(vx + sx * static_cast<float>(ax)));
    top = static_cast<int64_t>(floorf(vy + sy * static_cast<float>(ay)));
    // The sum is formed in 64 bits, so a large position plus a large width cannot overflow int.
    right = static_cast<int64_t>(ceilf(vx + sx * static_cast<float>(static_cast<int64_t>(ax) + aw)));
    bottom = static_cast<int64_t>(ceilf(vy + sy * static_cast<float>(static_cast<int64_t>(ay) + ah)));
  } else {
    left = ax;
    top = ay;
    right = static_cast<int64_t>(ax) + aw;
    bottom = static_cast<int64_t>(ay) + ah;
  }
  int64_t rx = left > 0 ? left : 0;
  int64_t ry = top > 0 ? top : 0;
  // The width is taken from the clipped left edge: an area from -5 to 15 gives rx = 0 and a width
  // of 15, not 20.
  int64_t rw = (right < window_width ? right : window_width) - rx;
  int64_t rh = (bottom < window_height ? bottom : window_height) - ry;
  // An area wholly outside the window is empty, never of negative size.
  *x = static_cast<int>(rx);
  *y = static_cast<int>(ry);
  *width = rw > 0 ? static_cast<int>(rw) : 0;
  *height = rh > 0 ? static_cast<int>(rh) : 0;
  return 0;
}

int glueGetFrameArea(gluecontext* ctx, int* x, int* y, int* width, int* height) {
  // Returns 0 outside a limited pass and leaves the outputs untouched, so callers must test the
  // result before using them.
  if (!GLUE_CHECK(ctx) || ctx->frame_limited == 0) return 0;
  // With a viewport set, the stored area is in mapped window coordinates, which are not those the
  // views draw in.
  if (ctx->viewport_width != 0 || ctx->viewport_height != 0) return 0;
  if (x != nullptr) *x = ctx->frame_area[0];
  if (y != nullptr) *y = ctx->frame_area[1];
  if (width != nullptr) *width = ctx->frame_area[2];
  if (height != nullptr) *height = ctx->frame_area[3];
  return 1;
}

// Debug outline types.

int glueGetValidBoundingBoxTypes(gluecontext* ctx) {
  if (!GLUE_CHECK(ctx)) return 0;
  return glueIsEnabled(ctx, kGlueFeaturePartialUpdate) ? kValidBoundingBoxTypesPartial : kValidBoundingBoxTypes;
}

int glueGetBoundingBoxTypes(gluecontext* ctx) { return GLUE_CHECK(ctx) ? ctx->bounding_box_types : 0; }

int glueSetBoundingBoxTypes(gluecontext* ctx, int types) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  // The lone start marker is kept: the next cycling step starts from it.
  if (types == kBoundingBoxMarker) {
    ctx->bounding_box_types = kBoundingBoxMarker;
  } else {
    // Unsupported bits are dropped silently: without partial updates, 12 & 116 leaves 4. The
    // marker bit is lost too when it comes with other bits, so 3 becomes 0.
    ctx->bounding_box_types = static_cast<uint8_t>(types & glueGetValidBoundingBoxTypes(ctx) & 0xFF);
  }
  return 0;
}

int glueSetNextBoundingBoxType(gluecontext* ctx) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  int current = ctx->bounding_box_types;
  int valid = glueGetValidBoundingBoxTypes(ctx);
  int next = 0;
  // Nothing set, or several types at once, has no single successor, so the outlines are switched
  // off. Zero stays zero: a new cycle needs the marker to be set first.
  if (current == 0 || (current & (current - 1)) != 0) {
    next = 0;
  } else if (current == kBoundingBoxMarker) {
    // Isolates the lowest valid bit: 116 & -116 = 4.
    next = valid & -valid;
  } else {
    // Masks off the current bit and those below it, then takes the lowest one left. From 4 the
    // mask is 7, 116 & ~7 = 112 and the next type is 16. From 64 nothing remains, so the cycle
    // ends at 0. It also works when the current bit is no longer in the valid set.
    int above = valid & ~((current << 1) - 1);
    next = above & -above;
  }
  ctx->bounding_box_types = static_cast<uint8_t>(next);
  return next;
}

int glueGetElemBoundingBoxTypes(gluecontext* ctx) { return GLUE_CHECK(ctx) ? ctx->element_bounding_box_types : 0; }

int glueSetElemBoundingBoxTypes(gluecontext* ctx, int types) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  // Keeps the low eight bits without filtering by the valid view types.
  ctx->element_bounding_box_types = static_cast<uint16_t>(types & 0xFF);
  return 0;
}

int glueGetElemBoundingBoxType(gluecontext* ctx) {
  if (!GLUE_CHECK(ctx)) return -1;
  unsigned types = ctx->element_bounding_box_types;
  // Must come before the count below, as __builtin_ctz is undefined for 0.
  if (types == 0) return -1;
  // Clearing the lowest bit leaves something only if several are set: 12 & 11 = 8 gives -2, while
  // 8 & 7 = 0 goes on to return index 3.
  if ((types & (types - 1)) != 0) return -2;
  return __builtin_ctz(types);
}

// Snapshots.

int take_snapshot_locked(gluecontext* ctx, int x, int y, int width, int height, uint32_t colour, int checkerboard,
                         int apply_view, uint64_t target) {
  // Takes no lock itself; glueTakeSnapshot and glueTakeScreenshot both hold the multithreading
  // mutex around this call.
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  Graphics::Asset asset = Graphics::Asset::FromHandle(target);
  // Checked before the engine, so a bad handle is an error even on a context that has no engine.
  if (asset.engineId == 0 || asset.kind == 0) return PRULI_REPORT(kPruliInvalid);
  gfxengine* gfx = Engine(ctx);
  if (gfx == nullptr) return 0;

  RenderUser user{};
  user.ctx = ctx;
  user.time = glueMonotonicTime(ctx);
  user.x = x;
  user.y = y;
  user.width = width;
  user.height = height;
  user.checkerboard = checkerboard != 0 ? 1 : 0;
  user.apply_view = apply_view != 0 ? 1 : 0;
  // Unpacks the lowest byte first: 0xFF203040 becomes red 0x40, green 0x30, blue 0x20, alpha 0xFF.
  for (int i = 0; i < 4; ++i) user.colour[i] = static_cast<uint8_t>(colour >> (8 * i));
  int result = gfx->render(asset, renderSnapshot, &user);
  if (!Completed(result)) return PRULI_REPORT(result);
  return result;
}

int glueTakeSnapshot(gluecontext* ctx, int x, int y, int width, int height, uint32_t colour, int checkerboard,
                     int apply_view, uint64_t target) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  if (glueLockMultithreadingMutex(ctx) != 0) return kPruliInvalid;
  int result = take_snapshot_locked(ctx, x, y, width, height, colour, checkerboard, apply_view, target);
  glueUnlockMultithreadingMutex(ctx);
  // A busy result passes through the locked part unreported and is logged here, after the mutex is
  // released.
  if (result == kPruliBusy) LogScreenshotDrawError();
  return result;
}

int glueTakeScreenshot(gluecontext* ctx, int x, int y, int width, int height, int stride, int colour_format,
                       int alpha_format, uint32_t colour, int checkerboard, void* pixels) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  if (glueLockMultithreadingMutex(ctx) != 0) return kPruliInvalid;
  int result = 0;
  gfxengine* gfx = Engine(ctx);
  // The size check below depends on this: a stride of 1000 at 4 bytes per pixel holds 250 pixels,
  // so a width of 251 is refused. A size of 0 is caught before the division.
  int bytes = BytesPerPixel(colour_format);
  if (pixels == nullptr) {
    result = PRULI_REPORT(kPruliInvalid);
  } else if (gfx == nullptr) {
    // Success without an engine leaves the caller's pixels unwritten.
    result = 0;
  } else if (width <= 0 || height <= 0 || bytes == 0 || stride / bytes < width) {
    // Rows that cannot hold the width would be written past the caller's
    // buffer.
    result = PRULI_FATAL(kPruliInvalid, "Screenshot buffer too small", nullptr, nullptr);
  } else {
    Graphics::Asset texture{};
    if (gfx->createTexture(width, height, 0, GfxTextureTypeSurfaceOther, GfxTextureFormat{0, 0, 0}, nullptr, 0, 0, 0,
                           &texture) != 0) {
      result = PRULI_REPORT(kPruliInvalid);
    } else {
      result =
          take_snapshot_locked(ctx, x, y, width, height, colour, checkerboard, 1, Graphics::Asset::MakeHandle(texture));
      // An incomplete snapshot (busy) is not copied, so the caller's buffer stays as it was.
      if (result == 0) {
        GfxTextureData data{width, height, stride, colour_format, alpha_format, GfxEncodingNone, pixels};
        result = gfx->copyTexture(texture, &data);
        if (result != 0) PRULI_REPORT(result);
      }
      // The texture is temporary and is deleted whether or not the drawing and the copy succeeded.
      gfx->deleteAsset(texture);
    }
  }
  // The branches above set result instead of returning, so that this one unlock serves them all.
  glueUnlockMultithreadingMutex(ctx);
  if (result == kPruliBusy) LogScreenshotDrawError();
  return result;
}

}  // extern "C"
