// Compiled markup files as they come from disk or from memory: the header
// is made to match this engine (tag, magic and schema version), so the
// sizes and the body are what varies. Each input is read through the file
// stream, from disk (mapped) and from memory (copied, in one block, and in
// place).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "svgml/svgml_compiled.h"
#include "svgml/svgml_fuzz_engine.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_version.h"

namespace {

int Checksum(gluecontext*, uint32_t* out) {
  *out = 0x5EED;
  return 0;
}

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { memcpy(bytes.data() + at, &value, 4); }

// A view that was read holds a tree whose names can be read.
void Check(svgml* view) {
  svgml_fuzz::CheckTree(view, view->first_offset, view->end_offset, [](svgml* v, svgelement* element) {
    if (element->id > 1 && validate_svgml_name(v, element->id)) {
      const char* text = get_svgml_name(v, element->id);
      if (text == nullptr) __builtin_trap();
    }
  });
  uint16_t added = create_svgml_name(view, "added-name");
  if (added != 0 && strcmp(get_svgml_name(view, added), "added-name") != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/pruli_compiled_fuzz_" + std::to_string(getpid()) + ".cache";
  std::vector<uint8_t> bytes(data, data + size);
  if (bytes.size() < kSvgmlCompiledHeaderSize) bytes.resize(kSvgmlCompiledHeaderSize);
  svgml_fuzz::Engine engine;
  glueSetWidgetSetChecksumCallback(engine.ctx, Checksum);
  Put32(bytes, 0, kSvgmlCompiledHeaderVersion);
  Put32(bytes, 4, kSvgmlCompiledMagic);
  Put32(bytes, 8, static_cast<uint32_t>(get_svgml_version(engine.ctx)));
  // Made from the view's own markup (which does not exist, so it is never
  // newer).
  static const char kMarkup[] = "/faces/f.svgml";
  memcpy(bytes.data() + 32, kMarkup, sizeof(kMarkup));

  if (FILE* out = fopen(path.c_str(), "wb")) {
    fwrite(bytes.data(), 1, bytes.size(), out);
    fclose(out);
    // Through the stream, then as the disk read does it (mapped; a file it
    // refuses is removed).
    svgml* view = create_svgml(engine.ctx, "/faces/f.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
    if (vfs_file* file = view != nullptr ? open_vfs_file(engine.ctx, path.c_str(), "rb", 0) : nullptr) {
      if (read_svgml_buffer_from_file(view, file) == 0) Check(view);
      close_vfs_file(file);
    }
    if (view != nullptr) delete_svgml(view);
    view = create_svgml(engine.ctx, "/faces/f.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
    if (view != nullptr && load_disk_cache_file(view, path.c_str()) == 0) Check(view);
    if (view != nullptr) delete_svgml(view);
    unlink(path.c_str());
  }
  for (uint32_t flags :
       {0u, static_cast<uint32_t>(SVGML_LOAD_SINGLE_BLOCK), static_cast<uint32_t>(SVGML_LOAD_READ_ONLY)}) {
    svgml* view = create_svgml(engine.ctx, "/faces/f.svgml", 400, 400, flags, nullptr, nullptr, nullptr, nullptr);
    if (view == nullptr) continue;
    if (read_svgml_buffer_from_mapped_memory(view, bytes.data(), static_cast<uint32_t>(bytes.size())) == 0) {
      Check(view);
    }
    delete_svgml(view);  // before the bytes it may use in place
  }
  return 0;
}
