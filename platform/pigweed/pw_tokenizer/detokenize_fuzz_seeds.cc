// Seeds of pw_detokenize_fuzz: token database sections of entries made by
// the tokenizer's entry writer, and messages encoded by the argument
// encoder, as binary or as prefixed Base64 in a line of text.
//   pw_detokenize_fuzz_seeds platform/pigweed/pw_tokenizer/corpus
#include <cstdarg>
#include <string>

#include "fuzz_testing/seed_writer.h"
#include "pw_tokenizer/base64.h"
#include "pw_tokenizer/encode_args.h"
#include "pw_tokenizer/tokenize.h"

namespace {

using pw::tokenizer::internal::MakeEntry;
using vek::fuzz::Seed;

constexpr auto kGreeting = MakeEntry("", "Hello %s, %d times");
constexpr auto kMeasure = MakeEntry("", "%f degrees, code %c %x %lld");
constexpr auto kWidth = MakeEntry("", "[%*.*s] %u%%");
constexpr auto kModule = MakeEntry(pw::tokenizer::kLogModuleNamesDomain, "SENSORS");
// A second string for kGreeting's token: a collision the detokenizer resolves.
constexpr auto kCollision = [] {
  // Only the token is overwritten, so the entry keeps its own string and sizes and stays well
  // formed.
  auto entry = MakeEntry("", "Collision %d");
  entry.token = kGreeting.token;
  return entry;
}();

// Copies the object's bytes as they lie in memory, which works because Entry is packed: kModule
// takes 16 + 20 + 8 = 44 bytes, both NULs included. The integers come out in host byte order, so
// the section is little-endian only on a little-endian host.
template <typename Entry>
void AppendEntry(Seed& section, const Entry& entry) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&entry);
  section.insert(section.end(), bytes, bytes + sizeof(entry));
}

// The variadic arguments must match `format` in type and order, since the encoder reads them by
// the format alone. `n` counts the bytes really encoded, so the unused rest of the buffer never
// reaches the seed.
Seed Message(uint32_t token, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::byte buffer[256];
  const size_t n = pw::tokenizer::EncodeMessage(token, format, args, buffer);
  va_end(args);
  Seed out;
  vek::fuzz::Append(out, pw::span<const std::byte>(buffer, n));
  return out;
}

std::string Base64(const Seed& message) {
  // The encoder also writes a NUL, so the buffer needs one character more than the text; the
  // resize then drops it. The 11-byte greeting message gives 1 + 16 = 17 characters from a buffer
  // of 18.
  std::string text(pw::tokenizer::PrefixedBase64EncodedSize(message.size()) + 1,
                   '\0');  // and a NUL
  text.resize(pw::tokenizer::PrefixedBase64Encode(
      pw::as_bytes(pw::span<const uint8_t>(message.data(), message.size())),
      pw::span<char>(text.data(), text.size())));
  return text;
}

Seed Input(const Seed& section, const Seed& message) {
  // The fuzz target splits its input by this little-endian size. Two bytes hold it, so a section
  // must stay below 65536 bytes.
  Seed seed = {static_cast<uint8_t>(section.size()), static_cast<uint8_t>(section.size() >> 8)};
  seed.insert(seed.end(), section.begin(), section.end());
  seed.insert(seed.end(), message.begin(), message.end());
  return seed;
}

Seed Text(const std::string& text) { return Seed(text.begin(), text.end()); }

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  Seed section;
  AppendEntry(section, kGreeting);
  AppendEntry(section, kMeasure);
  AppendEntry(section, kWidth);
  AppendEntry(section, kModule);
  Seed colliding = section;
  AppendEntry(colliding, kCollision);

  const Seed greeting = Message(kGreeting.token, kGreeting.string, "watch", 3);
  const Seed measure =
      Message(kMeasure.token, kMeasure.string, 21.5, 'k', 0xBEEFu, -1234567890123LL);
  // Width 6 and precision 2 are encoded as integers ahead of the string, which is itself stored
  // whole, not cut to two characters.
  const Seed width = Message(kWidth.token, kWidth.string, 6, 2, "abcdef", 99u);
  writer.Add("greeting", Input(section, greeting));
  writer.Add("measure", Input(section, measure));
  writer.Add("width_and_precision", Input(section, width));
  // Six bytes are the token and half of the 4-byte float, so even the first argument is
  // incomplete.
  writer.Add("missing_arguments", Input(section, Seed(measure.begin(), measure.begin() + 6)));
  // The 5 is encoded as the single byte 0x0A. Read with the greeting's format, that is a string
  // header announcing 10 bytes that do not follow, so the greeting cannot decode completely.
  writer.Add("collision", Input(colliding, Message(kGreeting.token, "Collision %d", 5)));
  writer.Add("unknown_token", Input(section, Message(0x12345678, "%d", 1)));
  writer.Add("base64_text",
             Input(section, Text("boot: " + Base64(greeting) + " then " + Base64(measure) + "$")));
  writer.Add("no_database", Input({}, Text(Base64(width))));
  return writer.Finish();
}
