// The HDR Vivid metadata module's double.
#include <cstdint>

// Reports a fixed revision and refuses each parse and tone-mapping call with -95, leaving their
// arguments untouched. The revision query writes through all four pointers unchecked, so callers
// must pass real ones.
#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

MODULE_EXPORT int get_revision_hdrvivid(float* branch, uint32_t* minor, uint32_t* patch,
                                        uint32_t* struct_size) {
  *branch = 256.0f;
  *minor = 1;
  *patch = 0;
  *struct_size = 1676;
  return 0;
}
MODULE_EXPORT int parse_and_derive_hdrvivid(const void*, const void*, void*) { return -95; }
MODULE_EXPORT int parse_and_derive_hdrvivid_hlg(const void*, const void*, void*) { return -95; }
MODULE_EXPORT int tone_mapping_core_HDRVivid(const void*, const void*, float**, void*, void*) {
  return -95;
}
MODULE_EXPORT int tone_mapping_core_HDRVivid_hlg(const void*, const void*, float**, void*) {
  return -95;
}
