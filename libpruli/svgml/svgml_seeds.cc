// Writes the seed corpora of the four markup fuzz targets from the engine's
// own builders and printers:
// - fuzz_corpus (pruli_svgml_input_fuzz, first byte the part): a name part
//   as the name buffer stores it, view paths made by make_svgml_path, the
//   handle values the engine issues for the target's own tree, and a view
//   data heap built by alloc_view_data;
// - fuzz_corpus_datatypes: every datatype's value as print_attribute_value
//   writes it;
// - fuzz_corpus_parser (first byte the split point): markup printed from
//   trees built with the editing calls, one element of each type with every
//   attribute the element takes set and printed by the attribute printer;
// - fuzz_corpus_style: style sheets whose declarations are printed the same
//   way.
//
// Regenerate (from a host build):
//   build/host/libpruli/svgml/pruli_svgml_seeds libpruli/svgml
// It writes gen-* files and leaves the others (hand-written seeds and
// regression inputs) alone.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "svgml/svgml.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_datatypes.h"
#include "svgml/svgml_edit.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_fuzz_engine.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_names.h"
#include "svgml/view_data.h"

namespace {

using svgml_fuzz::Engine;

std::string g_root;
int g_written = 0;

bool Write(const std::string& folder, const std::string& name, const std::string& bytes) {
  std::string path = g_root + "/" + folder + "/gen-" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !ok) return false;
  g_written++;
  return true;
}

// A view as the input target makes them: linked last, editable while read.
svgml* View(Engine& engine, const char* path) {
  svgml* view = create_svgml(engine.ctx, path, 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
  if (view != nullptr && glueGetSVGML(engine.ctx) != view) {
    svgml* tail = static_cast<svgml*>(glueGetSVGML(engine.ctx));
    while (tail->next != nullptr) tail = tail->next;
    move_svgml(view, tail);
  }
  return view;
}

void PutWord(std::string* out, uint32_t value) {
  for (int i = 0; i < 4; i++) *out += static_cast<char>(value >> (8 * i));
}

// ----- pruli_svgml_input_fuzz

bool InputSeeds() {
  {
    // The RAM part of a view's names is what a compiled file keeps as its
    // read-only part.
    Engine engine;
    svgml* view = View(engine, "names.svgml");
    if (view == nullptr) return false;
    std::string long_name(100, 'n');
    for (const char* text : {"a", "foo", ".klass", "#ident", "root-view", long_name.c_str(), "x"}) {
      if (create_svgml_name(view, text) == 0) return false;
    }
    const svgml_name_buffer& names = view->record->names;
    std::string seed(1, '\0');
    seed.append(reinterpret_cast<const char*>(names.ram), (names.ram_used + 1) & ~1u);
    if (!Write("fuzz_corpus", "names", seed)) return false;
  }
  {
    Engine engine;
    std::string seed(1, '\1');
    const char* paths[][2] = {{"dir/base.svgml", "b.svgml"},
                              {"dir/base.svgml", "lib.defs#id"},
                              {"disk://x/y.svgml", "z.svgml"},
                              {"a/b/c.svgml", "/abs.svgml"}};
    bool first = true;
    for (const auto& pair : paths) {
      char out[kSvgmlPathSize];
      if (make_svgml_path(engine.ctx, pair[0], pair[1], out, sizeof(out)) != 0) return false;
      if (!first) seed += '\0';
      seed += out;
      seed += '\0';
      seed += pair[1];
      first = false;
    }
    if (!Write("fuzz_corpus", "paths", seed)) return false;
  }
  {
    // The same tree as the target builds, and the handles issued for it.
    Engine engine;
    svgml* view = View(engine, "handles.svgml");
    if (view == nullptr) return false;
    view->state_flags |= SVGML_STATE_READING;
    update_svgml_state(view);
    uint32_t group = append_xml_elem_to_svgml_buffer(view, 0, SVGML_TYPE_G);
    std::vector<uint32_t> issued{group};
    for (int i = 0; i < 4 && group != 0; i++)
      issued.push_back(append_xml_elem_to_svgml_buffer(view, group, SVGML_TYPE_RECT));
    std::string seed(1, '\2');
    for (uint32_t h : issued) PutWord(&seed, h);
    if (!Write("fuzz_corpus", "handles", seed)) return false;
  }
  {
    Engine engine;
    svgml* view = View(engine, "data.svgml");
    if (view == nullptr) return false;
    std::vector<datahandle> blocks;
    for (int32_t size : {16, 40, 7, 100, 24}) blocks.push_back(alloc_view_data(view, size));
    free_view_data(view, blocks[2]);
    const view_data_buffer* heap = view->record->data_heap;
    if (heap == nullptr || heap->next != nullptr || check_view_data_validity(view, 0) != 0) return false;
    std::string seed(1, '\3');
    seed.append(reinterpret_cast<const char*>(heap), heap->size);
    for (datahandle h : blocks) PutWord(&seed, h);
    if (!Write("fuzz_corpus", "view-data", seed)) return false;
  }
  return true;
}

// ----- values of every datatype

// Texts tried for a value of each datatype, in this order, before the
// common ones.
const std::vector<const char*> kPreferred[SVGML_DT_COUNT] = {
    {},
    {"round", "middle", "freeze", "start", "visible", "bevel", "linear", "always"},
    {"12"},
    {"-42"},
    {"click"},
    {"#a0b0c0", "red"},
    {"1.5"},
    {"50%", "12.5"},
    {"n1"},
    {"some text"},
    {"2.5s", "250ms"},
    {"click load"},
    {"13"},
    {"3 4"},
    {"45"},
    {"2 0.5"},
    {"translate(5,10) rotate(30) scale(2)"},
    {"ease-in", "cubic-bezier(0.4,0,0.2,1)"},
    {"0.75"},
    {"click", "load"},
    {"rect"},
    {"none"},
    {"none"},
    {"none"},
    {"%d"},
    {"{1+2}"},
    {"3"},
    {"0.25"},
    {"cubic-bezier(0.4,0,0.2,1)"},
    {},
};
const char* const kCandidates[] = {"7",
                                   "1.5",
                                   "#102030",
                                   "red",
                                   "12",
                                   "50%",
                                   "2s",
                                   "click",
                                   "round",
                                   "middle",
                                   "visible",
                                   "none",
                                   "translate(5,10) rotate(30)",
                                   "3 4",
                                   "45",
                                   "0.5",
                                   "linear",
                                   "n1",
                                   "text",
                                   "M0 0 L10 10 Z",
                                   "true",
                                   "default",
                                   "bold",
                                   "0 0 1 1",
                                   "{1+2}",
                                   "%d"};

// The texts to try for an attribute handle: its datatype's first.
std::vector<const char*> CandidatesFor(uint32_t handle) {
  uint32_t number = (handle >> 8) & 0x1F;
  std::vector<const char*> texts;
  if (number < SVGML_DT_COUNT) texts = kPreferred[number];
  texts.insert(texts.end(), std::begin(kCandidates), std::end(kCandidates));
  return texts;
}

// Parses the first candidate the attribute takes and prints it back.
bool PrintedValue(uint32_t number, uint32_t attribute, std::string* out) {
  const svgml_datatype* type = get_svgml_datatype(number);
  if (type == nullptr || type->size > 72) return false;
  uint32_t handle = number << 8 | attribute;
  for (const char* text : CandidatesFor(handle)) {
    uint8_t value[72] = {};
    if (parse_attribute_value(nullptr, 0, handle, value, static_cast<int>(type->size), text,
                              static_cast<int>(std::strlen(text))) != 0) {
      continue;
    }
    char printed[160];
    if (print_attribute_value(nullptr, type, handle, value, static_cast<int>(type->size), printed, sizeof(printed)) !=
            0 ||
        printed[0] == '\0') {
      continue;
    }
    *out = printed;
    return true;
  }
  return false;
}

bool DatatypeSeeds() {
  for (uint32_t number = 1; number < SVGML_DT_COUNT; number++) {
    std::string value;
    if (PrintedValue(number, 0, &value) && !Write("fuzz_corpus_datatypes", "dt" + std::to_string(number), value)) {
      return false;
    }
  }
  return true;
}

// ----- markup printed from built trees

std::string Escaped(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    switch (*p) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += *p;
    }
  }
  return out;
}

// Sets every attribute the element takes to the first candidate it accepts.
void SetAttributes(svgml* view, uint32_t element) {
  uint32_t handles[256];
  int count = 0;
  get_xml_elem_attribute_handles(view, element, handles, 256, &count, 0);
  for (int i = 0; i < count; i++) {
    const char* name = xml_elem_attribute_handle_to_string(view, element, handles[i]);
    if (name == nullptr || std::strcmp(name, "id") == 0 || std::strcmp(name, "type") == 0 ||
        std::strcmp(name, "data-size") == 0 || std::strcmp(name, "href") == 0) {
      continue;  // identity and structure stay as built
    }
    for (const char* text : CandidatesFor(handles[i])) {
      if (parse_and_set_xml_elem_attribute(view, element, handles[i], text, static_cast<int>(std::strlen(text))) == 0) {
        break;
      }
    }
  }
}

// The element's defined attributes, each name with its printed value.
std::vector<std::pair<std::string, std::string>> PrintedAttributes(svgml* view, uint32_t element) {
  std::vector<std::pair<std::string, std::string>> out;
  uint32_t handles[256];
  int count = 0;
  get_xml_elem_attribute_handles(view, element, handles, 256, &count, 0);
  for (int i = 0; i < count; i++) {
    if (is_xml_elem_attribute_undefined(view, element, handles[i])) continue;
    const char* name = xml_elem_attribute_handle_to_string(view, element, handles[i]);
    char value[256];
    if (name == nullptr || get_xml_elem_attribute_as_string(view, element, handles[i], value, sizeof(value)) != 0) {
      continue;
    }
    out.emplace_back(name, value);
  }
  return out;
}

// The tree under `parent` printed as markup.
std::string PrintTree(svgml* view, uint32_t parent) {
  std::string out;
  for (uint32_t h = get_first_xml_elem(view, parent); h != 0; h = get_next_xml_elem(view, 1, parent, h)) {
    svgelement* element = get_svgelem(view, h, nullptr);
    const char* tag =
        element != nullptr ? xml_elem_tag_type_to_tag_name(element->type & SVGML_ELEM_TYPE_MASK) : nullptr;
    if (tag == nullptr) continue;
    std::string children = PrintTree(view, h);
    out += std::string("<") + tag;
    for (const auto& [name, value] : PrintedAttributes(view, h))
      out += " " + name + "=\"" + Escaped(value.c_str()) + "\"";
    out += children.empty() ? "/>" : ">" + children + "</" + tag + ">";
  }
  return out;
}

// Each group of element types under one root.
const char* const kGroups[][6] = {
    {"rect", "circle", "line", "path", "image", "arc"},
    {"g", "section", "use", "symbol", "defs", "mask"},
    {"text", "textArea", "textArc", "a", "canvas", "var"},
    {"gradientRect", "gradientArc", "transform", "keymap", "file", "manifest"},
    {"animate", "animateColor", "animateTransform", "set", "audio", "link"},
};

bool ParserSeeds() {
  int n = 0;
  for (const auto& group : kGroups) {
    Engine engine;
    svgml* view = View(engine, "seed.svgml");
    if (view == nullptr) return false;
    view->state_flags |= SVGML_STATE_READING;
    update_svgml_state(view);
    uint32_t root = append_xml_elem_to_svgml_buffer(view, 0, parse_xml_elem_tag_type("svg", 3));
    if (root == 0) return false;
    root = promote_to_persistent_xml_elem_handle(view, root);
    for (const char* tag : group) {
      uint32_t type = parse_xml_elem_tag_type(tag, static_cast<int>(std::strlen(tag)));
      uint32_t element = append_xml_elem_to_svgml_buffer(view, root, type);
      if (element == 0) continue;
      element = promote_to_persistent_xml_elem_handle(view, element);
      SetAttributes(view, element);
    }
    std::string markup = "<svg id='f'>" + PrintTree(view, root) + "</svg>";
    // The first byte is where the target splits the text in two pieces.
    std::string seed(1, static_cast<char>(n * 61));
    if (!Write("fuzz_corpus_parser", "group" + std::to_string(n), seed + markup)) return false;
    n++;
  }
  return true;
}

bool StyleSeeds() {
  Engine engine;
  svgml* view = View(engine, "seed.svgml");
  if (view == nullptr) return false;
  view->state_flags |= SVGML_STATE_READING;
  update_svgml_state(view);
  const char* const kTags[] = {"rect", "text", "g"};
  const char* const kSelectors[] = {".a", "#g > .hand", "text.b", "*"};
  std::string sheet;
  int n = 0;
  for (const char* tag : kTags) {
    uint32_t element =
        append_xml_elem_to_svgml_buffer(view, 0, parse_xml_elem_tag_type(tag, static_cast<int>(std::strlen(tag))));
    if (element == 0) return false;
    element = promote_to_persistent_xml_elem_handle(view, element);
    SetAttributes(view, element);
    std::string rule;
    for (const auto& [name, value] : PrintedAttributes(view, element)) rule += " " + name + ": " + value + ";";
    std::string text = std::string(kSelectors[n % 4]) + " {" + rule + " }\n";
    if (!Write("fuzz_corpus_style", std::string("rule-") + tag, text)) return false;
    sheet += text;
    n++;
  }
  return Write("fuzz_corpus_style", "media", "@media round {\n" + sheet + "}\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <libpruli/svgml>\n", argv[0]);
    return 2;
  }
  g_root = argv[1];
  if (!InputSeeds() || !DatatypeSeeds() || !ParserSeeds() || !StyleSeeds()) {
    std::fprintf(stderr, "seed generation failed after %d files\n", g_written);
    return 1;
  }
  std::printf("wrote %d seeds under %s\n", g_written, g_root.c_str());
  return 0;
}
