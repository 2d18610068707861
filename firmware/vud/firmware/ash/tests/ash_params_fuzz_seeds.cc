// Seeds of ash_params_fuzz: persisted calibration parameters as the glue
// writes them, and near misses.
//   ash_params_fuzz_seeds firmware/vud/firmware/ash/tests/fuzz_corpus/ash_params
#include <cstdio>
#include <string>

#include "fuzz_testing/seed_writer.h"

namespace {

// Byte i is seed + 7i, modulo 256: seed 3 starts " 03 0A 11". The text has the full 216
// characters.
std::string Persisted(unsigned seed) {
  std::string text;
  char piece[4];
  for (unsigned i = 0; i < 72; ++i) {
    std::snprintf(piece, sizeof(piece), " %02X", (seed + i * 7) & 0xFF);
    text += piece;
  }
  return text;
}

vek::fuzz::Seed Bytes(const std::string& text) { return vek::fuzz::Seed(text.begin(), text.end()); }

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  writer.Add("written", Bytes(Persisted(3)));
  std::string lower = Persisted(200);
  // Adding 32 turns 'A'-'F' into 'a'-'f' and keeps the length, so this seed still parses.
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'F' ? c + 32 : c);
  writer.Add("lower_case", Bytes(lower));
  // Without the leading blank the text has 215 characters; the next seed has 217.
  writer.Add("short", Bytes(Persisted(1).substr(1)));
  writer.Add("long", Bytes(Persisted(1) + " "));
  std::string tabs = Persisted(9);
  // A tab counts as a blank, so this one parses too.
  tabs[0] = '\t';
  writer.Add("tab", Bytes(tabs));
  return writer.Finish();
}
