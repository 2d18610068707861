// The contents of the tag-10 data files as the MCU supervisor leaves them:
// the first byte gives the number of files (1 to 7), the next bytes the sizes
// of all but the last; the rest is the last (current) file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "health_service/debug_log_file_parser.h"

namespace impl = ::vendor::norvale_hathwick::healthservices::implementation;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t count = static_cast<size_t>(data[0] % 7) + 1;
  size_t at = 1;
  std::vector<size_t> sizes;
  for (size_t i = 0; i + 1 < count && at < size; ++i) sizes.push_back(data[at++]);
  std::vector<std::vector<uint8_t>> files;
  for (size_t n : sizes) {
    size_t take = n < size - at ? n : size - at;
    files.emplace_back(data + at, data + at + take);
    at += take;
  }
  files.emplace_back(data + at, data + size);

  auto records = impl::SplitDataRecords(files);
  if (!records) return 0;
  size_t total = 0;
  for (const auto& r : *records) total += r.size();
  // Records are made of the input's bytes only.
  if (total > size) std::abort();
  size_t count_in = records->size();
  auto batches =
      impl::BuildEventBatches(std::move(*records), impl::SensorDataType::kPpgFoundation, 1);
  size_t count_out = 0;
  for (const auto& batch : batches) {
    size_t bytes = 0;
    for (const auto& event : batch) bytes += std::get<std::vector<uint8_t>>(event.value).size();
    if (batch.empty() || batch.size() > impl::kMaxEventsPerBatch ||
        (batch.size() > 1 && bytes >= impl::kBatchBytesLimit)) {
      std::abort();
    }
    count_out += batch.size();
  }
  if (count_out != count_in) std::abort();
  return 0;
}
