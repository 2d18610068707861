// Seeds of nanoapp_host_request_fuzz: black-box snapshot, fragment and
// sensor-count requests between recorded readings, and gaze start and stop
// requests encoded with nanopb, as records of the target's input.
//   nanoapp_host_request_fuzz_seeds firmware/contexthub/nanoapps/black_box/fuzz_corpus
#include <cstdint>
#include <vector>

#include "fuzz_testing/seed_writer.h"
#include "gaze_msg.pb.h"
#include "pb_encode.h"

namespace {

using vek::fuzz::Seed;

// The length byte holds at most 255, so payloads have to stay within that; the target would read
// any excess bytes as further records.
void Record(Seed& seed, uint8_t kind, uint8_t type, const std::vector<uint8_t>& payload) {
  seed.push_back(kind);
  seed.push_back(type);
  seed.push_back(static_cast<uint8_t>(payload.size()));
  seed.insert(seed.end(), payload.begin(), payload.end());
}

// Lowest byte first, as the black box reads its integers: 0x1234 becomes 34 12 00 00.
std::vector<uint8_t> U32s(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> bytes;
  for (uint32_t value : values) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  return bytes;
}

std::vector<uint8_t> Gaze(const gaze_msg_ToNanoapp& request) {
  std::vector<uint8_t> bytes(32);
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
  pb_encode(&stream, gaze_msg_ToNanoapp_fields, &request);
  // Cutting the buffer to the bytes written makes the record's length match the encoded message.
  bytes.resize(stream.bytes_written);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;

  Seed snapshot;
  // The target takes the type modulo 7 as sensor index and adds 1 + type / 16 readings: 0x30 gives
  // sensor 6 and 0x31 sensor 0, each with 4 readings.
  for (uint8_t sensor = 0; sensor < 7; ++sensor) Record(snapshot, 2, 0x30 | sensor, {20});
  Record(snapshot, 0, 1, U32s({5}));
  Record(snapshot, 0, 1, U32s({5}));
  Record(snapshot, 0, 3, U32s({0, 3}));
  Record(snapshot, 0, 3, U32s({0, 0xFFFFFFFF}));
  Record(snapshot, 0, 6, {});
  writer.Add("black_box_snapshot", snapshot);

  Seed fragments;
  Record(fragments, 0, 1, {});
  // The range's end wraps in 32 bits: 30 + 0xFFFFFFF0 gives 14.
  Record(fragments, 0, 3, U32s({30, 0xFFFFFFF0}));
  Record(fragments, 0, 3, U32s({1, 1}));
  writer.Add("black_box_fragments", fragments);

  gaze_msg_ToNanoapp start = gaze_msg_ToNanoapp_init_zero;
  start.which_request = gaze_msg_ToNanoapp_start_tag;
  start.request.start.request_id = 0x1234;
  start.request.start.timeout_ms = 5000;
  gaze_msg_ToNanoapp stop = gaze_msg_ToNanoapp_init_zero;
  stop.which_request = gaze_msg_ToNanoapp_stop_tag;
  stop.request.stop.request_id = 0x1234;
  Seed gaze;
  Record(gaze, 1, 0, Gaze(start));
  // Type 0 is a gaze reading: a first byte of 0 gives 0.5, any other 1.0.
  Record(gaze, 3, 0, {0});
  Record(gaze, 3, 0, {1});
  Record(gaze, 1, 0, Gaze(start));
  // Type 1 expires the timer for the watcher's current request; type 2 below is the host wake-up.
  Record(gaze, 3, 1, {});
  Record(gaze, 3, 2, {});
  Record(gaze, 1, 0, Gaze(start));
  Record(gaze, 1, 0, Gaze(stop));
  writer.Add("gaze", gaze);
  return 0;
}
