// A watch face offloaded from the AP's engine to the MCU's, in two
// processes joined by a socketpair: the AP's offload peer loads the face,
// offloads it and draws it on the Skia engine; the MCU's frame tool runs an
// Ostel session over the other end and draws what it received through the
// GPU kit. Both frames are kept as PNG files and must agree.
#include <cairo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "peer_processes.h"

namespace {

constexpr int kSize = 480;

using ostel_e2e::Process;
using ostel_e2e::Read;
using ostel_e2e::Spawn;
using ostel_e2e::Wait;

// A PNG file as opaque 0xRRGGBB pixels, rows from the top; empty when it
// cannot be read or is not kSize x kSize.
std::vector<uint32_t> ReadPicture(const std::string& path) {
  cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
  std::vector<uint32_t> pixels;
  if (cairo_surface_status(png) == CAIRO_STATUS_SUCCESS &&
      cairo_image_surface_get_width(png) == kSize && cairo_image_surface_get_height(png) == kSize) {
    cairo_surface_t* rgb = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kSize, kSize);
    cairo_t* cr = cairo_create(rgb);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_source_surface(cr, png, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(rgb);
    const unsigned char* data = cairo_image_surface_get_data(rgb);
    const int stride = cairo_image_surface_get_stride(rgb);
    for (int y = 0; y < kSize; ++y) {
      const auto* row =
          reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
      for (int x = 0; x < kSize; ++x) pixels.push_back(row[x] & 0xFFFFFFu);
    }
    cairo_surface_destroy(rgb);
  }
  cairo_surface_destroy(png);
  return pixels;
}

int Channel(uint32_t pixel, int c) { return static_cast<int>((pixel >> (8 * c)) & 0xFF); }

TEST(OstelPictureE2eTest, TheMcuDrawsTheOffloadedFaceAsTheApDoes) {
  const std::string dir = ::testing::TempDir();
  const std::string face = dir + "ostel_picture_face.svgml";
  const std::string ap_png = dir + "ostel_face_ap.png";
  const std::string mcu_png = dir + "ostel_face_mcu.png";
  std::ofstream(face)
      << "<svg id='face' width='480' height='480'>"
         "<rect id='bg' x='0' y='0' width='480' height='480' fill='#102040'/>"
         "<circle id='ring' cx='240' cy='240' r='200' fill='none' stroke='white' "
         "stroke-width='12'/>"
         "<rect id='hour' x='228' y='110' width='24' height='130' fill='#FFCC00'/>"
         "<rect id='minute' x='240' y='232' width='170' height='16' fill='#E03030'/>"
         "<circle id='pin' cx='240' cy='240' r='20' fill='#30C060'/>"
         "</svg>";
  std::remove(ap_png.c_str());
  std::remove(mcu_png.c_str());
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  Process mcu = Spawn({VEK_OSTEL_FRAME_TOOL, "--png=" + mcu_png}, fds[1], fds[0],
                      dir + "ostel_picture_mcu.txt");
  Process ap =
      Spawn({VEK_OFFLOAD_PEER, "--role=hipower", "--face=" + face, "--size=480", "--png=" + ap_png},
            fds[0], fds[1], dir + "ostel_picture_ap.txt");
  close(fds[0]);
  close(fds[1]);
  ASSERT_GT(mcu.pid, 0);
  ASSERT_GT(ap.pid, 0);
  const int ap_status = Wait(ap);
  const int mcu_status = Wait(mcu);
  const std::string ap_log = Read(ap.output), mcu_log = Read(mcu.output);
  ASSERT_EQ(ap_status, 0) << ap_log;
  ASSERT_EQ(mcu_status, 0) << mcu_log;
  EXPECT_NE(ap_log.find("hipower: frame written"), std::string::npos) << ap_log;
  EXPECT_NE(mcu_log.find("lopower: state readyToRender"), std::string::npos) << mcu_log;

  const std::vector<uint32_t> want = ReadPicture(ap_png);
  const std::vector<uint32_t> got = ReadPicture(mcu_png);
  ASSERT_EQ(want.size(), static_cast<size_t>(kSize) * kSize) << ap_png;
  ASSERT_EQ(got.size(), want.size()) << mcu_png;
  // The face's own colours at known points, in both.
  const struct {
    int x, y;
    uint32_t rgb;
  } points[] = {{20, 20, 0x102040},
                {240, 150, 0xFFCC00},
                {350, 240, 0xE03030},
                {240, 240, 0x30C060},
                {240, 40, 0xFFFFFF}};
  for (const auto& p : points) {
    for (const std::vector<uint32_t>* picture : {&want, &got}) {
      const uint32_t pixel = (*picture)[static_cast<size_t>(p.y) * kSize + p.x];
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(Channel(pixel, c), Channel(p.rgb, c), 8)
            << (picture == &want ? "AP" : "MCU") << " at " << p.x << "," << p.y;
      }
    }
  }
  // The tolerance: at most 1% of the pixels (anti-aliased edges, the two
  // rasterisers' coverage rules) differ by more than 24 in any channel.
  size_t differing = 0, above_4 = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    for (int c = 0; c < 3; ++c) {
      if (std::abs(Channel(want[i], c) - Channel(got[i], c)) > 4) ++above_4;
    }
    for (int c = 0; c < 3; ++c) {
      if (std::abs(Channel(want[i], c) - Channel(got[i], c)) > 24) {
        ++differing;
        break;
      }
    }
  }
  RecordProperty("differing_pixels", static_cast<int>(differing));
  std::printf(
      "%zu channel values differ by more than 4, %zu of %zu pixels by more than 24; AP %s, MCU "
      "%s\n",
      above_4, differing, want.size(), ap_png.c_str(), mcu_png.c_str());
  EXPECT_LE(differing, want.size() / 100) << "AP " << ap_png << ", MCU " << mcu_png;
}

// The MCU's engine context takes the live data of the low-power face: with
// a time of day of 10:30:15.500 and a heart rate of 72 in its UI data, the
// engine's trove holds the time, the hand angles and the heart rate once
// the face is drawn, and the analog face's hands (each turned by an
// expression on its transform) stand at those angles: the hour hand of the
// 24-hour dial at 157.5 degrees, the minute hand at 181.5. The frame must
// match the reference of a passing run (testdata/ostel_analog_face.png).
TEST(OstelPictureE2eTest, TheMcuTroveHoldsTheTimeAndTheHeartRate) {
  const std::string dir = ::testing::TempDir();
  const std::string face = dir + "ostel_trove_face.svgml";
  const std::string ap_png = dir + "ostel_trove_ap.png";
  const std::string mcu_png = dir + "ostel_trove_mcu.png";
  std::ofstream(face)
      << "<svg id='face' width='480' height='480'>"
         "<rect id='bg' x='0' y='0' width='480' height='480' fill='#102040'/>"
         "<circle id='ring' cx='240' cy='240' r='200' fill='none' stroke='white' "
         "stroke-width='12'/>"
         "<g id='center' transform='translate(240,240)'>"
         "<g id='hour' transform='rotate(0)'><transform attributeName='transform' "
         "expression='fmt(\"rotate(%.1f)\", getDataBinding(\"time.hour24.deg\", 0))'/>"
         "<rect x='-12' y='-130' width='24' height='130' fill='#FFCC00'/></g>"
         "<g id='minute' transform='rotate(0)'><transform attributeName='transform' "
         "expression='fmt(\"rotate(%.1f)\", getDataBinding(\"time.min.deg\", 0))'/>"
         "<rect x='-8' y='-180' width='16' height='180' fill='#E03030'/></g>"
         "</g>"
         "<circle id='pin' cx='240' cy='240' r='20' fill='#30C060'/>"
         "</svg>";
  std::remove(mcu_png.c_str());
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  Process mcu = Spawn(
      {VEK_OSTEL_FRAME_TOOL, "--png=" + mcu_png, "--time-of-day-ms=37815500", "--heart-rate=72"},
      fds[1], fds[0], dir + "ostel_trove_mcu.txt");
  Process ap =
      Spawn({VEK_OFFLOAD_PEER, "--role=hipower", "--face=" + face, "--size=480", "--png=" + ap_png},
            fds[0], fds[1], dir + "ostel_trove_ap.txt");
  close(fds[0]);
  close(fds[1]);
  ASSERT_GT(mcu.pid, 0);
  ASSERT_GT(ap.pid, 0);
  const int ap_status = Wait(ap);
  const int mcu_status = Wait(mcu);
  const std::string mcu_log = Read(mcu.output);
  ASSERT_EQ(ap_status, 0) << Read(ap.output);
  ASSERT_EQ(mcu_status, 0) << mcu_log;
  for (const char* line :
       {"trove time.hour24 10\n", "trove time.min 30\n", "trove time.sec 15\n",
        "trove time.sec.deg 93\n", "trove time.min.deg 181.5\n", "trove time.hour12.deg 315\n",
        "trove time.hour24.deg 157.5\n", "trove hsvq.hr.bpm 72\n"}) {
    EXPECT_NE(mcu_log.find(line), std::string::npos) << line << mcu_log;
  }
  EXPECT_EQ(mcu_log.find("Empty expression result"), std::string::npos) << mcu_log;

  const std::vector<uint32_t> got = ReadPicture(mcu_png);
  const std::vector<uint32_t> want =
      ReadPicture(std::string(VEK_OSTEL_TESTDATA) + "/ostel_analog_face.png");
  ASSERT_EQ(got.size(), static_cast<size_t>(kSize) * kSize) << mcu_png;
  ASSERT_EQ(want.size(), got.size()) << "reference missing";
  // Along each hand at its angle (clockwise from 12), and where the hands
  // stood before the time came: the dial's background.
  const auto along = [](double degrees, double radius) {
    const double a = degrees * 3.14159265358979 / 180.0;
    return std::pair<int, int>{static_cast<int>(std::lround(240 + radius * std::sin(a))),
                               static_cast<int>(std::lround(240 - radius * std::cos(a)))};
  };
  const struct {
    std::pair<int, int> at;
    uint32_t rgb;
  } points[] = {{along(157.5, 60), 0xFFCC00}, {along(157.5, 115), 0xFFCC00},
                {along(181.5, 60), 0xE03030}, {along(181.5, 165), 0xE03030},
                {along(0, 100), 0x102040},    {along(0, 160), 0x102040}};
  for (const auto& p : points) {
    const uint32_t pixel = got[static_cast<size_t>(p.at.second) * kSize + p.at.first];
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(Channel(pixel, c), Channel(p.rgb, c), 8)
          << "at " << p.at.first << "," << p.at.second;
    }
  }
  // The tolerance: at most 0.5% of the pixels (anti-aliased edges) differ
  // from the reference by more than 24 in any channel.
  size_t differing = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    for (int c = 0; c < 3; ++c) {
      if (std::abs(Channel(want[i], c) - Channel(got[i], c)) > 24) {
        ++differing;
        break;
      }
    }
  }
  EXPECT_LE(differing, want.size() / 200) << "MCU " << mcu_png;
}

}  // namespace
