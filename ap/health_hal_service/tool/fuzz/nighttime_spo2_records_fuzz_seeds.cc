// Seeds of nighttime_spo2_records_fuzz: site-data messages as the nighttime
// SpO2 nanoapp sends them (minutes, a summary, both, beside another section).
//   nighttime_spo2_records_fuzz_seeds ap/health_hal_service/tool/fuzz/corpus
#include <string>

#include "fuzz_testing/seed_writer.h"
#include "tarvix_site_data.pb.h"

namespace {

using vek::fuzz::Seed;

// Writes the low bytes of v, lowest first: Le(905, 2) gives 89 03. At most 4 bytes may be asked
// for, as a shift by 32 or more is undefined for a 32-bit value.
std::string Le(uint32_t v, size_t bytes) {
  std::string out;
  for (size_t i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}

void AddSection(tarvix::SiteData* site, uint32_t format, uint32_t size,
                const std::string& payload) {
  tarvix::SiteSection* s = site->add_section();
  s->set_format_code(format);
  s->set_record_size(size);
  // The payload must hold whole records and size must not be zero; 105 bytes of 7-byte records
  // give a count of 15.
  s->set_record_count(static_cast<uint32_t>(payload.size() / size));
  s->set_size(static_cast<uint32_t>(payload.size()));
  s->set_payload(payload);
}

Seed Serialized(const tarvix::SiteData& m) {
  const std::string bytes = m.SerializeAsString();
  return Seed(bytes.begin(), bytes.end());
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  std::string minutes;
  for (uint32_t i = 0; i < 15; ++i) {
    // Each record is 4 + 2 + 1 = 7 bytes. The lower part of the two-byte value runs from 470 down
    // to 358, which stays below 512 and so clear of the 90 placed from bit 9 up.
    minutes += Le(1767000000 + 60 * i, 4) + Le((470 - 8 * i) | (90u << 9), 2) + Le(1 | 60 << 2, 1);
  }
  // The parts add up to the 26 bytes passed as the record size below.
  const std::string summary = Le(1767000000, 4) + Le(1767010800, 4) + Le(905, 2) + Le(880, 2) +
                              Le(970, 2) + std::string(8, '\0') + Le(200, 2) + Le(35, 2);
  tarvix::SiteData a;
  AddSection(&a, 295, 7, minutes);
  writer.Add("minutes", Serialized(a));
  tarvix::SiteData b;
  AddSection(&b, 296, 26, summary);
  writer.Add("summary", Serialized(b));
  tarvix::SiteData c;
  // 21 bytes are the first three 7-byte records.
  AddSection(&c, 295, 7, minutes.substr(0, 21));
  AddSection(&c, 296, 26, summary);
  writer.Add("minutes_and_summary", Serialized(c));
  tarvix::SiteData d;
  AddSection(&d, 266, 32, std::string(32, '\x01'));
  AddSection(&d, 295, 7, minutes.substr(0, 7));
  writer.Add("beside_another_section", Serialized(d));
  return writer.Finish();
}
