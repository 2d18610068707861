/*
 * Writes LUT records as plain text with stdio and logs a layer's metadata. Each file writer checks
 * its arguments before the first open, so a refused record neither creates nor truncates a file,
 * then prints rows and returns what File::Close reports. dump_output does this for three files in
 * turn and returns at the first failure, leaving the finished ones in place. Its files differ in
 * row order and padding, so their loops are not interchangeable.
 */
#include "hdr/lut_dump.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tdmx/log_level.h"

namespace {

constexpr const char* kLogClass = "FileIo";
constexpr uint32_t kOutside = 4095;

// Owns an open file; Close reports a failed write or close.
class File {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() {
    if (file_ != nullptr) std::fclose(file_);
  }
  // errno is read straight after fopen, before another call can change it. Open a File once only:
  // a second Open would replace the handle without closing the first.
  int Open(const char* name) {
    file_ = std::fopen(name, "w");
    return file_ == nullptr ? -errno : 0;
  }
  FILE* get() { return file_; }
  // Needs an open file. ferror comes first because fclose releases the stream; fclose flushes the
  // buffer, so a full disk may show only in its result. The writers can therefore ignore each
  // fprintf result.
  int Close() {
    const bool failed = std::ferror(file_) != 0;
    const int rc = std::fclose(file_);
    file_ = nullptr;
    return failed || rc != 0 ? -EIO : 0;
  }

 private:
  FILE* file_ = nullptr;
};

// `prefix` + `suffix` into `name`; false when it would pass 255 characters.
bool Compose(char (&name)[TMC::kDumpNameMax + 1], const char* prefix, const char* suffix) {
  const size_t p = std::strlen(prefix);
  const size_t s = std::strlen(suffix);
  // A prefix of 245 with a suffix of 10 makes 255 and passes; the array's 256th character is for
  // the terminator.
  if (p + s > TMC::kDumpNameMax) return false;
  std::memcpy(name, prefix, p);
  std::memcpy(name + p, suffix, s + 1);
  return true;
}

// Four lines: the red, green and blue positions, all 17 even for a smaller LUT, and a blank line.
void WriteGrid(FILE* f, const Tm3DLutsOutput& out) {
  for (int channel = 0; channel < 3; ++channel) {
    for (int i = 0; i < kLutGridPoints; ++i) std::fprintf(f, "%d ", int(out.grid[i][channel]));
    std::fprintf(f, "\n");
  }
  std::fprintf(f, "\n");
}

// Brings a 10-bit entry to the 12-bit scale, 103 to 412; at another depth the value passes
// unchanged.
int Value12(const Tm3DLutsOutput& out, uint32_t value) {
  return int(out.lut_bit_depth == 10 ? value * 4 : value);
}

// The LUT's storage order is the grid's: red fastest, blue slowest.
const uint32_t* Entry(const Tm3DLutsOutput& out, uint32_t r, uint32_t g, uint32_t b) {
  // The stride is the LUT's own size, so a 13-point LUT is packed: (0, 1, 0) is entry 13 and (0,
  // 0, 1) entry 169. Callers keep r, g and b below n, or they could read another point's entry.
  const uint32_t n = out.lut_size;
  return out.entries[(b * n + g) * n + r];
}

}  // namespace

extern "C" void dump_inputs(const ColorMetaData* meta) {
  if (meta == nullptr) return;
  TDMX_LOGV(kLogClass, "  Source:\n ");
  switch (meta->colorPrimaries) {
    case 1:
      TDMX_LOGV(kLogClass, "      SourceColorgamut: BT709_5\n");
      break;
    case 5:
      TDMX_LOGV(kLogClass, "      SourceColorgamut: BT601_6_625\n");
      break;
    case 6:
      TDMX_LOGV(kLogClass, "      SourceColorgamut: BT601_6_525\n");
      break;
    case 9:
      TDMX_LOGV(kLogClass, "      SourceColorgamut: BT2020\n");
      break;
    default:
      TDMX_LOGV(kLogClass, "      SourceColorgamut: not supported!\n");
      break;
  }
  switch (meta->transfer) {
    case 1:
      TDMX_LOGV(kLogClass, "      SourceGammaCurve: SRGB\n");
      break;
    case 4:
      TDMX_LOGV(kLogClass, "      SourceGammaCurve: gamma2.2\n");
      break;
    case 5:
      TDMX_LOGV(kLogClass, "      SourceGammaCurve: gamma2.8\n");
      break;
    case 8:
      TDMX_LOGV(kLogClass, "      SourceGammaCurve: LINEAR\n");
      break;
    case 16:
      TDMX_LOGV(kLogClass, "      SourceGammaCurve: ST2084\n");
      break;
    case 18:
      TDMX_LOGV(kLogClass, "      SourceGammaCurve: HLG\n");
      break;
    default:
      TDMX_LOGV(kLogClass, "      SourceGammaCurve: not supported\n");
      break;
  }
  switch (meta->range) {
    case 0:
      TDMX_LOGV(kLogClass, "      SourceRange: limited\n");
      break;
    case 1:
      TDMX_LOGV(kLogClass, "      SourceRange: full\n");
      break;
    default:
      TDMX_LOGV(kLogClass, "      SourceRange: not supported\n");
      break;
  }
  const auto& m = meta->mastering;
  // The values are logged as the record's raw integers, and only when present is exactly 1.
  if (m.present == 1) {
    TDMX_LOGV(kLogClass, "      MasteringDisplayColorPrimaries: %d, %d, %d, %d, %d, %d\n",
              int(m.primaries[0][0]), int(m.primaries[0][1]), int(m.primaries[1][0]),
              int(m.primaries[1][1]), int(m.primaries[2][0]), int(m.primaries[2][1]));
    TDMX_LOGV(kLogClass, "      MasteringDisplayWhitePoint: %d, %d\n", int(m.white_point[0]),
              int(m.white_point[1]));
    TDMX_LOGV(kLogClass, "      MasteringDisplayMaxLuminance: %d\n", int(m.max_luminance));
    TDMX_LOGV(kLogClass, "      MasteringDisplayMinLuminance: %d\n", int(m.min_luminance));
  } else {
    TDMX_LOGV(kLogClass, "      MasteringColorVolume: not available\n");
  }
  const auto& c = meta->content_light;
  if (c.present == 1) {
    TDMX_LOGV(kLogClass, "      MaxPicLightLevel: %d\n", int(c.max_cll));
    TDMX_LOGV(kLogClass, "      MinPicAverageLightLevel: %d\n", int(c.max_fall));
  } else {
    TDMX_LOGV(kLogClass, "      ContentLightLevel: not available\n");
  }
}

extern "C" int dump_output(const char* prefix, const Tm3DLutsOutput* output) {
  if (prefix == nullptr || output == nullptr) return -22;
  char name_3dm[TMC::kDumpNameMax + 1];
  char name_10bit[TMC::kDumpNameMax + 1];
  char name_odcm[TMC::kDumpNameMax + 1];
  // All three names are composed before a file is opened, so a prefix too long for one suffix
  // leaves no partial set.
  if (!Compose(name_3dm, prefix, "_12bit.3dm") || !Compose(name_10bit, prefix, "_10bit.txt") ||
      !Compose(name_odcm, prefix, "_ODCM.txt")) {
    TDMX_LOGV(kLogClass, "file name longer than %zu characters: %s\n", TMC::kDumpNameMax, prefix);
    return -22;
  }
  const Tm3DLutsOutput& out = *output;
  // A void LUT skips this check because its entries are not read. Otherwise the size bounds the
  // loops below and the index in Entry.
  if (out.grid_enable != 0 && (out.lut_size == 0 || out.lut_size > uint32_t(kLutGridPoints))) {
    TDMX_LOGV(kLogClass, "invalid LUT size %u\n", out.lut_size);
    return -22;
  }
  File lut;
  if (int rc = lut.Open(name_3dm); rc != 0) {
    TDMX_LOGV(kLogClass, "cannot open output file %s\n", name_3dm);
    return rc;
  }
  // The file is already created or truncated here, so a void LUT empties an older dump; older
  // files under the other two names stay as they were.
  if (out.grid_enable == 0) return lut.Close();

  const uint32_t n = out.lut_size;
  WriteGrid(lut.get(), out);
  // i is red, j green and k blue, so blue runs fastest, the reverse of the storage order. There
  // are 17 x 17 x 17 = 4913 rows at every size; for 13 points 4913 - 2197 = 2716 of them are
  // padding.
  for (uint32_t i = 0; i < uint32_t(kLutGridPoints); ++i) {
    for (uint32_t j = 0; j < uint32_t(kLutGridPoints); ++j) {
      for (uint32_t k = 0; k < uint32_t(kLutGridPoints); ++k) {
        if (i >= n || j >= n || k >= n) {
          std::fprintf(lut.get(), "%d %d %d \n", int(kOutside), int(kOutside), int(kOutside));
          continue;
        }
        const uint32_t* e = Entry(out, i, j, k);
        std::fprintf(lut.get(), "%d %d %d \n", Value12(out, e[0]), Value12(out, e[1]),
                     Value12(out, e[2]));
      }
    }
  }
  if (int rc = lut.Close(); rc != 0) return rc;

  File text;
  if (int rc = text.Open(name_10bit); rc != 0) {
    TDMX_LOGV(kLogClass, "cannot open file %s\n", name_10bit);
    return rc;
  }
  WriteGrid(text.get(), out);
  const int shift = out.grid_bit_depth == 10 ? 0 : 2;
  // Rows follow storage order without padding, so a 13-point LUT gives 2197 rows after the header.
  for (uint32_t index = 0; index < n * n * n; ++index) {
    const uint32_t* e = out.entries[index];
    std::fprintf(text.get(), "%d %d %d \n", int(e[0] >> shift), int(e[1] >> shift),
                 int(e[2] >> shift));
  }
  if (int rc = text.Close(); rc != 0) return rc;

  File odcm;
  if (int rc = odcm.Open(name_odcm); rc != 0) {
    TDMX_LOGV(kLogClass, "cannot open output file name%s.\n", name_odcm);
    return rc;
  }
  // Red runs fastest as in storage, but over all 17 points, so the row number equals the entry
  // index only for a full LUT. A row holds the grid position and then the colour; a padding row
  // holds three numbers.
  for (uint32_t i = 0; i < uint32_t(kLutGridPoints); ++i) {      // blue
    for (uint32_t j = 0; j < uint32_t(kLutGridPoints); ++j) {    // green
      for (uint32_t k = 0; k < uint32_t(kLutGridPoints); ++k) {  // red
        if (i >= n || j >= n || k >= n) {
          std::fprintf(odcm.get(), "%d %d %d \n", int(kOutside), int(kOutside), int(kOutside));
          continue;
        }
        const uint32_t* e = Entry(out, k, j, i);
        std::fprintf(odcm.get(), "%d %d %d %d %d %d \n", int(out.grid[k][0]), int(out.grid[j][1]),
                     int(out.grid[i][2]), Value12(out, e[0]), Value12(out, e[1]),
                     Value12(out, e[2]));
      }
    }
  }
  return odcm.Close();
}

extern "C" int dump_output_1d(const char* prefix, const Tm1DLutsPlusCSCOutput* output) {
  if (prefix == nullptr || output == nullptr) return -22;
  char name[TMC::kDumpNameMax + 1];
  if (!Compose(name, prefix, ".txt")) {
    TDMX_LOGV(kLogClass, "file name longer than %zu characters: %s\n", TMC::kDumpNameMax, prefix);
    return -22;
  }
  const Tm1DLutsPlusCSCOutput& out = *output;
  // Only a table marked valid has its length checked, as the other is not read. A length of 257 is
  // refused before the open, so an earlier dump survives.
  if ((out.igc_valid == 1 && out.igc_length > 256) || (out.gc_valid == 1 && out.gc_length > 256)) {
    TDMX_LOGV(kLogClass, "invalid 1D LUT length %u %u\n", out.igc_length, out.gc_length);
    return -22;
  }
  File file;
  if (int rc = file.Open(name); rc != 0) {
    TDMX_LOGV(kLogClass, "cannot open output file %s\n", name);
    return rc;
  }
  FILE* f = file.get();
  if (out.igc_valid == 1) {
    for (int i = 0; i < out.igc_length; ++i) std::fprintf(f, "%d ", int(out.igc[i]));
    std::fprintf(f, "\n");
  } else {
    std::fprintf(f, "IGC LUT is invalid!\n");
  }
  std::fprintf(f, "\n");
  // Without a CSC the matrix rows are left out but the blank lines stay: eight lines with it, five
  // without.
  if (out.csc_enable == 1) {
    for (const auto& row : out.csc) std::fprintf(f, "%6d  %6d  %6d\n", row[0], row[1], row[2]);
  }
  std::fprintf(f, "\n");
  if (out.gc_valid == 1) {
    for (int i = 0; i < out.gc_length; ++i) std::fprintf(f, "%d ", int(out.gc[i]));
    std::fprintf(f, "\n");
  } else {
    std::fprintf(f, "FGC LUT is invalid!\n");
  }
  std::fprintf(f, "\n");
  return file.Close();
}

int dump_map(const char* file_name, float** planes, int count) {
  if (file_name == nullptr || planes == nullptr || count < 0) return -22;
  // With count 0 the plane pointers are not read, so they may be null and the result is an empty
  // file.
  if (count > 0 && (planes[0] == nullptr || planes[1] == nullptr || planes[2] == nullptr)) {
    return -22;
  }
  if (std::strlen(file_name) > TMC::kDumpNameMax) return -22;
  File file;
  if (int rc = file.Open(file_name); rc != 0) {
    TDMX_LOGV(kLogClass, "cannot open file %s\n", file_name);
    return rc;
  }
  for (int i = 0; i < count; ++i) {
    std::fprintf(file.get(), "%f, %f, %f\n", planes[0][i], planes[1][i], planes[2][i]);
  }
  return file.Close();
}
