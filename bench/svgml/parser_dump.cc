// Prints what the markup parser leaves behind for the benchmark documents
// and a document of unusual markup: every element record's bytes, the
// view's names, its error, the handle counts and the log entries written.
// Two builds of the parser that print the same text parsed the same way;
// a change meant for speed only is checked with it:
//   parser_dump > before.txt   (old build)
//   parser_dump > after.txt    (new build)
//   cmp before.txt after.txt
// Each document is parsed whole and again fed in pieces of a few bytes, with
// the default handle capacity and with a small one.
#include <android/log_capture.h>

#include <cstdio>
#include <string>
#include <vector>

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "svgml/svgml.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_parser.h"
#include "svgml_bench_documents.h"

namespace {

void Hex(std::string& out, const void* data, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; i++) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
}

std::string Dump(const std::string& markup, size_t piece, int capacity) {
  std::string out;
  vek::android_log::ScopedCapture capture(true);
  gluecontext* ctx = glueCreate(nullptr);
  glueInitMultithreadingMutex(ctx);
  glueLockMultithreadingMutex(ctx);
  if (capacity > 0) glueSetValue(ctx, GLUE_ELEMENT_HANDLE_CAPACITY, capacity);
  svgml_handle_context* handles = create_handle_context(ctx);
  glueSetHandleContext(ctx, handles);
  svgml* view = create_svgml(ctx, "dump.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
  int created = view != nullptr ? create_parser(view) : -1;
  out += "create " + std::to_string(created) + "\n";
  if (created == 0) {
    for (size_t at = 0; at < markup.size(); at += piece) {
      size_t n = markup.size() - at < piece ? markup.size() - at : piece;
      int result = parse_svgml(view, static_cast<int>(n), markup.data() + at);
      if (result != 0) out += "parse@" + std::to_string(at) + " " + std::to_string(result) + "\n";
    }
    out += "finish " + std::to_string(parse_svgml_finish(view)) + "\n";
    out += "used after finish " + std::to_string(handles->used) + " peak " + std::to_string(handles->peak) +
           " exhausted " + std::to_string(handles->exhausted) + "\n";
    delete_parser(view);
    out += "error " + std::to_string(view->record->last_error) + " first " + std::to_string(view->first_offset) +
           " end " + std::to_string(view->end_offset) + " next " + std::to_string(view->next_element_number) +
           " state " + std::to_string(view->state_flags) + " load " + std::to_string(view->load_flags) + " style " +
           std::to_string(view->record->style_chain_head) + "\n";
    for (uint32_t at = view->first_offset; at < view->end_offset;) {
      const svgelement* element = get_svgml_elem(view, at, 0);
      if (element == nullptr || element->own_size == 0) {
        out += "bad record at " + std::to_string(at) + "\n";
        break;
      }
      out += std::to_string(at) + " ";
      Hex(out, element, element->own_size);
      out += "\n";
      at += element->own_size;
    }
    out += "names " + std::to_string(view->record->names.ram_used) + " ";
    Hex(out, view->record->names.ram, view->record->names.ram_used);
    out += "\n";
    delete_svgml(view);
  }
  out += "used " + std::to_string(handles->used) + "\n";
  for (const auto& entry : capture.Entries()) {
    out += "log " + std::to_string(entry.priority) + " " + entry.tag + " " + entry.text + "\n";
  }
  delete_temporary_handles(ctx);
  delete_handle_context(handles);
  glueUnlockMultithreadingMutex(ctx);
  glueDelete(ctx);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  struct Document {
    std::string name;
    std::string markup;
  };
  std::vector<Document> documents = {
      {"benchmark", svgml_bench::BenchmarkDocument()},
      {"face150", svgml_bench::Face(150)},
      {"face500", svgml_bench::Face(500)},
      {"face2000", svgml_bench::Face(2000)},
      {"unusual", svgml_bench::UnusualDocument()},
  };
  for (auto family : {svgml_bench::FaceFamily::kPlacedTicks, svgml_bench::FaceFamily::kMixed,
                      svgml_bench::FaceFamily::kComplications}) {
    for (int size : {150, 500, 2000}) {
      documents.push_back(
          {std::string(svgml_bench::FamilyName(family)) + " " + std::to_string(size), svgml_bench::Face(size, family)});
    }
  }
  // Files named on the command line are dumped as well.
  for (int i = 1; i < argc; i++) {
    std::FILE* file = std::fopen(argv[i], "rb");
    if (file == nullptr) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    std::string markup;
    char chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof(chunk), file)) > 0;) markup.append(chunk, got);
    std::fclose(file);
    documents.push_back({argv[i], markup});
  }
  for (const auto& document : documents) {
    for (size_t piece : {document.markup.size(), size_t{7}}) {
      for (int capacity : {0, 7, 8, 10}) {
        std::printf("== %s piece %zu capacity %d\n", document.name.c_str(), piece, capacity);
        std::string text = Dump(document.markup, piece, capacity);
        std::fwrite(text.data(), 1, text.size(), stdout);
      }
    }
  }
  return 0;
}
