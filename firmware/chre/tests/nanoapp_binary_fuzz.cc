// Fuzzes what a host-sent nanoapp binary hands the board's nanoapp record:
// the reserved size and flags, the fragments, and the version text.
//
// Input: u16 binary size, u8 flags, then fragments (u8 length, bytes) up to a
// 0xFF length byte, then the version text. Fragments stop once the binary is
// complete: the record then leaves the loader and takes no more (copying
// into a loaded record is a fatal check). A complete binary is opened, which
// refuses it, as no binary can be authenticated.
// Seeds: chre_nanoapp_binary_fuzz_seeds (fuzz_corpus/nanoapp_binary).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "chre/core/nanoapp.h"
#include "chre/platform/nanoapp_info.h"
#include "pw_log/host_sink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto quiet = pw::log_host::SetSink([](const pw::log_host::Entry&) {});
  (void)quiet;
  if (size < 3) return 0;
  const size_t binary_size = static_cast<size_t>(data[0]) | (static_cast<size_t>(data[1]) << 8);
  const uint8_t flags = data[2];
  size_t offset = 3;

  {
    chre::Nanoapp nanoapp;
    size_t loaded = 0;
    if (nanoapp.reserveBuffer(0x1234, 1, flags, binary_size, 0x010C0000)) {
      while (offset < size && data[offset] != 0xFF && !nanoapp.isLoaded()) {
        const size_t length = data[offset++];
        const size_t available = size - offset < length ? size - offset : length;
        const bool fits = loaded + available <= binary_size;
        if (nanoapp.copyNanoappFragment(data + offset, available) != fits) __builtin_trap();
        if (fits) loaded += available;
        offset += available;
      }
      if (nanoapp.isLoaded() != (loaded == binary_size)) __builtin_trap();
      if (nanoapp.isLoaded() && nanoapp.start()) __builtin_trap();
    }
  }
  if (offset < size) ++offset;

  // The version text of an info record.
  const std::string text(reinterpret_cast<const char*>(data + offset), size - offset);
  chre::chreNslNanoappInfo info{};
  info.magic = chre::kChreNslNanoappInfoMagic;
  info.structMinorVersion = 4;
  info.targetApiVersion = 0x010C0000;
  info.name = "fuzz";
  info.appVersionString = text.c_str();
  chre::Nanoapp nanoapp;
  nanoapp.loadStatic(&info);
  uint32_t length = 0;
  const char* version = nanoapp.getAppVersionString(&length);
  const char* at = std::strchr(text.c_str(), '@');
  if (at != nullptr && at[1] != '\0') {
    if (version != at + 1 || length != std::strlen(at + 1)) __builtin_trap();
  } else if (std::strcmp(version, "<undefined>") != 0 || length != 12) {
    __builtin_trap();
  }
  return 0;
}
