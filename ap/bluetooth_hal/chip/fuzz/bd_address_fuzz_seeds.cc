// Seeds of bd_address_fuzz: address texts as the address file and the
// property hold them.
#include <string>

#include "fuzz_testing/seed_writer.h"

namespace {

vek::fuzz::Seed Text(const std::string& text) { return vek::fuzz::Seed(text.begin(), text.end()); }

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  writer.Add("colons", Text("00:11:22:33:44:55"));
  writer.Add("colons_upper_case", Text("AA:BB:CC:DD:EE:FF"));
  writer.Add("run_together", Text("001122334455"));
  writer.Add("one_digit_groups", Text("0:1:2:3:4:5"));
  writer.Add("trailing_character", Text("00:11:22:33:44:55x"));
  writer.Add("empty", Text(""));
  return writer.Finish();
}
