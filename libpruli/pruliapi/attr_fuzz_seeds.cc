// Writes the seed corpus of pruliapi_attr_fuzz: for every standard
// attribute that an element of the fuzz face carries, its index and the
// value the engine's own printer gives for it.
//
//   build/host/libpruli/pruliapi/pruliapi_attr_fuzz_seeds libpruli/pruliapi/fuzz_corpus
#include <android/log_capture.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "pruliapi/attr_fuzz_face.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  vek::android_log::ScopedCapture quiet;
  pruliapi_fuzz::Face face;
  if (face.view == nullptr) return 1;
  std::set<std::string> written;
  for (int index = 0; index < SVGML_ATTR_COUNT; index++) {
    const char* name = get_attr_name(index);
    if (name == nullptr) continue;
    for (const char* id : pruliapi_fuzz::kElements) {
      uint32_t element = pruliGetElementById(face.view, 0, id, "*");
      uint32_t handle = element != 0 ? pruliGetAttribute(face.view, element, name) : 0;
      char printed[200];
      if (handle == 0 ||
          pruliGetAttributeValue(face.view, element, handle, printed, sizeof(printed)) != 0)
        continue;
      std::string seed = std::string(1, static_cast<char>(index)) + printed;
      if (!written.insert(seed).second) continue;
      char file[64];
      std::snprintf(file, sizeof(file), "/attr-%03d-%zu", index, written.size());
      std::ofstream(std::string(argv[1]) + file, std::ios::binary) << seed;
    }
  }
  std::printf("%zu seeds\n", written.size());
  return 0;
}
