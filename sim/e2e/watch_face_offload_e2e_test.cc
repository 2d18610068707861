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

#include <chrono>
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

namespace rgb_png = vendor::norvale_hathwick::displayoffload3;

constexpr int kImageSize = 32;
constexpr int kFaceSize = 480;
constexpr size_t kFrameBytes = static_cast<size_t>(kFaceSize) * kFaceSize * 3;
// The face's clock shows UTC, or the time this many minutes east of it.
constexpr int kLaterMinutes = 180;

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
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
  // markup added to the face, `date_font` the family of its date; its clock
  // shows the time `offset` minutes east of UTC (no date without a font).
  // The face's file is `name`.
  void WriteFace(const std::string& extra = "", const std::string& date_font = "Serif",
                 int offset = 0, const std::string& name = "face.svgml") {
    const std::filesystem::path faces = root_ / "data/vendor/faces";
    std::filesystem::create_directories(faces);
    const std::vector<uint8_t> rgb = Quarters();
    ASSERT_TRUE(
        rgb_png::WriteRgbPng((faces / "quarters.png").string(), {kImageSize, kImageSize, rgb}));
    ASSERT_TRUE(WriteJpeg((faces / "quarters.jpg").string(), rgb));
    // The face's two fonts, in its package's resources.
    std::filesystem::create_directories(faces / "Resources/fonts");
    for (const auto& [font, file] :
         {std::pair{"Sans", "DejaVuSans.ttf"}, std::pair{"Serif", "DejaVuSerif.ttf"}}) {
      std::filesystem::copy_file(std::string("/usr/share/fonts/truetype/dejavu/") + file,
                                 faces / "Resources/fonts" / (std::string(font) + ".ttf"),
                                 std::filesystem::copy_options::overwrite_existing);
    }
    std::ofstream(faces / name)
        << "<svg id='face' width='480' height='480'>"
           "<rect id='bg' x='0' y='0' width='480' height='480' fill='black'/>"
           "<circle id='ring' cx='240' cy='240' r='200' fill='none' stroke='white' "
           "stroke-width='8'/>"
           "<path id='arc' d='M 60 240 A 180 180 0 0 1 240 60' fill='none' stroke='#00C0FF' "
           "stroke-width='12'/>"
           "<rect id='box' x='190' y='390' width='100' height='36' rx='10' fill='#404040'/>"
           "<image id='png' x='120' y='200' width='32' height='32' href='quarters.png'/>"
           "<image id='jpeg' x='330' y='200' width='32' height='32' href='quarters.jpg'/>"
           "<text id='time' x='240' y='300' font-family='Sans' font-size='48' fill='white' "
           "text-anchor='middle'>10:08</text>"
        << (date_font.empty()
                ? std::string()
                : "<text id='date' x='240' y='360' font-family='" + date_font +
                      "' font-size='28' fill='#FFCC00' text-anchor='middle'>MON 30</text>")
        << "<Clock id='clock' type='Clock' system-events='all' Clock.offset='" << offset
        << "' width='100%' height='100%'>"
           "<HourHand id='hour' type='Hand' system-events='all' x='240' y='240' width='12' "
           "height='180'>"
           "<rect x='-6' y='-180' width='12' height='180' fill='red'/></HourHand></Clock>"
        << extra << "</svg>";
  }

  // The image, the driver, the time sync that opens the MCU's render link,
  // then the service with the panel's table.
  void StartWatch() {
    const std::filesystem::path select = root_ / "sys/devices/virtual/display/display_comms";
    std::filesystem::create_directories(select);
    std::ofstream(select / "display_select").close();
    std::filesystem::create_directories(root_ / "vendor/etc/display");
    std::filesystem::copy_file(DISPLAY_CONFIG_TABLE,
                               root_ / "vendor/etc/display/display_config.json");
    // The system's fonts where the font matcher names them, as sim/ap-root.sh
    // lays them out for the watch: a face's texts fall back to them.
    std::filesystem::create_directories(root_ / "usr/share");
    std::filesystem::create_directory_symlink("/usr/share/fonts", root_ / "usr/share/fonts");
    StartFirmware(VEK_MCU_FIRMWARE);
    StartDriver(VEK_LINK_DRIVER);
    ASSERT_TRUE(WaitForNode("pellak"));
    ASSERT_TRUE(WaitForNode("pellak_render"));
    ASSERT_TRUE(WaitForNode("pellak_display"));
    auto [status, output] = RunProgram(VEK_VUD_TOOL, "sync-time");
    for (int i = 0; i < 5 && status != 0; ++i)
      std::tie(status, output) = RunProgram(VEK_VUD_TOOL, "sync-time");
    ASSERT_EQ(status, 0) << output;
    service_ = std::make_unique<Process>(DISPLAY_OFFLOAD_SERVICE, root_.string(), log_);
    ASSERT_TRUE(service_->started());
    ASSERT_TRUE(WaitForOutput("Display Offload HAL v3 started")) << Tail(Output());
  }

  // sim/face-diff on the watch: the AP engine's frame of the face at `at`
  // ms (or of the `reference` face in the face's folder), the MCU's read
  // back through the service (the face host on the Java
  // VM offloads the face from its package folder, where the engine finds the
  // face's fonts, "./Resources/fonts"), and the picture of the two
  // with their difference at `picture`; the frames and the face host's
  // output are kept in the root. The differing pixels, or -1.
  long FaceDiff(int at, const std::string& picture, std::string* output,
                const std::string& reference = "") {
    const std::string program = std::string("VEK_JAVA='") + FACE_HOST_JAVA +
                                "' JAVA_TOOL_OPTIONS=-Xcheck:jni " + FACE_DIFF_SCRIPT;
    const auto [status, printed] = RunProgram(
        program.c_str(),
        "--root '" + root_.string() + "' --build-dir " + BUILD_DIR + " --at " + std::to_string(at) +
            (reference.empty() ? "" : " --reference '" + reference + "'") + " --frames '" +
            root_.string() + "' '" + (root_ / "data/vendor/faces/face.svgml").string() + "' '" +
            picture + "'");
    *output = printed + ReadText(root_ / "face_host.log");
    return status == 0 ? Counted(printed) : -1;
  }

  // The count face_diff prints, or -1.
  static long Counted(const std::string& printed) {
    const size_t at = printed.find("face-diff: ");
    return at == std::string::npos ? -1 : std::strtol(printed.c_str() + at + 11, nullptr, 10);
  }

  static std::string ReadText(const std::filesystem::path& path) {
    const std::vector<uint8_t> bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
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
// engine's frame of the face by more than 24 levels (sim/face-diff's picture
// of the two is kept in the build folder). The hour hand follows the
// clock on both sides: against the AP's frame of the face three hours
// later, more than 1 % differ.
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
  std::string output;
  const long differing = FaceDiff(0, FACE_DIFF_PNG, &output);
  std::printf("face-diff: %ld of %d pixels differ by more than 24 levels (%s)\n", differing,
              kFaceSize * kFaceSize, FACE_DIFF_PNG);
  ASSERT_GE(differing, 0) << output << Tail(Output());
  EXPECT_LE(differing, kFaceSize * kFaceSize / 100) << FACE_DIFF_PNG << "\n" << output;
  EXPECT_NE(output.find("session 11 opened\n"), std::string::npos) << output;
  EXPECT_NE(output.find("low power\n"), std::string::npos) << output;
  EXPECT_NE(output.find("framebuffer written\n"), std::string::npos) << output;
  // The MCU's frame as the service reads it back is the panel's picture.
  const rgb_png::RgbImage read_back = rgb_png::ReadRgbPng((root_ / "mcu_frame.png").string());
  ASSERT_EQ(read_back.rgb.size(), kFrameBytes) << output;
  const std::vector<uint8_t> panel = ReadFile(root_ / "run/panel_frame.rgb");
  ASSERT_EQ(panel.size(), kFrameBytes) << "the image kept no panel picture";
  EXPECT_TRUE(panel == read_back.rgb) << "the read-back differs from the panel's picture";
  // The AP engine's frame of the face three hours later (its clock three
  // hours east of the first's).
  ASSERT_NO_FATAL_FAILURE(WriteFace("", "Serif", kLaterMinutes, "later.svgml"));
  const std::string render =
      "/usr/bin/env -C '" + (root_ / "data/vendor/faces").string() + "' " + SVGML_RENDER;
  const std::string later = (root_ / "ap_frame_later.png").string();
  // At the wall-clock time the MCU's frame was read back.
  const auto read_back_at =
      std::chrono::file_clock::to_sys(std::filesystem::last_write_time(root_ / "mcu_frame.png"));
  const long long epoch_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(read_back_at.time_since_epoch())
          .count();
  const auto [render_status, render_output] = RunProgram(
      render.c_str(), "--epoch " + std::to_string(epoch_ms) + " later.svgml 480 480 " + later);
  ASSERT_EQ(render_status, 0) << render_output;
  const auto [diff_status, diff_output] =
      RunProgram(FACE_DIFF, later + " " + (root_ / "mcu_frame.png").string() + " " +
                                (root_ / "later_diff.png").string());
  ASSERT_EQ(diff_status, 0) << diff_output;
  EXPECT_GT(Counted(diff_output), kFaceSize * kFaceSize / 100) << diff_output;
  EXPECT_NE(output.find("\nstate 9\n"), std::string::npos) << output;
  EXPECT_NE(output.find("offload ready\n"), std::string::npos) << output;
  EXPECT_NE(output.find("session closed\n"), std::string::npos) << output;

  EXPECT_TRUE(WaitForOutput("Removing render session with ID 11")) << Tail(Output());
  const std::string log = Output();
  EXPECT_TRUE(InOrder(
      log, {"Lopower offload state: NoView", "Lopower offload state: ReceivingView",
            "Fetch asset file /data/vendor/faces/quarters.png",
            "Lopower offload state: ReceivingAssets", "Lopower offload state: readyToRender"}))
      << Tail(log);
  // The other picture and the subsets of both fonts (dropped at the MCU by
  // the offload start, so asked for again), each received before ready.
  for (const char* path : {"/data/vendor/faces/quarters.jpg", "#0#./Resources/fonts/Sans.ttf",
                           "#0#./Resources/fonts/Serif.ttf"}) {
    EXPECT_TRUE(
        InOrder(log, {std::string("Fetch asset file ") + path, std::string("recv ASSET PUSH"),
                      "Lopower offload state: readyToRender"}))
        << path << "\n"
        << Tail(log);
    EXPECT_NE(output.find(std::string("recv ASSET REQUEST msg size ")), std::string::npos)
        << output;
    EXPECT_NE(output.find(std::string("path ") + path + "\n"), std::string::npos) << path << "\n"
                                                                                  << output;
  }
  // Every file asked for was received: as many buffers as requests.
  size_t requests = 0, received = 0;
  for (size_t at = log.find("Fetch asset file "); at != std::string::npos;
       at = log.find("Fetch asset file ", at + 1))
    ++requests;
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

// A file the face names and its package lacks: the markup added to the
// face, the date's font family, the date's font family of the rest of the
// face (none: no date), and the path the MCU asks for, or the line the
// application processor's engine logs for a file it never offloads.
struct MissingFile {
  const char* name;
  const char* extra;
  const char* date_font;
  const char* rest_date_font;
  const char* asked;
  const char* ap_line;
};

void PrintTo(const MissingFile& missing_file, std::ostream* os) { *os << missing_file.name; }

class WatchFaceMissingFileTest : public WatchFaceOffloadTest,
                                 public ::testing::WithParamInterface<MissingFile> {};

// A face naming a picture or a font its package lacks still offloads, and
// the MCU draws the rest of it as the AP engine draws the face without the
// missing file's element. The missing picture the MCU asks for: the service
// carries the request and the face host's FILE NOT FOUND answer, the MCU
// logs the one missing file once, does not ask again and is ready after it.
// The missing font: the AP engine's layout before the offload logs it
// ("Font load error"), once, and lays the font's texts out in the system's
// fonts, which the offload carries, so the MCU has nothing to ask for and
// draws the face as the AP engine draws it.
TEST_P(WatchFaceMissingFileTest, TheRestOffloadsAndDraws) {
  const MissingFile& missing_file = GetParam();
  ASSERT_NO_FATAL_FAILURE(WriteFace(missing_file.extra, missing_file.date_font));
  ASSERT_NO_FATAL_FAILURE(WriteFace("", missing_file.rest_date_font, 0, "rest.svgml"));
  ASSERT_NO_FATAL_FAILURE(StartWatch());
  std::string output;
  const long differing =
      FaceDiff(0, (root_ / "face_diff.png").string(), &output,
               missing_file.asked != nullptr ? (root_ / "data/vendor/faces/rest.svgml").string()
                                             : std::string());
  ASSERT_GE(differing, 0) << output << Tail(Output());
  EXPECT_LE(differing, kFaceSize * kFaceSize / 100) << (root_ / "face_diff.png").string();
  EXPECT_NE(output.find("offload ready\n"), std::string::npos) << output;
  EXPECT_NE(output.find("framebuffer written\n"), std::string::npos) << output;
  EXPECT_TRUE(WaitForOutput("Removing render session with ID 11")) << Tail(Output());
  const std::string log = Output();
  if (missing_file.asked != nullptr) {
    EXPECT_NE(output.find("sent FILE NOT FOUND"), std::string::npos) << output;
    const std::string asked = std::string("Fetch asset file ") + missing_file.asked;
    const std::string missing = std::string("Failed to fetch file ") + missing_file.asked;
    EXPECT_TRUE(InOrder(log, {asked, missing, "Lopower offload state: readyToRender"}))
        << Tail(log);
    EXPECT_EQ(log.find(missing, log.find(missing) + 1), std::string::npos) << Tail(log);
    EXPECT_EQ(log.find(asked, log.find(asked) + 1), std::string::npos) << Tail(log);
  } else {
    const size_t line = output.find(missing_file.ap_line);
    EXPECT_NE(line, std::string::npos) << output;
    EXPECT_EQ(output.find(missing_file.ap_line, line + 1), std::string::npos) << output;
    EXPECT_EQ(output.find("TivroException"), std::string::npos) << output;
  }
  EXPECT_NE(log.find("Lopower offload state: readyToRender"), std::string::npos) << Tail(log);
  EXPECT_EQ(log.find("Lopower offload state: Error"), std::string::npos) << Tail(log);
  EXPECT_TRUE(firmware_->running());
  EXPECT_TRUE(service_->running());
}

INSTANTIATE_TEST_SUITE_P(
    PictureAndFont, WatchFaceMissingFileTest,
    ::testing::Values(
        MissingFile{"Picture",
                    "<image id='gone' x='200' y='380' width='32' height='32' href='missing.png'/>",
                    "Serif", "Serif", "/data/vendor/faces/missing.png", nullptr},
        MissingFile{"Font", "", "Mono", "", nullptr,
                    "Font load error. ./Resources/fonts/Mono.ttf"}),
    [](const ::testing::TestParamInfo<MissingFile>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vek::e2e
