// Writes the seed corpora of the expression fuzz targets: formulas of watch
// faces (one per line of a seed) for pruli_tvx_compiler_fuzz, and the blocks
// the engine's own compiler makes of them for pruli_tvx_eval_fuzz.
//
// Regenerate (from a host build):
//   build/host/libpruli/tvx/pruli_tvx_seeds formulas libpruli/compiler/fuzz_corpus
//   build/host/libpruli/tvx/pruli_tvx_seeds blocks libpruli/tvx/fuzz_corpus
#include <cstring>
#include <string>
#include <vector>

#include "compiler/tvx_compiler.h"
#include "fuzz_testing/seed_writer.h"
#include "tvx/tvx_fuzz_support.h"

namespace {

// Each row becomes one seed. A null pointer ends the row's formulas, so four columns hold at most
// three of them; a fourth formula would leave the loop in main without its stop.
const char* const kFaces[][4] = {
    {"getDataBinding(\"battery\", 0)", "1 + 2 * 3", nullptr},
    {"fmt('%d steps', getDataBinding('steps', 0))", "getDataBinding('time.hour12.deg', 0)",
     "toColorValue(getDataBinding('accent', 16711680))", nullptr},
    {"getDataBinding('hr', 0) > 100 ? 'high' : `${getDataBinding('hr', 0)} bpm`", "max(1, 2.5) - min(3, 2)", nullptr},
    {"toInt('12abc') + toFloat('2.5') / 0", "round(pow(2, 10) % 7) == abs(-3)", "!true || 'a' < 'b'", nullptr},
    {"getTextWidth('12:30', 24, 'Sans')", "intFormat(5, 2, true) + floatFormat(1.5, 1, 0, 0, false)",
     "timeFormat(90, 0)", nullptr},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "formulas") != 0 && std::strcmp(argv[1], "blocks") != 0)) {
    std::fprintf(stderr, "usage: %s formulas|blocks <corpus-dir>\n", argc > 0 ? argv[0] : "seeds");
    return 2;
  }
  bool blocks = std::strcmp(argv[1], "blocks") == 0;
  // The writer gets an argument list of its own without the mode word, so the corpus folder stands
  // at index 1.
  char* args[] = {argv[0], argv[2]};
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(2, args)) return 2;
  int index = 0;
  for (const auto& face : kFaces) {
    std::string text;
    // A new engine for each row keeps the formulas of one face out of the block of the next.
    tvx_fuzz::Engine engine;
    for (const char* const* formula = face; *formula != nullptr; ++formula) {
      // The newline goes before every formula but the first, so the seed has no trailing one: the
      // first row gives two lines joined by a single newline.
      text += std::string(text.empty() ? "" : "\n") + *formula;
      uint16_t main = 0, activation = 0;
      tvs_parse_compile_tvx(engine.view, *formula, static_cast<int>(std::strlen(*formula)), &main, &activation, nullptr,
                            nullptr, nullptr);
    }
    // The block is read only after this call, once all formulas of the row are compiled.
    tvs_finish_tvx(engine.view, nullptr);
    // The number follows the row, not the seeds written: a row without a block still uses up its
    // name, and both modes give a row the same name.
    std::string name = "face" + std::to_string(index++);
    if (!blocks) {
      writer.Add(name, vek::fuzz::Seed(text.begin(), text.end()));
    } else if (engine.view->record->bytecode != nullptr) {
      const auto* bytes = static_cast<const uint8_t*>(engine.view->record->bytecode);
      writer.Add(name, vek::fuzz::Seed(bytes, bytes + engine.view->record->bytecode_size));
    }
  }
  return writer.Finish();
}
