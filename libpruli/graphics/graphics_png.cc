// Snapshots of a screen rectangle: 8-bit RGBA PNG files and raw rows.
#include <png.h>
#include <setjmp.h>

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "glue/glue_render.h"
#include "graphics/graphics.h"
#include "graphics/graphics_record.h"
#include "log/log.h"
#include "vfs/vfs.h"

extern "C" void graphics_png_function(void) {}

using graphics_detail::Record;

namespace {

constexpr int kSnapshotMemory = 2;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

// The rectangle cut to the screen; false when nothing is left.
bool Cut(const GraphicsRecord* g, int* x, int* y, int* width, int* height) {
  int screen_width = g->viewport[0], screen_height = g->viewport[1];
  if (screen_width <= 0 || screen_height <= 0) return false;
  // A size below 1 means the whole screen side. This comes before the position is applied, so on a
  // screen 400 wide x 100 with width 0 becomes 300.
  if (*width < 1) *width = screen_width;
  if (*height < 1) *height = screen_height;
  // A negative start moves to 0 and the size is kept: x -10 with width 50 gives 0 to 50, not 0 to
  // 40.
  if (*x < 0) *x = 0;
  if (*y < 0) *y = 0;
  // At x 390 on a screen 400 wide, a width of 50 becomes 10. At x 400 it becomes 0 and the
  // function returns false.
  if (*width > screen_width - *x) *width = screen_width - *x;
  if (*height > screen_height - *y) *height = screen_height - *y;
  return *width > 0 && *height > 0;
}

// Rows are packed with no padding, width * 4 bytes each; the row addresses in WritePng and the
// size check in read_graphics_image depend on it.
int Screenshot(GraphicsRecord* g, int x, int y, int width, int height, void* pixels) {
  return glueTakeScreenshot(g->ctx, x, y, width, height, width * 4, GfxColorFormatRGBA32,
                            GfxAlphaFormatDirect, kOpaqueBlack, 0, pixels);
}

// Reached from the libpng callbacks as both the memory and the I/O pointer. It stands in the frame
// of save_graphics_image and so outlives the png structure.
struct PngWriter {
  gluecontext* ctx;
  vfs_file* file;
};

png_voidp Allocate(png_structp png, png_alloc_size_t size) {
  auto* writer = static_cast<PngWriter*>(png_get_mem_ptr(png));
  // The allocator takes an int, so larger sizes are refused; libpng treats null as a failed
  // allocation.
  if (size > 0x7FFFFFFF) return nullptr;
  return glueAllocMemory(writer->ctx, kSnapshotMemory, static_cast<int>(size));
}

void Free(png_structp png, png_voidp block) {
  auto* writer = static_cast<PngWriter*>(png_get_mem_ptr(png));
  if (block != nullptr) glueFreeMemory(writer->ctx, block);
}

// libpng requires that an error handler does not return. The jump lands at the setjmp in WritePng.
void OnError(png_structp png, png_const_charp message) {
  glueLogPrint(__FILE__, __LINE__, 3, nullptr, "png: %s", message);
  png_longjmp(png, 1);
}

// Replaces libpng's own handler, so warnings are dropped.
void OnWarning(png_structp, png_const_charp) {}

// A short write ends the snapshot: the file would be cut anyway.
void Write(png_structp png, png_bytep data, png_size_t length) {
  auto* writer = static_cast<PngWriter*>(png_get_io_ptr(png));
  // The length is checked first because the write call and the comparison both use it as an int.
  if (length > 0x7FFFFFFF ||
      write_vfs_file(data, 1, static_cast<int>(length), writer->file) != static_cast<int>(length)) {
    glueLogPrint(__FILE__, __LINE__, 3, nullptr, "Failed to write png data to file");
    // Does not return: it goes through OnError to the jump.
    png_error(png, "short write");
  }
}

// Does nothing, but has to be given: for a null pointer libpng would use its default, which treats
// the I/O pointer as a stdio file.
void Flush(png_structp) {}

// Writes the rows; 0, or 22 after any libpng error. No C++ objects live in
// this frame: libpng leaves it by a long jump.
int WritePng(png_structp png, png_infop info, png_bytep pixels, int width, int height,
             int* screenshot_result, GraphicsRecord* g, int x, int y) {
  // Returns 0 when first passed; a libpng error in any call below comes back here with 1.
  if (setjmp(png_jmpbuf(png)) != 0) return kPruliInvalid;
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  *screenshot_result = Screenshot(g, x, y, width, height, pixels);
  // A failed screenshot keeps its own code, and no rows follow the header.
  if (*screenshot_result != 0) return *screenshot_result;
  for (int row = 0; row < height; ++row)
    png_write_row(png, pixels + static_cast<size_t>(row) * width * 4);
  png_write_end(png, info);
  return 0;
}

}  // namespace

extern "C" {

// The caller keeps the file, which is neither opened nor closed here. What is allocated here is
// released on each way out.
int save_graphics_image(void* graphics, void* file, int x, int y, int width, int height) {
  GraphicsRecord* g = Record(graphics);
  if (g == nullptr || file == nullptr) return PRULI_REPORT(kPruliInvalid);
  // Cut before anything is allocated, so the pixel buffer has the size of what is really read.
  if (!Cut(g, &x, &y, &width, &height)) return PRULI_REPORT(kPruliInvalid);
  PngWriter writer{g->ctx, static_cast<vfs_file*>(file)};
  png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, &writer, OnError, OnWarning,
                                              &writer, Allocate, Free);
  if (png == nullptr) return PRULI_REPORT(kPruliInvalid);
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return PRULI_REPORT(kPruliInvalid);
  }
  // Allocated here and not in WritePng, so that the pointer is still known and can be freed after
  // a jump has ended that function.
  auto* pixels =
      static_cast<png_bytep>(glueAllocMemory(g->ctx, kSnapshotMemory, width * 4 * height));
  if (pixels == nullptr) {
    png_destroy_write_struct(&png, &info);
    return PRULI_REPORT(kPruliInvalid);
  }
  png_set_write_fn(png, &writer, Write, Flush);
  int screenshot_result = 0;
  int result = WritePng(png, info, pixels, width, height, &screenshot_result, g, x, y);
  png_destroy_write_struct(&png, &info);
  glueFreeMemory(g->ctx, pixels);
  return result == 0 ? 0 : PRULI_REPORT(result);
}

int read_graphics_image(void* graphics, int buffer_size, void* buffer, int x, int y, int width,
                        int height) {
  GraphicsRecord* g = Record(graphics);
  if (g == nullptr || buffer == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (!Cut(g, &x, &y, &width, &height)) return PRULI_REPORT(kPruliInvalid);
  // Multiplied in 64 bits so that a large rectangle cannot wrap around. The size needed is that of
  // the cut rectangle: 10 x 10 pixels take 400 bytes.
  if (static_cast<int64_t>(buffer_size) < static_cast<int64_t>(width) * 4 * height)
    return PRULI_REPORT(kPruliInvalid);
  int result = Screenshot(g, x, y, width, height, buffer);
  return result == 0 ? 0 : PRULI_REPORT(result);
}

}  // extern "C"
