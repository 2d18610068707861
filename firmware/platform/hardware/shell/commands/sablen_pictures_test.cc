// The drawing commands on a 480 x 480 framebuffer, saved as PNG pictures and
// read back: a red rectangle, and half of the centred disc lit green from
// its left edge. The pictures go to VEK_SHELL_PICTURES when it names a
// folder, else to the test's temporary folder.

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "recording_tty_out.h"
#include "sensor_framework_stand_in.h"
#include "xrb/rpc/sablen_commands.h"

namespace xrb {
namespace rpc {
namespace {

constexpr uint32_t kSize = 480;
constexpr uint8_t kRgb888 = 2;  // 3 bytes per pixel: red, green, blue

std::vector<std::byte> g_pixels(kSize* kSize * 3);
int g_frames = 0;

std::string PicturePath(const std::string& name) {
  const char* folder = std::getenv("VEK_SHELL_PICTURES");
  return (folder != nullptr && *folder != '\0' ? std::string(folder) + "/" : ::testing::TempDir()) +
         name;
}

void WritePng(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, kSize, kSize, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < kSize; ++y) {
    png_write_row(png, reinterpret_cast<png_const_bytep>(g_pixels.data() + y * kSize * 3));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// The picture as 0xRRGGBB words.
std::vector<uint32_t> ReadPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return {};
  std::vector<uint32_t> picture(image.width * image.height);
  for (size_t i = 0; i < picture.size(); ++i) {
    picture[i] = bytes[3 * i] << 16 | bytes[3 * i + 1] << 8 | bytes[3 * i + 2];
  }
  return picture;
}

class PicturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::fill(g_pixels.begin(), g_pixels.end(), std::byte{0});
    g_frames = 0;
    ShellEnvironment environment;
    environment.framebuffer = {kSize, kSize, kRgb888};
    environment.begin_render = []() -> pw::Result<std::byte*> { return g_pixels.data(); };
    environment.end_render = [] { ++g_frames; };
    SetShellEnvironment(environment);
  }

  std::vector<uint32_t> Draw(const std::string& line, const std::string& picture) {
    const pw::Status status = handler_.AddInput(line.data(), line.size());
    handler_.ProcessInput(status);
    const std::vector<std::string> lines = out_.TakeLines();
    EXPECT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("\"status\": 0"), std::string::npos) << lines.back();
    const std::string path = PicturePath(picture);
    WritePng(path);
    return ReadPng(path);
  }

  const Table table_{testing::SablenRpcTableWithoutSensorFramework()};
  testing::RecordingTtyOut out_;
  const std::array<Tty::Output, 1> outputs_ = {{{&out_, 10}}};
  Tty tty_{outputs_};
  Handler handler_{&tty_, table_};
};

TEST_F(PicturesTest, ARedRectangle) {
  const auto picture = Draw("DisplayDrawRect 100 100 200 100 255 0 0\n", "shell_draw_rect.png");
  ASSERT_EQ(picture.size(), kSize * kSize);
  EXPECT_EQ(g_frames, 1);
  size_t red = 0;
  for (uint32_t pixel : picture) red += pixel == 0xFF0000 ? 1 : 0;
  EXPECT_EQ(red, 200u * 100u);
  EXPECT_EQ(picture[100 * kSize + 100], 0xFF0000u);  // top left corner
  EXPECT_EQ(picture[199 * kSize + 299], 0xFF0000u);  // bottom right corner
  EXPECT_EQ(picture[200 * kSize + 299], 0u);
  EXPECT_EQ(picture[199 * kSize + 300], 0u);
}

TEST_F(PicturesTest, HalfTheDiscLitFromItsLeftEdge) {
  const auto picture =
      Draw("DisplaySetRgbAndPixelPercent 0 255 0 50\n", "shell_pixel_percent_50.png");
  ASSERT_EQ(picture.size(), kSize * kSize);
  // Half of the disc of radius 240: pi x 240^2 / 2 pixels.
  size_t green = 0;
  for (uint32_t pixel : picture) green += pixel == 0x00FF00 ? 1 : 0;
  EXPECT_EQ(green, static_cast<size_t>(240.0f * 240.0f * 3.14159274f * 50.0f / 100.0f));
  EXPECT_EQ(picture[240 * kSize + 1], 0x00FF00u) << "the disc's left edge is lit";
  EXPECT_EQ(picture[240 * kSize + 478], 0u) << "its right edge is not";
  EXPECT_EQ(picture[0], 0u) << "outside the disc stays black";
  // The lit part is every disc column left of a boundary, which lies near
  // the centre.
  EXPECT_EQ(picture[240 * kSize + 230], 0x00FF00u);
  EXPECT_EQ(picture[240 * kSize + 250], 0u);
}

}  // namespace
}  // namespace rpc
}  // namespace xrb
