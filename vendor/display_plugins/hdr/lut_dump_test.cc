// The LUT dump files, read back line by line.
#include "hdr/lut_dump.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// getline drops the line ends, and a final newline adds no empty last line. A file that cannot be
// opened gives an empty list, so the tests check the line count before they index.
std::vector<std::string> Lines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Reading stops at the first text that is not a number, so the space that ends a row does no harm.
std::vector<long> Numbers(const std::string& line) {
  std::istringstream in(line);
  std::vector<long> values;
  for (long v; in >> v;) values.push_back(v);
  return values;
}

// A LUT of `size` points a side whose entry (r, g, b) holds distinct values.
std::unique_ptr<Tm3DLutsOutput> MakeLut(uint32_t size, uint32_t bit_depth) {
  // On the heap: 4913 entries of at least three 32-bit words take over 58,000 bytes.
  auto lut = std::make_unique<Tm3DLutsOutput>();
  *lut = {};
  lut->lut_size = size;
  lut->grid_enable = 1;
  lut->lut_bit_depth = bit_depth;
  lut->grid_bit_depth = 12;
  // A position shows its point and channel, such as 258 for point 1 of blue; points past size hold
  // 4095.
  for (uint32_t i = 0; i < 17; ++i) {
    for (uint32_t c = 0; c < 3; ++c) lut->grid[i][c] = i < size ? i * 256 + c : 4095;
  }
  for (uint32_t r = 0; r < size; ++r) {
    for (uint32_t g = 0; g < size; ++g) {
      for (uint32_t b = 0; b < size; ++b) {
        uint32_t* e = lut->entries[(b * size + g) * size + r];  // red fastest
        // The hundreds give the position and the last digit the channel, so a swapped axis or
        // channel shows in the text: (1, 0, 0) holds 101, 2, 3.
        e[0] = r * 100 + 1;
        e[1] = g * 100 + 2;
        e[2] = b * 100 + 3;
      }
    }
  }
  return lut;
}

// Gives each test a new directory of its own, so Files lists just what that test wrote there.
class LutDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, which is why it gets a writable string.
    std::string pattern = ::testing::TempDir() + "/lut_dump_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir_;
};

TEST_F(LutDumpTest, FullLutWritesThreeFiles) {
  auto lut = MakeLut(17, 12);
  const std::string prefix = dir_ / "layer";
  ASSERT_EQ(dump_output(prefix.c_str(), lut.get()), 0);
  EXPECT_EQ(Files(),
            (std::vector<std::string>{"layer_10bit.txt", "layer_12bit.3dm", "layer_ODCM.txt"}));

  auto lines = Lines(dir_ / "layer_12bit.3dm");
  ASSERT_EQ(lines.size(), 4u + 4913u);
  for (int c = 0; c < 3; ++c) {
    auto grid = Numbers(lines[c]);
    ASSERT_EQ(grid.size(), 17u);
    EXPECT_EQ(grid[1], 256 + c);
    EXPECT_EQ(grid[16], 16 * 256 + c);
  }
  EXPECT_EQ(lines[3], "");
  // Blue fastest: row 1 is (0, 0, 1), row 17 is (0, 1, 0), row 289 is (1, 0, 0).
  EXPECT_EQ(lines[4], "1 2 3 ");
  EXPECT_EQ(lines[4 + 1], "1 2 103 ");
  EXPECT_EQ(lines[4 + 17], "1 102 3 ");
  EXPECT_EQ(lines[4 + 289], "101 2 3 ");

  auto odcm = Lines(dir_ / "layer_ODCM.txt");
  ASSERT_EQ(odcm.size(), 4913u);
  for (const auto& line : odcm) ASSERT_EQ(Numbers(line).size(), 6u) << line;
  // Red fastest here, with the grid positions first.
  EXPECT_EQ(odcm[1], "256 1 2 101 2 3 ");
  // Row 289 is (0, 0, 1): red 0, green 1 and blue 256 + 2 = 258 are the positions, then come the
  // entry's 1, 2, 103.
  EXPECT_EQ(odcm[289], "0 1 258 1 2 103 ");

  auto text = Lines(dir_ / "layer_10bit.txt");
  ASSERT_EQ(text.size(), 4u + 4913u);
  // Entry 1 is (1, 0, 0) with 101, 2, 3; shifting right by two gives 25, 0, 0.
  EXPECT_EQ(text[4 + 1], "25 0 0 ");  // storage order (red fastest), shifted to 10 bits
}

TEST_F(LutDumpTest, ThirteenPointLutPadsWith4095) {
  auto lut = MakeLut(13, 10);
  const std::string prefix = dir_ / "small";
  ASSERT_EQ(dump_output(prefix.c_str(), lut.get()), 0);
  auto lines = Lines(dir_ / "small_12bit.3dm");
  ASSERT_EQ(lines.size(), 4u + 4913u);
  EXPECT_EQ(Numbers(lines[0]).size(), 17u);
  int padded = 0;
  for (int i = 0; i < 17; ++i) {
    for (int j = 0; j < 17; ++j) {
      for (int k = 0; k < 17; ++k) {
        const std::string& line = lines[4 + (i * 17 + j) * 17 + k];
        if (i >= 13 || j >= 13 || k >= 13) {
          ASSERT_EQ(line, "4095 4095 4095 ") << i << " " << j << " " << k;
          ++padded;
        }
      }
    }
  }
  EXPECT_EQ(padded, 4913 - 13 * 13 * 13);
  // 10-bit entries are written in 12 bits.
  EXPECT_EQ(lines[4 + 1], "4 8 412 ");
  EXPECT_EQ(Lines(dir_ / "small_10bit.txt").size(), 4u + 13u * 13u * 13u);
  auto odcm = Lines(dir_ / "small_ODCM.txt");
  ASSERT_EQ(odcm.size(), 4913u);
  // Row 16 is red 16, past the 13 points; padding rows carry no grid position.
  EXPECT_EQ(odcm[16], "4095 4095 4095 ");
}

TEST_F(LutDumpTest, VoidLutLeavesOneEmptyFile) {
  auto lut = MakeLut(17, 12);
  // The size and entries stay filled in, so this flag alone must stop the output.
  lut->grid_enable = 0;
  const std::string prefix = dir_ / "void";
  ASSERT_EQ(dump_output(prefix.c_str(), lut.get()), 0);
  EXPECT_EQ(Files(), std::vector<std::string>{"void_12bit.3dm"});
  EXPECT_EQ(fs::file_size(dir_ / "void_12bit.3dm"), 0u);
}

// An open failure is returned and nothing is written anywhere else (not in
// the current directory either); an over-long name is refused, not cut.
TEST_F(LutDumpTest, FailuresWriteNothing) {
  auto lut = MakeLut(17, 12);
  Tm1DLutsPlusCSCOutput one_d{};
  const fs::path cwd = fs::current_path();
  // A stray relative file would now land in dir_, where Files sees it. The long names below also
  // need this, since they carry no directory.
  fs::current_path(dir_);
  const std::string missing = dir_ / "no_such_dir" / "layer";
  EXPECT_EQ(dump_output(missing.c_str(), lut.get()), -ENOENT);
  EXPECT_EQ(dump_output_1d(missing.c_str(), &one_d), -ENOENT);
  float r = 0, g = 0, b = 0;
  float* planes[3] = {&r, &g, &b};
  EXPECT_EQ(dump_map(missing.c_str(), planes, 1), -ENOENT);

  // The ".3dm" suffix takes 10 characters: 245 fit, 246 do not.
  const std::string fits(245, 'a');
  const std::string too_long(246, 'a');
  EXPECT_EQ(dump_output(too_long.c_str(), lut.get()), -22);
  // 252 + 4 for ".txt" makes 256, one too many; dump_map adds no suffix, so its 256 characters are
  // refused as they stand.
  EXPECT_EQ(dump_output_1d(std::string(252, 'b').c_str(), &one_d), -22);
  EXPECT_EQ(dump_map(std::string(256, 'c').c_str(), planes, 1), -22);
  EXPECT_EQ(dump_output(nullptr, lut.get()), -22);
  EXPECT_TRUE(Files().empty());
  EXPECT_EQ(dump_output(fits.c_str(), lut.get()), 0);
  EXPECT_EQ(Files().size(), 3u);
  // No ASSERT stands between the change and this line, so a failed check cannot skip the restore
  // before TearDown removes dir_.
  fs::current_path(cwd);
}

TEST_F(LutDumpTest, OneDimensionalLutAndMap) {
  Tm1DLutsPlusCSCOutput out{};
  out.igc_valid = 1;
  out.igc_length = 4;
  for (int i = 0; i < 4; ++i) out.igc[i] = i * 10;
  out.csc_enable = 1;
  out.csc[0][0] = 1024;
  // A negative coefficient shows that the matrix is printed signed, in columns six wide.
  out.csc[1][1] = -5;
  out.csc[2][2] = 7;
  out.gc_valid = 0;
  const std::string prefix = dir_ / "pipe";
  ASSERT_EQ(dump_output_1d(prefix.c_str(), &out), 0);
  EXPECT_EQ(Lines(dir_ / "pipe.txt"),
            (std::vector<std::string>{"0 10 20 30 ", "", "  1024       0       0",
                                      "     0      -5       0", "     0       0       7", "",
                                      "FGC LUT is invalid!", ""}));
  // One past the 256 entries; igc_valid is still 1, so the length counts.
  out.igc_length = 257;
  EXPECT_EQ(dump_output_1d(prefix.c_str(), &out), -22);

  // These fractions are exact in binary, so six decimals print them without rounding.
  float r[2] = {0.5f, 1}, g[2] = {0.25f, 0}, b[2] = {0, 0.125f};
  float* planes[3] = {r, g, b};
  const std::string map = dir_ / "map.txt";
  ASSERT_EQ(dump_map(map.c_str(), planes, 2), 0);
  EXPECT_EQ(Lines(map), (std::vector<std::string>{"0.500000, 0.250000, 0.000000",
                                                  "1.000000, 0.000000, 0.125000"}));
}

}  // namespace
