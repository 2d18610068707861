// A watch face offloaded as the watch does it: the firmware's host image,
// the link driver, display_offload_service on the real "Renderer" and
// "DisplayControl" links, and the watch-face host on a Java VM (libostel
// through its JNI bridge), each its own process. The face host asks the
// service for an Ostel render session and offloads the face through it;
// the MCU's engine rebuilds it, asks for the images it misses and is sent
// the font subsets of its texts.
//
// The processes run on the wall clock, so the waits only bound how long a
// broken system may take to fail.

// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <png.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "display_offload_service/rgb_png.h"
#include "e2e_processes.h"
#include "gtest/gtest.h"

namespace vek::e2e {
namespace {

constexpr int kImageSize = 32;
constexpr int kFaceSize = 480;
constexpr size_t kFrameBytes = static_cast<size_t>(kFaceSize) * kFaceSize * 3;
// A pixel of the two frames differs when one of its channels does by more.
constexpr int kLevels = 24;

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The pixels of two frames of the face's size that differ by more than
// kLevels in a channel, and the picture of the two side by side with their
// difference (differing pixels red, the rest a dimmed copy of the first).
size_t Differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                   std::vector<uint8_t>* picture) {
  picture->assign(kFrameBytes * 3, 0);
  size_t differing = 0;
  for (int y = 0; y < kFaceSize; ++y) {
    for (int x = 0; x < kFaceSize; ++x) {
      const size_t at = (static_cast<size_t>(y) * kFaceSize + x) * 3;
      bool differs = false;
      for (int c = 0; c < 3; ++c) differs |= std::abs(int{a[at + c]} - int{b[at + c]}) > kLevels;
      differing += differs ? 1 : 0;
      uint8_t* row = picture->data() + static_cast<size_t>(y) * kFaceSize * 9;
      for (int c = 0; c < 3; ++c) {
        row[x * 3 + c] = a[at + c];
        row[(kFaceSize + x) * 3 + c] = b[at + c];
        row[(2 * kFaceSize + x) * 3 + c] =
            differs ? (c == 0 ? 255 : 0) : static_cast<uint8_t>(a[at + c] / 4);
      }
    }
  }
  return differing;
}

// A 32 x 32 picture of four coloured quarters, as RGB rows.
std::vector<uint8_t> Quarters() {
  std::vector<uint8_t> rgb(kImageSize * kImageSize * 3);
  for (int y = 0; y < kImageSize; ++y) {
    for (int x = 0; x < kImageSize; ++x) {
      uint8_t* p = rgb.data() + (y * kImageSize + x) * 3;
      const bool right = x >= kImageSize / 2, low = y >= kImageSize / 2;
      p[0] = right ? 255 : 40;
      p[1] = low ? 200 : 60;
      p[2] = right != low ? 220 : 30;
    }
  }
  return rgb;
}

// Rows of RGB as a PNG file of `width` x `height`.
bool WritePng(const std::string& path, const std::vector<uint8_t>& rgb, int width = kImageSize,
              int height = kImageSize) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    png_write_row(png, const_cast<png_bytep>(rgb.data() + static_cast<size_t>(y) * width * 3));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

bool WriteJpeg(const std::string& path, const std::vector<uint8_t>& rgb) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = kImageSize;
  cinfo.image_height = kImageSize;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + cinfo.next_scanline * kImageSize * 3);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fclose(file) == 0;
}

class WatchFaceOffloadTest : public SimulatedWatchTest {
 protected:
  void TearDown() override {
    service_.reset();
    SimulatedWatchTest::TearDown();
  }

  // The face and its two pictures under /data/vendor/faces; `extra` is
  // markup added to the face.
  void WriteFace(const std::string& extra = "") {
    const std::filesystem::path faces = root_ / "data/vendor/faces";
    std::filesystem::create_directories(faces);
    const std::vector<uint8_t> rgb = Quarters();
    ASSERT_TRUE(WritePng((faces / "quarters.png").string(), rgb));
    ASSERT_TRUE(WriteJpeg((faces / "quarters.jpg").string(), rgb));
    // The face's two fonts, in its package's resources.
    std::filesystem::create_directories(faces / "Resources/fonts");
    for (const auto& [font, file] : {std::pair{"Sans", "DejaVuSans.ttf"}, std::pair{"Serif", "DejaVuSerif.ttf"}}) {
      std::filesystem::copy_file(std::string("/usr/share/fonts/truetype/dejavu/") + file,
                                 faces / "Resources/fonts" / (std::string(font) + ".ttf"));
    }
    std::ofstream(faces / "face.svgml")
        << "<svg id='face' width='480' height='480'>"
           "<rect id='bg' x='0' y='0' width='480' height='480' fill='black'/>"
           "<circle id='ring' cx='240' cy='240' r='200' fill='none' stroke='white' stroke-width='8'/>"
           "<path id='arc' d='M 60 240 A 180 180 0 0 1 240 60' fill='none' stroke='#00C0FF' "
           "stroke-width='12'/>"
           "<rect id='box' x='190' y='390' width='100' height='36' rx='10' fill='#404040'/>"
           "<image id='png' x='120' y='200' width='32' height='32' href='quarters.png'/>"
           "<image id='jpeg' x='330' y='200' width='32' height='32' href='quarters.jpg'/>"
           "<text id='time' x='240' y='300' font-family='Sans' font-size='48' fill='white' "
           "text-anchor='middle'>10:08</text>"
           "<text id='date' x='240' y='360' font-family='Serif' font-size='28' fill='#FFCC00' "
           "text-anchor='middle'>MON 30</text>"
           "<g id='center' transform='translate(240,240)'><g id='hand' transform='rotate(60)'>"
           "<rect x='-4' y='-160' width='8' height='160' fill='red'/></g></g>"
        << extra << "</svg>";
  }

  // The image, the driver, the time sync that opens the MCU's render link,
  // then the service with the panel's table.
  void StartWatch() {
    const std::filesystem::path select = root_ / "sys/devices/virtual/display/display_comms";
    std::filesystem::create_directories(select);
    std::ofstream(select / "display_select").close();
    std::filesystem::create_directories(root_ / "vendor/etc/display");
    std::filesystem::copy_file(DISPLAY_CONFIG_TABLE, root_ / "vendor/etc/display/display_config.json");
    StartFirmware(VEK_MCU_FIRMWARE);
    StartDriver(VEK_LINK_DRIVER);
    ASSERT_TRUE(WaitForNode("pellak"));
    ASSERT_TRUE(WaitForNode("pellak_render"));
    ASSERT_TRUE(WaitForNode("pellak_display"));
    auto [status, output] = RunProgram(VEK_VUD_TOOL, "sync-time");
    for (int i = 0; i < 5 && status != 0; ++i) std::tie(status, output) = RunProgram(VEK_VUD_TOOL, "sync-time");
    ASSERT_EQ(status, 0) << output;
    service_ = std::make_unique<Process>(DISPLAY_OFFLOAD_SERVICE, root_.string(), log_);
    ASSERT_TRUE(service_->started());
    ASSERT_TRUE(WaitForOutput("Display Offload HAL v3 started")) << Tail(Output());
  }

  // The face host on the Java VM, in the face's package folder (where the
  // engine finds the face's fonts, "./Resources/fonts"), until it ends.
  std::pair<int, std::string> RunFaceHost(const std::string& args) {
    const std::string program =
        "/usr/bin/env -C '" + (root_ / "data/vendor/faces").string() + "' " + FACE_HOST_JAVA;
    return RunProgram(program.c_str(), std::string("-Xcheck:jni -Djava.library.path=") +
                                           FACE_HOST_LIBRARY_PATH + " -cp " + FACE_HOST_CLASSES +
                                           " WatchFaceHost " + args + " </dev/null");
  }

  // Whether the log holds `states` in that order from `from` on.
  static bool InOrder(const std::string& log, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
      at = log.find(line, at);
      if (at == std::string::npos) return false;
    }
    return true;
  }

  std::unique_ptr<Process> service_;
};

// The face reaches the MCU whole and the MCU draws it as the application
// processor's engine does: the panel's picture and the service's read-back
// agree in every pixel, and at most 1 % of the pixels differ from the AP
// engine's frame of the face by more than 24 levels (the three frames are
// kept side by side as the face-diff picture in the build folder).
//
// On the way: the MCU's engine asks for both pictures by
// the path the face's view gives them (absolute, in the face's folder) and
// for the font subsets of both texts (made by the face host's engine, which
// lays the texts out before it offloads), receives each of them and reports
// ready only after all of them; nothing is refused and the offload's
// time-out never expires.
TEST_F(WatchFaceOffloadTest, FaceHostOffloadsTextAndImagesThroughTheService) {
  ASSERT_NO_FATAL_FAILURE(WriteFace());
  ASSERT_NO_FATAL_FAILURE(StartWatch());
  const std::string frame = (root_ / "read_back.png").string();
  const auto [status, output] =
      RunFaceHost("/data/vendor/faces/face.svgml --framebuffer " + frame);
  EXPECT_EQ(status, 0) << output << Tail(Output());
  EXPECT_NE(output.find("session 11 opened\n"), std::string::npos) << output;
  EXPECT_NE(output.find("low power\n"), std::string::npos) << output;
  EXPECT_NE(output.find("framebuffer written\n"), std::string::npos) << output;
  namespace rgb_png = vendor::norvale_hathwick::displayoffload3;
  // The MCU's frame as the service reads it back is the panel's picture.
  const rgb_png::RgbImage read_back = rgb_png::ReadRgbPng(frame);
  ASSERT_EQ(read_back.rgb.size(), kFrameBytes) << output;
  const std::vector<uint8_t> panel = ReadFile(root_ / "run/panel_frame.rgb");
  ASSERT_EQ(panel.size(), kFrameBytes) << "the image kept no panel picture";
  EXPECT_TRUE(panel == read_back.rgb) << "the read-back differs from the panel's picture";
  // The application processor's engine draws the same face.
  const std::string ap_frame = (root_ / "ap_frame.png").string();
  const std::string render =
      "/usr/bin/env -C '" + (root_ / "data/vendor/faces").string() + "' " + SVGML_RENDER;
  const auto [render_status, render_output] =
      RunProgram(render.c_str(), "face.svgml 480 480 " + ap_frame);
  ASSERT_EQ(render_status, 0) << render_output;
  const rgb_png::RgbImage ap = rgb_png::ReadRgbPng(ap_frame);
  ASSERT_EQ(ap.rgb.size(), kFrameBytes) << render_output;
  std::vector<uint8_t> picture;
  const size_t differing = Differences(ap.rgb, read_back.rgb, &picture);
  EXPECT_TRUE(WritePng(FACE_DIFF_PNG, picture, 3 * kFaceSize, kFaceSize));
  std::printf("face-diff: %zu of %d pixels differ by more than %d levels (%s)\n", differing,
              kFaceSize * kFaceSize, kLevels, FACE_DIFF_PNG);
  EXPECT_LE(differing, static_cast<size_t>(kFaceSize * kFaceSize / 100)) << FACE_DIFF_PNG;
  EXPECT_NE(output.find("\nstate 9\n"), std::string::npos) << output;
  EXPECT_NE(output.find("offload ready\n"), std::string::npos) << output;
  EXPECT_NE(output.find("session closed\n"), std::string::npos) << output;

  EXPECT_TRUE(WaitForOutput("Removing render session with ID 11")) << Tail(Output());
  const std::string log = Output();
  EXPECT_TRUE(InOrder(log, {"Lopower offload state: NoView", "Lopower offload state: ReceivingView",
                            "Fetch asset file /data/vendor/faces/quarters.png",
                            "Lopower offload state: ReceivingAssets",
                            "Lopower offload state: readyToRender"}))
      << Tail(log);
  // The other picture and the subsets of both fonts (dropped at the MCU by
  // the offload start, so asked for again), each received before ready.
  for (const char* path : {"/data/vendor/faces/quarters.jpg", "#0#./Resources/fonts/Sans.ttf",
                           "#0#./Resources/fonts/Serif.ttf"}) {
    EXPECT_TRUE(InOrder(log, {std::string("Fetch asset file ") + path,
                              std::string("recv ASSET PUSH"), "Lopower offload state: readyToRender"}))
        << path << "\n" << Tail(log);
    EXPECT_NE(output.find(std::string("recv ASSET REQUEST msg size ")), std::string::npos) << output;
    EXPECT_NE(output.find(std::string("path ") + path + "\n"), std::string::npos) << path << "\n" << output;
  }
  // Every file asked for was received: as many buffers as requests.
  size_t requests = 0, received = 0;
  for (size_t at = log.find("Fetch asset file "); at != std::string::npos; at = log.find("Fetch asset file ", at + 1)) ++requests;
  for (size_t at = log.find("CACHEFILE data fetch completed"); at != std::string::npos;
       at = log.find("CACHEFILE data fetch completed", at + 1)) {
    ++received;
  }
  EXPECT_EQ(requests, 4u) << Tail(log);
  EXPECT_EQ(received, requests) << Tail(log);
  for (const char* refused : {"Path outside the resource folder", "Failed to fetch file",
                              "Offload timer expired!", "render failed"}) {
    EXPECT_EQ(log.find(refused), std::string::npos) << refused << "\n" << Tail(log);
  }
  EXPECT_TRUE(firmware_->running());
  EXPECT_TRUE(service_->running());
}

// A face naming a picture its package lacks still offloads: the service
// carries the MCU's request and the face host's FILE NOT FOUND answer, the
// MCU logs the one missing file once, does not ask again and is ready with
// the rest of the face.
TEST_F(WatchFaceOffloadTest, AMissingPictureIsAnsweredFileNotFoundAndTheRestOffloads) {
  ASSERT_NO_FATAL_FAILURE(WriteFace(
      "<image id='gone' x='200' y='380' width='32' height='32' href='missing.png'/>"));
  ASSERT_NO_FATAL_FAILURE(StartWatch());
  const auto [status, output] = RunFaceHost("/data/vendor/faces/face.svgml");
  EXPECT_EQ(status, 0) << output << Tail(Output());
  EXPECT_NE(output.find("offload ready\n"), std::string::npos) << output;
  EXPECT_NE(output.find("sent FILE NOT FOUND"), std::string::npos) << output;
  EXPECT_TRUE(WaitForOutput("Removing render session with ID 11")) << Tail(Output());
  const std::string log = Output();
  const std::string missing = "Failed to fetch file /data/vendor/faces/missing.png";
  EXPECT_TRUE(InOrder(log, {"Fetch asset file /data/vendor/faces/missing.png", missing,
                            "Lopower offload state: readyToRender"}))
      << Tail(log);
  EXPECT_EQ(log.find(missing, log.find(missing) + 1), std::string::npos) << Tail(log);
  EXPECT_EQ(log.find("Fetch asset file /data/vendor/faces/missing.png",
                     log.find("Fetch asset file /data/vendor/faces/missing.png") + 1),
            std::string::npos)
      << Tail(log);
  EXPECT_EQ(log.find("Lopower offload state: Error"), std::string::npos) << Tail(log);
  EXPECT_TRUE(firmware_->running());
  EXPECT_TRUE(service_->running());
}

}  // namespace
}  // namespace vek::e2e
