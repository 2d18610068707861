// Writes the seed corpus of rdl_stream_reader_fuzz: streams made by the
// firmware's own stream writer. To regenerate the checked-in corpus, from
// the source tree:
//   build/host/firmware/servers/sensors/common/rdl/rdl_stream_fuzz_seeds
//   firmware/servers/sensors/common/rdl/fuzz_corpus
// (one command line).
#include <cstdio>
#include <string>
#include <vector>

#include "vek/sensors/rdl/log_stream.h"
#include "vek/sensors/rdl/recording_debug_log.h"

namespace {

using namespace vek::sensors::rdl;

constexpr CustomFieldDefine kVersionFields[] = {
    {'S', "device"}, {'S', "target_hw"}, {'S', "fw_version"}};
// The last number is the length of the field array, kept by hand: change both together. Parse
// refuses records of a type with fewer fields than it declares.
constexpr CustomTypeDefine kVersionType = {"version", kVersionFields, 3};
constexpr CustomFieldDefine kFifoFields[] = {{'R', "count"}, {'l', "samples"}};
constexpr CustomTypeDefine kFifoType = {"ppg_fifo", kFifoFields, 2};
constexpr CustomFieldDefine kMixedFields[] = {{'B', "a"}, {'b', "b"}, {'H', "c"}, {'h', "d"},
                                              {'L', "e"}, {'i', "f"}, {'Q', "g"}, {'f', "h"}};
constexpr CustomTypeDefine kMixedType = {"mixed", kMixedFields, 8};

bool Write(const std::string& dir, const char* name, const std::vector<uint8_t>& bytes) {
  const std::string path = dir + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Closing comes first so that it happens after a short write too; an error while closing also
  // counts as a failure.
  return std::fclose(f) == 0 && ok;
}

std::vector<uint8_t> Session(int records) {
  testing::RecordingDebugLog dls;
  LogStreamImpl stream(dls);
  stream.Reset();
  stream.LogStartSession(0x1234567890ull);
  const LogId version = stream.DefineType(0x1234567890ull, &kVersionType, 0).id;
  // The literal's own terminator ends the third string, so sizeof(v) is 10 and the three 'S'
  // fields fill it exactly.
  const char v[] = "dev\0hw\0v1";
  stream.LogBlob(0x1234567890ull, version, v, sizeof(v));
  const LogId fifo = stream.DefineType(0x1234567900ull, &kFifoType, 0).id;
  const LogId mixed = stream.DefineType(0x1234567900ull, &kMixedType, 0).id;
  for (int i = 0; i < records; ++i) {
    // The leading 8 is the 'R' count for the eight 4-byte samples after it, 33 bytes in all.
    uint8_t data[1 + 4 * 8] = {8};
    for (int k = 1; k < 33; ++k) data[k] = static_cast<uint8_t>(i * k);
    // Steps of 2^30 ns carry into the upper half of the time: round 4 logs here at 0x1334567900,
    // but the mixed record below at 0x1234567904. Longer sessions thus switch between upper
    // halves.
    stream.LogBlob(0x1234567900ull + static_cast<uint64_t>(i) * 0x40000000ull, fifo, data,
                   sizeof(data));
    // 26 is the sum of the mixed field sizes: 1 + 1 + 2 + 2 + 4 + 4 + 8 + 4.
    uint8_t m[26] = {};
    m[0] = static_cast<uint8_t>(i);
    stream.LogBlob(0x1234567900ull + static_cast<uint64_t>(i), mixed, m, sizeof(m));
  }
  stream.LogStopSession(0x2234567890ull);
  stream.Reset();
  return dls.Stream();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus dir>\n", argv[0]);
    return 2;
  }
  bool ok = Write(argv[1], "short_session", Session(1));
  // Write stands before `ok` so that the second file is attempted even if the first failed.
  ok = Write(argv[1], "long_session", Session(40)) && ok;
  return ok ? 0 : 1;
}
