// Snapshots through the graphics layer: rectangle rules, the PNG as libpng
// reads it back, short writes and raw read-back buffers.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "canvas/testing/canvas_fixture.h"
#include "graphics/graphics.h"
#include "vfs/vfs.h"

namespace {

using canvas_testing::CanvasTest;

// A file of the engine's file system that keeps its bytes in memory and
// takes at most `limit` of them.
struct MemoryFile {
  std::vector<uint8_t> bytes;
  // The default is the largest size_t, so a file whose limit is not set takes everything written
  // to it.
  size_t limit = static_cast<size_t>(-1);
};

// Keeps the part that fits and returns the count of whole items, as fwrite does. With limit 40 and
// 33 bytes held, a write of 25 single bytes stores 7 and returns 7, which the caller must notice
// as short.
int MemoryWrite(vfs_file* file, const void* data, int size, int count) {
  auto* memory = static_cast<MemoryFile*>(file->native);
  size_t wanted = static_cast<size_t>(size) * static_cast<size_t>(count);
  size_t room = memory->limit - memory->bytes.size();
  size_t taken = wanted < room ? wanted : room;
  const auto* p = static_cast<const uint8_t*>(data);
  memory->bytes.insert(memory->bytes.end(), p, p + taken);
  return static_cast<int>(taken / static_cast<size_t>(size));
}

vfs_filesystem MemoryFileSystem() {
  vfs_filesystem fs{};
  fs.write = MemoryWrite;
  return fs;
}

struct Decoded {
  int width = 0, height = 0;
  int depth = 0, color_type = 0, interlace = -1;
  std::vector<uint8_t> rgba;
};

// The first 33 bytes are the PNG signature (8) and the whole IHDR chunk (25). Depth, colour type
// and interlace are read there directly because libpng's simplified reader converts pixels to the
// requested RGBA. Width and height are set last, so they stay 0 if libpng refuses the data.
Decoded Decode(const std::vector<uint8_t>& bytes) {
  Decoded d;
  if (bytes.size() < 33) return d;
  d.depth = bytes[24];
  d.color_type = bytes[25];
  d.interlace = bytes[28];
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) return d;
  image.format = PNG_FORMAT_RGBA;
  d.rgba.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, d.rgba.data(), 0, nullptr) == 0) return d;
  d.width = static_cast<int>(image.width);
  d.height = static_cast<int>(image.height);
  return d;
}

class GraphicsPngTest : public CanvasTest {
 protected:
  // The file object lives only for this call and points at the fixture's `fs`, while the bytes
  // stay in `memory` for the test to examine.
  int Save(MemoryFile* memory, int x, int y, int width, int height) {
    vfs_file file{ctx, memory, 0, 0, &fs};
    return save_graphics_image(graphics, &file, x, y, width, height);
  }
  vfs_filesystem fs = MemoryFileSystem();
};

TEST_F(GraphicsPngTest, RectanglesAreCutToTheScreen) {
  const struct {
    int x, y, width, height;
    int expected_width, expected_height;
  } cases[] = {
      {0, 0, 0, 0, 400, 400},
      {390, 0, 100, 20, 10, 20},
      {-5, 395, 30, 30, 30, 5},
  };
  // A zero size means the full 400 by 400 screen. From x 390 only 10 of 100 columns remain. A
  // start of -5 moves to 0 and keeps the width of 30, while y 395 leaves 5 rows.
  for (const auto& c : cases) {
    MemoryFile memory;
    ASSERT_EQ(Save(&memory, c.x, c.y, c.width, c.height), 0);
    Decoded png = Decode(memory.bytes);
    EXPECT_EQ(png.width, c.expected_width) << c.x;
    EXPECT_EQ(png.height, c.expected_height) << c.x;
    EXPECT_EQ(png.depth, 8);
    EXPECT_EQ(png.color_type, 6);
    EXPECT_EQ(png.interlace, 0);
    // Rows run top to bottom: the stand-in engine writes the row number
    // into green and the column into red.
    ASSERT_EQ(png.rgba.size(), static_cast<size_t>(png.width) * png.height * 4);
    size_t last = png.rgba.size() - 4;
    EXPECT_EQ(png.rgba[0], 0);
    EXPECT_EQ(png.rgba[1], 0);
    // The cast follows the 8-bit channel: the last column of a 400 wide image is 399, stored as
    // 143.
    EXPECT_EQ(png.rgba[last], static_cast<uint8_t>(png.width - 1));
    EXPECT_EQ(png.rgba[last + 1], static_cast<uint8_t>(png.height - 1));
    EXPECT_EQ(png.rgba[last + 3], 0xFF);
  }
  MemoryFile memory;
  // Column 399 is the last one, so a rectangle starting at 400 is refused before a byte is
  // written.
  EXPECT_EQ(Save(&memory, 400, 0, 10, 10), 22) << "nothing left of the rectangle";
  EXPECT_TRUE(memory.bytes.empty());
  EXPECT_EQ(host.AllocationsOfKind(2) > 0, true) << "snapshot memory comes from the context";
}

TEST_F(GraphicsPngTest, AShortWriteStopsTheSnapshot) {
  // The limits stop the file before its signature, right after it, 7 bytes past IHDR, and further
  // on. Each must fail the save, and no texture may stay alive afterwards.
  const size_t limits[] = {0, 8, 40, 1000};
  for (size_t limit : limits) {
    MemoryFile memory;
    memory.limit = limit;
    EXPECT_EQ(Save(&memory, 0, 0, 0, 0), 22) << limit;
    EXPECT_LE(memory.bytes.size(), limit);
  }
  EXPECT_EQ(engine.textures_alive, 0);
}

#ifdef GRAPHICS_PNGFIX
TEST_F(GraphicsPngTest, TheFileIsCleanForPngfix) {
  MemoryFile memory;
  ASSERT_EQ(Save(&memory, 390, 0, 100, 0), 0);
  // The process id keeps test processes that run at the same time from sharing a file.
  std::string path =
      ::testing::TempDir() + "graphics_snapshot_" + std::to_string(getpid()) + ".png";
  FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(memory.bytes.data(), 1, memory.bytes.size(), out);
  std::fclose(out);
  std::string command = std::string(GRAPHICS_PNGFIX) + " --quiet " + path + " >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::remove(path.c_str());
}
#endif

TEST_F(GraphicsPngTest, RawReadBackNeedsTheWholeBuffer) {
  std::vector<uint8_t> buffer(10 * 4 * 20);
  // Ten by twenty pixels of 4 bytes need 800 bytes, so 799 are refused.
  EXPECT_EQ(read_graphics_image(graphics, static_cast<int>(buffer.size()) - 1, buffer.data(), 0, 0,
                                10, 20),
            22);
  EXPECT_EQ(
      read_graphics_image(graphics, static_cast<int>(buffer.size()), buffer.data(), 0, 0, 10, 20),
      0);
  EXPECT_EQ(buffer[(19 * 10 + 9) * 4 + 1], 19);
  // Four bytes are enough here because the size is checked against the rectangle after the cut.
  EXPECT_EQ(read_graphics_image(graphics, 4, buffer.data(), 399, 399, 10, 20), 0)
      << "cut to one pixel";
}

}  // namespace
