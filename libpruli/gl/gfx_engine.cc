// The engine objects' base: client services, logging, and the default
// behaviour of the abstract engine.
#include "gl/gfx_engine.h"

#include <stdarg.h>

#include "log/log.h"
#include "prulilib/prulilib.h"

extern "C" void gfx_engine_function(void) {}

namespace Graphics {

// The masks keep a large field from spilling into its neighbour: tag 0x25 is stored as 5. The bits
// cut off are lost, so only records with small fields of 0 to 15 survive the round trip.
uint64_t Asset::MakeHandle(const Asset& asset) {
  uint32_t high = static_cast<uint32_t>(asset.index) | (static_cast<uint32_t>(asset.kind & 0xF) << 16) |
                  (static_cast<uint32_t>(asset.engineId & 0xF) << 20) | (static_cast<uint32_t>(asset.tag & 0xF) << 24) |
                  (static_cast<uint32_t>(asset.reserved & 0xF) << 28);
  return (static_cast<uint64_t>(high) << 32) | asset.generation;
}

// The reverse of MakeHandle. Fields wider than four bits come back with their upper bits zero, and
// operator== then tells the result from the original.
Asset Asset::FromHandle(uint64_t handle) {
  uint32_t high = static_cast<uint32_t>(handle >> 32);
  Asset asset{};
  asset.generation = static_cast<uint32_t>(handle);
  asset.index = static_cast<uint16_t>(high & 0xFFFF);
  asset.kind = static_cast<uint8_t>((high >> 16) & 0xF);
  asset.engineId = static_cast<int32_t>((high >> 20) & 0xF);
  asset.tag = static_cast<uint8_t>((high >> 24) & 0xF);
  asset.reserved = static_cast<uint8_t>((high >> 28) & 0xF);
  return asset;
}

Color Color::FromWord(uint32_t word) {
  return Color{static_cast<float>(word & 0xFF) / 255.0f, static_cast<float>((word >> 8) & 0xFF) / 255.0f,
               static_cast<float>((word >> 16) & 0xFF) / 255.0f, static_cast<float>((word >> 24) & 0xFF) / 255.0f};
}

}  // namespace Graphics

gfxbase::~gfxbase() = default;

void* gfxbase::getSystemSurface() {
  if (client_.system_surface == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  return client_.system_surface(client_.user);
}

void* gfxbase::allocMemory(int category, size_t size) {
  // The client takes a 32-bit size. Without the check, a request for 0x100000010 bytes would be
  // cut to 16 and appear to succeed. Refusals give null without a report.
  if (client_.allocate == nullptr || size > 0xFFFFFFFFu) return nullptr;
  return client_.allocate(category, static_cast<uint32_t>(size), client_.user);
}

void* gfxbase::reallocMemory(int category, void* block, size_t size) {
  // A refusal here never reaches the client, so the old block stays allocated and still belongs to
  // the caller.
  if (client_.reallocate == nullptr || size > 0xFFFFFFFFu) return nullptr;
  return client_.reallocate(category, block, static_cast<uint32_t>(size), client_.user);
}

// The block must come from the same client's allocator, since it goes back through this object's
// record.
void gfxbase::freeMemory(void* block) {
  if (block != nullptr && client_.free != nullptr) client_.free(block, client_.user);
}

void gfxbase::formatLog(int level, const char* format, ...) {
  gfx_log_func logger = level == 1 ? client_.info : client_.error;
  if (logger == nullptr) return;
  char text[256];
  va_list arguments;
  va_start(arguments, format);
  int n = pruli_vsnprintf(text, sizeof(text), format, arguments);
  va_end(arguments);
  // A formatting failure is told to the error logger whatever the level, and the text buffer is
  // not used.
  if (n < 0) {
    if (client_.error != nullptr) client_.error("gfx", "formatLog error");
    return;
  }
  logger("gfx", text);
  // n is the length the whole text needed. The terminator takes one byte, so a text of 256
  // characters is already cut while 255 fit.
  if (static_cast<size_t>(n) >= sizeof(text) && client_.info != nullptr) client_.info("gfx", "(truncated)");
}

void gfxDeleteObject(gfxbase* object) {
  if (object == nullptr) return;
  // Copied first, because the record lives inside the object and is gone once the destructor has
  // run.
  GfxClientApi client = object->getClient();
  object->~gfxbase();
  // The address freed is that of the gfxbase part, so gfxbase must sit at the very start of each
  // object made with gfxNewObject.
  if (client.free != nullptr) client.free(object, client.user);
}

gfxengine::~gfxengine() = default;

// Sets the flag that makes activateIfNeeded() skip further calls until deactivate(). An override
// that does not set it is called again each time.
int gfxengine::activate() {
  active_ = true;
  return 0;
}

int gfxengine::deactivate() {
  active_ = false;
  return 0;
}

int gfxengine::setSize(int width, int height) {
  if (width == width_ && height == height_) return 0;
  width_ = width;
  height_ = height;
  // Called after the new size is stored, so an override reads the new values from getWidth() and
  // getHeight().
  onSizeChanged();
  return 0;
}

int gfxengine::reset() { return 0; }

int gfxengine::drawNative(gfx_native_func, int, void*) { return kPruliNotSupported; }

// Counts depth only; saving the matrix or clip is up to the derived engine. A refused save leaves
// the depth at 33, so it must not be paired with a restore.
int gfxengine::save() {
  if (saveDepth_ < kMaxSaveDepth) {
    ++saveDepth_;
    return 0;
  }
  formatLog(0, "save stack overflow (%d)", saveDepth_);
  return PRULI_REPORT(kPruliInvalid);
}

// At depth 0 the call fails with 22 and the depth stays 0, never negative.
int gfxengine::restore() {
  if (saveDepth_ > 0) {
    --saveDepth_;
    return 0;
  }
  formatLog(0, "save stack underflow (%d)", saveDepth_);
  return PRULI_REPORT(kPruliInvalid);
}

// Recording is optional: an engine that does not override these answers not supported and counts 0
// recorded frames.
int gfxengine::beginRecording(int) { return kPruliNotSupported; }
int gfxengine::endRecording() { return kPruliNotSupported; }
int gfxengine::saveRecording(gfx_writer_func, void*) { return kPruliNotSupported; }
int gfxengine::getRecordedFrameCount() { return 0; }
int gfxengine::onDrawElementCompleted() { return 0; }
void gfxengine::onSizeChanged() {}
bool gfxengine::keepsFrames() const { return false; }
bool gfxengine::holdsFrame() const { return false; }
int gfxengine::limitFrame(const GfxRectI&) { return kPruliNotSupported; }

gfxmath::~gfxmath() = default;
gfxfontmanager::~gfxfontmanager() = default;

// An attached file is reported but not released; the font holds only a plain pointer to it.
gfxfont::~gfxfont() {
  // The owner detaches the font file before it lets a font go.
  if (fontFile_ != nullptr) PRULI_REPORT(kPruliInvalid);
}

#if !defined(VEK_HOST)
// The firmware build draws with its embedded renderer; the Skia engine and
// its companions are application-processor code.
namespace Graphics::Factory {
// Lets callers link in builds without VEK_HOST: each of these three functions reports the lack of
// Skia and gives null, which callers must expect.
gfxengine* createEngineSkia(const GfxClientApi&) {
  PRULI_FATAL(kPruliNotSupported, "Skia is not supported", nullptr, nullptr);
  return nullptr;
}
gfxmath* createMathSkia(const GfxClientApi&) {
  PRULI_FATAL(kPruliNotSupported, "Skia is not supported", nullptr, nullptr);
  return nullptr;
}
gfxfontmanager* createFontsSkia(const GfxClientApi&, gfx_font_release_func, void*) {
  PRULI_FATAL(kPruliNotSupported, "Skia is not supported", nullptr, nullptr);
  return nullptr;
}
}  // namespace Graphics::Factory
#endif
