// hwt_render run as its own program on the installed table.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>

#include "cs40l26_vibrator/hwt.h"
#include "pathroot/pathroot.h"

namespace {

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts at the highest byte and shifts down to the lowest. The cast to uint8_t keeps bytes from
// 0x80 up from being sign-extended into the result.
uint32_t Le32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
  return v;
}
// PNG stores its numbers with the highest byte first, unlike WAV.
uint32_t Be32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
  return v;
}
float WavSample(const std::string& wav, size_t i) {
  // Samples start right after the 58 header bytes, four bytes each.
  const uint32_t bits = Le32(wav, 58 + 4 * i);
  float f = 0;
  std::memcpy(&f, &bits, 4);
  return f;
}

TEST(HwtRenderTest, WritesAWavAndAPlotPerEntry) {
  vek::pathroot::TempRoot out("hwt_render_test");
  // Uses the same 170 Hz as the direct load below, so the files can be compared with samples
  // rendered in this process.
  const std::string command = std::string(HWT_RENDER_PATH) + " --f0 170 " + HWT_FIXTURE_PATH + " " +
                              out.path() + " > " + out.path() + "/listing.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string listing = Contents(out.path() + "/listing.txt");
  // 1152 samples at 48000 per second last 24 ms.
  EXPECT_NE(listing.find("2 CLICK: PCM, 1152 samples (24.0 ms, braking 10.0 ms)"),
            std::string::npos)
      << listing;

  const auto effects = cs40l26_vibrator::hwt::LoadHwtFile(HWT_FIXTURE_PATH, 170.0f);
  ASSERT_TRUE(effects.ok()) << effects.error().ToString();
  ASSERT_EQ(effects.value().size(), 14u);
  for (size_t j = 0; j < effects.value().size(); ++j) {
    const std::string base =
        out.path() + "/" + std::to_string(j) + "_" + cs40l26_vibrator::hwt::EntryName(j);
    const auto& effect = *effects.value()[j];
    // The explicit return type makes the lambda give a reference to the effect's own samples
    // instead of a copy.
    const std::vector<float>& samples =
        std::visit([](const auto& e) -> const std::vector<float>& { return e.samples; }, effect);
    const std::string wav = Contents(base + ".wav");
    ASSERT_EQ(wav.size(), 58 + 4 * samples.size()) << base;
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(Le32(wav, 24), 48000u);
    // The data chunk's size field is the last four bytes of the header.
    EXPECT_EQ(Le32(wav, 54), 4 * samples.size());
    // Spot checks at the start, a third and the middle, compared exactly because the file stores
    // the same float bits. The bound inside matters for an empty entry, where all three indexes
    // are 0.
    for (size_t i : {size_t{0}, samples.size() / 3, samples.size() / 2}) {
      if (i < samples.size()) {
        EXPECT_EQ(WavSample(wav, i), samples[i]) << base << " " << i;
      }
    }
    const std::string png = Contents(base + ".png");
    // 33 bytes are the 8-byte signature and the complete IHDR chunk: length, type, 13 data bytes
    // and checksum.
    ASSERT_GT(png.size(), 33u) << base;
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    // IHDR holds the width at byte 16 and the height at byte 20, which must match the plot size in
    // hwt_render.
    EXPECT_EQ(Be32(png, 16), 800u);
    EXPECT_EQ(Be32(png, 20), 300u);
  }
  // The 8 kHz click, resampled: 112 samples and the 80 of its tail, six
  // times over; its first sample is the file's first.
  const std::string click = Contents(out.path() + "/2_CLICK.wav");
  EXPECT_EQ(Le32(click, 54), 4u * 1152);
  EXPECT_EQ(WavSample(click, 0), 0.0f);
  EXPECT_EQ(WavSample(click, 1151), 0.0f);
}

TEST(HwtRenderTest, HelpAndUsage) {
  vek::pathroot::TempRoot out("hwt_render_test");
  const std::string help = out.path() + "/help.txt";
  ASSERT_EQ(std::system((std::string(HWT_RENDER_PATH) + " --help > " + help).c_str()), 0);
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(Contents(help).rfind("usage: hwt_render [--f0 HZ] <table file> <output folder>\n", 0),
            0u);
  // In order: no arguments, a frequency that is not a number, a negative one, and a missing output
  // folder.
  for (const char* args : {"", " --f0 abc a b", " --f0 -5 a b", " a"}) {
    const int status = std::system((std::string(HWT_RENDER_PATH) + args + " 2> /dev/null").c_str());
    // WIFEXITED tells a normal exit from death by a signal, where the exit status would mean
    // nothing.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args;
  }
}

TEST(HwtRenderTest, ABrokenTableFails) {
  vek::pathroot::TempRoot out("hwt_render_test");
  const std::string table = out.path() + "/broken.hwt";
  // Well-formed JSON, so the reader accepts it. The schema check then fails, because FormatVersion
  // is a number where a record is expected.
  std::ofstream(table) << "{\"FormatVersion\": 1}";
  const std::string command =
      std::string(HWT_RENDER_PATH) + " " + table + " " + out.path() + " 2> /dev/null";
  EXPECT_NE(std::system(command.c_str()), 0);
}

}  // namespace
