// Token databases and tokenized messages come from outside (an image file, the
// MCU's log link): parsing and detokenizing must hold for any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pw_tokenizer/base64.h"
#include "pw_tokenizer/detokenize.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pw::tokenizer;
  const auto bytes = pw::span<const std::byte>(reinterpret_cast<const std::byte*>(data), size);
  const size_t split = size > 0 ? data[0] % (size + 1) : 0;
  auto database = TokenDatabase::FromElfSection(bytes.first(split));
  TokenDatabase fallback;
  DatabaseEntry entry{0, "", "%s %d %f %c %*.*x %lld %p %%"};
  if (size >= 5) entry.token = static_cast<uint32_t>(data[1]) | static_cast<uint32_t>(data[2]) << 8 |
                               static_cast<uint32_t>(data[3]) << 16 |
                               static_cast<uint32_t>(data[4]) << 24;
  Detokenizer detokenizer(database.ok() ? *database : fallback);
  (void)detokenizer.Detokenize(bytes.subspan(split));
  (void)DecodeArguments(entry.string, bytes.subspan(split));
  (void)DecodeArguments(std::string_view(reinterpret_cast<const char*>(data), split),
                        bytes.subspan(split));
  (void)detokenizer.DetokenizeText(
      std::string_view(reinterpret_cast<const char*>(data), size));
  std::byte out[64];
  (void)PrefixedBase64Decode(pw::span<const char>(reinterpret_cast<const char*>(data), size),
                             pw::span<std::byte>(out));
  return 0;
}
