// dlopenbuf on arbitrary images, each in a buffer of exactly its length (so
// the sanitizers see any read past it). An image that loads is closed again;
// its code (which cannot run here) is skipped. Seeds: the test nanoapps the
// build makes (chre_nanoapp_loader_fuzz_seeds writes them to a folder).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "chre/loader/loaded_code.h"
#include "chre/loader/nanoapp_loader.h"
#include "pw_log/host_sink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool setUp = [] {
    pw::log_host::SetSink([](const pw::log_host::Entry&) {});
    chre::setSkipUnmappedLoadedCode(true);
    return true;
  }();
  (void)setUp;
  // Bounded: larger images do not fit the executable heap anyway.
  if (size > 256 * 1024) return 0;
  std::vector<uint8_t> image(data, data + size);
  void* handle = chre::dlopenbuf(image.data(), image.size(), false);
  if (handle != nullptr) {
    chre::dlsym(handle, "_chreNslDsoNanoappInfo");
    chre::dlclose(handle);
  }
  return 0;
}
