// Writes the seed corpus of pruli_text_shaping_fuzz: a box byte and texts
// of the scripts, digits, separators, brackets and controls the text
// engine handles.
//
// Regenerate (from a host build):
//   build/host/libpruli/text/pruli_text_shaping_seeds libpruli/text/shaping_corpus
#include <string>

#include "fuzz_testing/seed_writer.h"

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  const struct {
    const char* name;
    uint8_t box;
    const char* text;
  } seeds[] = {
      {"latin", 40, "Hello world again"},
      {"mixed", 97, "Hello عربي שלום 12:30 \xF0\x9F\x98\x80"},
      {"digits", 10, "1230"},
      {"time", 11, "12:30"},
      {"paragraphs", 60,
       "a\n\nb\xE2\x80\xA8"
       "c"},
      {"soft_hyphen", 21,
       "abc\xC2\xAD"
       "defghij"},
      {"embeddings", 80,
       "\xE2\x80\xAB\xE2\x80\xAB"
       "abc\xE2\x80\xAC (x) [y]"},
      {"brackets", 33, "שלום (1) [2]"},
      {"marks", 50, "e\xCC\x81 \xD9\x85\xD9\x8E"},
  };
  for (const auto& s : seeds) {
    vek::fuzz::Seed seed;
    seed.push_back(s.box);
    std::string text = s.text;
    seed.insert(seed.end(), text.begin(), text.end());
    writer.Add(s.name, seed);
  }
  return writer.Finish();
}
