// Writes the records of two atoms sent through the telemetry wrapper (the
// fall atom and a string atom) to the file named by the argument.

#include <cstdio>
#include <vector>

#include "morvel/sensors/telemetry_wrapper.h"
#include "vek/stats/recording_atom_sink.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  vek::stats::testing::RecordingAtomSink outlet;
  vek::stats::SetAtomOutlet(&outlet);
  morvel::sensors::TelemetryWrapper::LogFallDetected(123456789012, 3, 2, 1, 0.75f, 0.5f);
  morvel::sensors::TelemetryWrapper::LogM47McuStackUsageReported("sensors", 512);
  vek::stats::SetAtomOutlet(nullptr);
  std::vector<uint8_t> bytes;
  for (const std::vector<uint8_t>& record : outlet.records) {
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) return 1;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return std::fclose(out) == 0 && written ? 0 : 1;
}
