// The argument words of the date/time and attribute commands: a refused word
// is an error code and a console line, never a fault, and the face stays
// consistent.
#include <android/log_capture.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pruliapi/attr_fuzz_face.h"
#include "shell/shell_commands.h"
#include "shell/shell_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 200) return 0;
  static vek::android_log::ScopedCapture quiet;
  quiet.Clear();
  pruliapi_fuzz::Face face;
  if (face.view == nullptr) abort();
  glueSetTopmostSVGML(face.ctx, face.view);
  // A fixed start, so that a run does not depend on the day.
  glueSetTestTime(face.ctx, 1700000000);
  const bool date_time = (data[0] & 1) == 0;
  std::vector<std::string> words = shell_fuzz::Words(date_time ? "test_date_time" : "attribute_set",
                                                     std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());
  const int result =
      date_time ? shell_test_date_time(face.ctx, argc, argv.data()) : shell_attribute_set(face.ctx, argc, argv.data());
  if (result != 0 && result != kPruliInvalid) abort();
  if (date_time && result == 0 && glueGetTestTime(face.ctx) == 0 && argc > 1) abort();
  svgml_fuzz::CheckTree(face.view, face.view->first_offset, face.view->end_offset);
  glueSetTopmostSVGML(face.ctx, nullptr);
  return 0;
}
