// Writes the records of two atoms sent through the telemetry wrapper (the
// fall atom and a string atom) to the file named by the argument.

#include <cstdio>
#include <vector>

#include "morvel/sensors/telemetry_wrapper.h"

namespace {

class FileSender : public vek::mf_services::ap::BufferedApSenderInterface {
 public:
  void DoEnqueue(std::initializer_list<Record> records) override {
    for (const Record& record : records) {
      const auto* bytes = static_cast<const uint8_t*>(record.data);
      bytes_.insert(bytes_.end(), bytes, bytes + record.size);
    }
  }
  void DoRequestFlush() override {}
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  FileSender sender;
  vek::mf_services::stats::StatsService service(sender, {});
  vek::mf_services::stats::SetAtomOutlet(&service);
  morvel::sensors::TelemetryWrapper::LogFallDetected(123456789012, 3, 2, 1, 0.75f, 0.5f);
  morvel::sensors::TelemetryWrapper::LogM47McuStackUsageReported("sensors", 512);
  vek::mf_services::stats::SetAtomOutlet(nullptr);
  FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) return 1;
  const bool written =
      std::fwrite(sender.bytes().data(), 1, sender.bytes().size(), out) == sender.bytes().size();
  return std::fclose(out) == 0 && written ? 0 : 1;
}
