// Token databases and tokenized messages come from outside (an image file, the
// MCU's log link): parsing and detokenizing must hold for any bytes.
//
// Input: u16 size (little-endian), that many bytes of a token database
// section, then a message, taken both as a binary message and as text with
// prefixed-Base64 messages in it. Seeds: pw_detokenize_fuzz_seeds
// (pw_tokenizer/corpus).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pw_tokenizer/base64.h"
#include "pw_tokenizer/detokenize.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pw::tokenizer;
  if (size < 2) return 0;
  const auto bytes =
      pw::span<const std::byte>(reinterpret_cast<const std::byte*>(data), size).subspan(2);
  const size_t announced = static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8;
  const size_t split = announced < bytes.size() ? announced : bytes.size();
  const auto section = bytes.first(split);
  const auto message = bytes.subspan(split);
  const std::string_view text(reinterpret_cast<const char*>(message.data()), message.size());

  auto database = TokenDatabase::FromElfSection(section);
  TokenDatabase fallback;
  Detokenizer detokenizer(database.ok() ? *database : fallback);
  (void)detokenizer.Detokenize(message);
  (void)detokenizer.DetokenizeText(text);
  (void)DecodeArguments("%s %d %f %c %*.*x %lld %p %%", message);
  std::byte out[64];
  (void)PrefixedBase64Decode(pw::span<const char>(text.data(), text.size()),
                             pw::span<std::byte>(out));
  return 0;
}
