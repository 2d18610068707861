// Writes the seed corpus of pruli_svgml_import_fuzz: sets of markup files
// (NUL-separated; the first is the face /faces/f0.svgml, the others
// f1.svgml ..) that link one another as faces do, with imports, style
// sheets, cycles, fan-out, deep nesting and paths that leave the folder.
//
//   cmake --build --preset host --target pruli_svgml_import_fuzz_seeds
//   build/host/libpruli/svgml/pruli_svgml_import_fuzz_seeds libpruli/svgml/fuzz_corpus_import
#include <string>
#include <vector>

#include "fuzz_testing/seed_writer.h"

namespace {

// Joins the texts with one zero byte between neighbours and none after the last, so texts of 3 and
// 4 bytes give a seed of 8 bytes. A text must hold no zero byte itself, or it would count as two
// files.
vek::fuzz::Seed Files(const std::vector<std::string>& files) {
  vek::fuzz::Seed seed;
  for (size_t i = 0; i < files.size(); i++) {
    if (i > 0) seed.push_back(0);
    seed.insert(seed.end(), files[i].begin(), files[i].end());
  }
  return seed;
}

// Repeats one link element `count` times. `rel` and `href` go between single quotes unescaped, so
// neither may hold a single quote.
std::string Links(const char* rel, const std::string& href, int count) {
  std::string text;
  for (int i = 0; i < count; i++) text += "<link rel='" + std::string(rel) + "' href='" + href + "'/>\n";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter out;
  if (!out.Open(argc, argv)) return 2;
  out.Add("gen-import", Files({"<svg id='face'>\n" + Links("import", "f1.svgml", 1) + "<rect id='after'/>\n</svg>",
                               "<g id='hands'>\n<rect id='hour' fill='red'/>\n<line id='minute'/>\n</g>"}));
  out.Add("gen-style-sheet",
          Files({"<svg id='face'>\n" + Links("stylesheet", "f1.svgml", 1) + "<rect id='r' class='tick'/>\n</svg>",
                 ".tick { fill: #FF8000; stroke-width: 2 }\n#r { opacity: 0.5 }\n/* comment */"}));
  // The text at index 0 is f0.svgml, so all five links name the face that holds them.
  out.Add("gen-self-import", Files({"<svg id='face'><g id='g'>\n" + Links("import", "f0.svgml", 5) + "</g></svg>"}));
  // Two loops in one seed: f1 and f2 import each other, and f2 also leads back to the face.
  out.Add("gen-cycle",
          Files({"<svg id='face'>" + Links("import", "f1.svgml", 1) + "</svg>",
                 "<g id='one'>" + Links("import", "f2.svgml", 1) + "</g>",
                 "<g id='two'>" + Links("import", "f1.svgml", 1) + Links("import", "f0.svgml", 1) + "</g>"}));
  {
    std::vector<std::string> files;
    files.push_back("<svg id='face'>" + Links("import", "f1.svgml", 5) + "</svg>");
    // The face and f1 to f4 each link the next file five times. If every link is followed, f5 is
    // reached 5 * 5 * 5 * 5 * 5 = 3125 times from a very short seed.
    for (int i = 1; i < 5; i++) {
      files.push_back("<g>" + Links("import", "f" + std::to_string(i + 1) + ".svgml", 5) + "</g>");
    }
    // The leaf f5.svgml, which the last round of the loop links to.
    files.push_back("<rect/>");
    out.Add("gen-fan-out", Files(files));
  }
  out.Add("gen-outside",
          Files({"<svg id='face'>\n" + Links("import", "/private/secret.svgml", 1) +
                     Links("import", "../private/secret.svgml", 1) + Links("import", "disk://private/secret.svgml", 1) +
                     Links("stylesheet", "..\\private\\secret.svgml", 1) +
                     "<a id='out' href='/private/secret.svgml'><rect/></a>\n<a id='in' href='f1.svgml'/>\n</svg>",
                 "<svg id='next'/>"}));
  {
    // 300 groups, each inside the one before, so depth grows while the element count stays small.
    std::string deep = "<svg id='face'>";
    for (int i = 0; i < 300; i++) deep += "<g>";
    for (int i = 0; i < 300; i++) deep += "</g>";
    deep += "</svg>";
    out.Add("gen-deep", Files({deep}));
  }
  {
    std::string wide = "<svg id='face'><g id='many'>";
    // The opposite shape to the deep seed: 1600 siblings under one group.
    for (int i = 0; i < 1600; i++) wide += "<rect></rect>";
    wide += "</g></svg>";
    out.Add("gen-wide", Files({wide}));
  }
  // The seed has two files, so the link to f4.svgml has no target.
  out.Add("gen-missing", Files({"<svg id='face'>" + Links("import", "f4.svgml", 1) + Links("autotest", "f1.svgml", 1) +
                                    "<link rel='import' href='f1.svgml' media='screen'/></svg>",
                                "<text id='t'>Hello &amp; bye</text>"}));
  return out.Finish();
}
