// Attribute texts through the public text setter: the first byte picks a
// standard attribute, the rest is its text, set on every element of the
// face that carries the attribute (so each datatype's parser sees it) and
// printed back. A refused text is an error code, never a fault.
#include <android/log_capture.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pruliapi/attr_fuzz_face.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 300) return 0;
  static vek::android_log::ScopedCapture quiet;
  quiet.Clear();
  pruliapi_fuzz::Face face;
  if (face.view == nullptr) abort();
  const char* name = get_attr_name(data[0] % SVGML_ATTR_COUNT);
  if (name == nullptr) return 0;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  for (const char* id : pruliapi_fuzz::kElements) {
    uint32_t element = pruliGetElementById(face.view, 0, id, "*");
    if (element == 0) continue;
    uint32_t handle = pruliGetAttribute(face.view, element, name);
    if (handle == 0) continue;
    pruliSetAttributeValue(face.view, element, handle, text.c_str());
    char printed[256];
    pruliGetAttributeValue(face.view, element, handle, printed, sizeof(printed));
    if (memchr(printed, 0, sizeof(printed)) == nullptr) abort();
  }
  svgml_fuzz::CheckTree(face.view, face.view->first_offset, face.view->end_offset);
  return 0;
}
