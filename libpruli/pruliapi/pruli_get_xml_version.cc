// pruliGetXmlVersion: the version of the markup format.
#include "pruliapi/frame.h"
#include "svgml/svgml.h"

// Reports the major and minor version as a pair, so both pointers are required.
extern "C" void pruli_get_xml_version_function(void) {}

extern "C" {

int pruliGetXmlVersion(svgml* view, int32_t* out_major, int32_t* out_minor) {
  static constexpr char kFunction[] = "pruliGetXmlVersion";
  pruliapi::EnterIfView(view, kFunction);
  if (out_major == nullptr || out_minor == nullptr) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kValueNull, nullptr);
  }
  // The locals take the result first; when the lookup fails, the caller's variables keep what they
  // held.
  int major = 0, minor = 0;
  const int result = get_xml_version(&major, &minor);
  if (result != 0) return PRULI_API_FAIL(result, "Failed to get the markup version", nullptr);
  *out_major = major;
  *out_minor = minor;
  return 0;
}

}  // extern "C"
