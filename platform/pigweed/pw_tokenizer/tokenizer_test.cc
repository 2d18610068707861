/*
 * Exercises the tokenizer from log call to readable text. Log calls and tokenize macros leave
 * entries in this program's own ELF section, and OwnDatabase() parses that section so that tests
 * can look up tokens by hash. Argument tests go the other way: Encode() or EncodeInto() packs
 * printf arguments, and the decoder's text is compared with the expected string. Parser tests need
 * no linked entries, as they build section bytes with EntryBytes() or write damaged copies of the
 * running executable to a temporary file.
 */
#include <elf.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/log.h"
#include "pw_tokenizer/base64.h"
#include "pw_tokenizer/detokenize.h"
#include "pw_tokenizer/encode_args.h"
#include "pw_tokenizer/tokenize.h"

namespace pw::tokenizer::log_test {

// Called with an int and an unsigned value below, so one log line is compiled in two
// instantiations. The cast gives %d the int it requires whatever T is.
template <typename T>
void LogFromFunctionTemplate(T value) {
  PW_LOG(PW_LOG_LEVEL_INFO, "TKN", 0, "from a function template %d", static_cast<int>(value));
}

// Add() makes no use of T; the parameter is there so that both log calls, one of them inside a
// lambda, are compiled as part of a class template instantiation.
template <typename T>
struct LoggingRegistry {
  void Add(const char* id) {
    PW_LOG(PW_LOG_LEVEL_INFO, "TKN", 0, "Added endpoint with ID %s.", id);
    auto visit = [](const char* each) { PW_LOG(PW_LOG_LEVEL_INFO, "TKN", 0, "- %s", each); };
    visit(id);
  }
};

// Two instantiations of internal linkage: without -fdata-sections GCC puts
// their entries in plain ".rodata", where no linker script can tell them from
// other data. A function template in an anonymous namespace:
namespace {

template <typename T>
void LogFromInternalTemplate(T value) {
  PW_LOG(PW_LOG_LEVEL_INFO, "TKN", 0, "from an internal template %d", static_cast<int>(value));
}

}  // namespace

// and a member of a local type, the call operator of a generic lambda.
void LogFromLocalType(const char* id) {
  // `const auto*` makes the call operator a template, instantiated for char by the call below.
  // Without that call there would be no instantiation and no entry to find.
  auto log = [](const auto* each) { PW_LOG(PW_LOG_LEVEL_INFO, "TKN", 0, "local type: %s", each); };
  log(id);
}

}  // namespace pw::tokenizer::log_test

namespace pw::tokenizer {
namespace {

// Fixes the hash at compile time: the length plus each character times a rising power of 65599,
// modulo 2^32. For "a" that is 1 + 97 * 65599 = 6363104; the third power term for longer strings
// simply wraps in unsigned arithmetic.
static_assert(Hash("") == 0);
static_assert(Hash("a") == 1u + 97u * 65599u);
static_assert(Hash("ab") == 2u + 97u * 65599u + 98u * 65599u * 65599u);

// Builds a whole message, token first and then the arguments. The buffer starts at 256 bytes and
// is shrunk to the size the encoder returns, so callers can use size() as the message length. The
// variable arguments must match `format`, as for printf.
std::vector<std::byte> Encode(uint32_t token, const char* format, ...) {
  std::vector<std::byte> out(256);
  va_list args;
  va_start(args, format);
  out.resize(EncodeMessage(token, format, args, span<std::byte>(out)));
  va_end(args);
  return out;
}

// Like Encode() but without the token, and with a caller-chosen capacity, so that a test can make
// the arguments run out of room at an exact byte.
std::vector<std::byte> EncodeInto(size_t size, const char* format, ...) {
  std::vector<std::byte> out(size);
  va_list args;
  va_start(args, format);
  out.resize(EncodeArgs(format, args, span<std::byte>(out)));
  va_end(args);
  return out;
}

// "/proc/self/exe" is the running program, so lookups see the entries linked into this very
// binary. The static is initialised once, on first use, and shared by later tests. If parsing
// fails, an empty database is returned and lookups find nothing.
const TokenDatabase& OwnDatabase() {
  static const TokenDatabase database = [] {
    auto section = ReadElfSection("/proc/self/exe", ".pw_tokenizer.entries");
    EXPECT_TRUE(section.ok());
    auto db = TokenDatabase::FromElfSection(span<const std::byte>(*section));
    EXPECT_TRUE(db.ok());
    return db.ok() ? *db : TokenDatabase();
  }();
  return database;
}

TEST(TokenizerTest, TokenizedStringsAreInTheImageDatabase) {
  const uint32_t token = PW_TOKENIZE_STRING("The answer is %d");
  EXPECT_EQ(token, Hash("The answer is %d"));
  // The same token must be found under "my_domain" and be absent from the default domain: a lookup
  // matches the pair of domain and token, not the token alone.
  const uint32_t in_domain = PW_TOKENIZE_STRING_DOMAIN("my_domain", "named thing");
  const auto found = OwnDatabase().Find(token);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], "The answer is %d");
  EXPECT_EQ(OwnDatabase().Find(in_domain, "my_domain").size(), 1u);
  EXPECT_TRUE(OwnDatabase().Find(in_domain).empty());
  // The module-name header entry is there too.
  EXPECT_EQ(OwnDatabase().Find(Hash(""), kLogModuleNamesDomain).size(), 1u);
}

// The module name is passed as a macro so that the test also covers its expansion: the entry has
// to contain TKN, not the macro's name.
#define PW_LOG_MODULE_NAME_FOR_TEST "TKN"
TEST(TokenizerTest, LogCallsRecordTheirPackedFormatAndModule) {
  PW_LOG(PW_LOG_LEVEL_INFO, PW_LOG_MODULE_NAME_FOR_TEST, 0, "value %u", 7u);
  // Rebuilds at run time the string the log macro hashes: message, module and file, each behind
  // its marker. __FILE__ matches because the log call is in this same file.
  const std::string packed = std::string("■msg♦value %u■module♦TKN■file♦") + __FILE__;
  EXPECT_EQ(OwnDatabase().Find(Hash(packed)).size(), 1u);
  // Many log calls in this file name the module TKN, yet the lookup must yield a single string for
  // it.
  EXPECT_EQ(OwnDatabase().Find(Hash("TKN"), kLogModuleNamesDomain).size(), 1u);
}

// Log calls in template instantiations: a function template, the member of a
// class template (as the endpoint registries log) with a lambda in it, a
// function template in an anonymous namespace and the member of a local type.
TEST(TokenizerTest, LogCallsInTemplateInstantiationsAreInTheDatabase) {
  // These calls force the instantiations; what they print is not checked. The int and unsigned
  // versions share one format and therefore one token.
  log_test::LogFromFunctionTemplate(1);
  log_test::LogFromFunctionTemplate(2u);
  log_test::LoggingRegistry<int>().Add("/mcu/location_service");
  log_test::LogFromInternalTemplate(3);
  log_test::LogFromLocalType("/mcu/sensor_service");
  const std::string file = std::string("■module♦TKN■file♦") + __FILE__;
  for (const char* format : {"from a function template %d", "Added endpoint with ID %s.", "- %s",
                             "from an internal template %d", "local type: %s"}) {
    const std::string packed = std::string("■msg♦") + format + file;
    // Two instantiations of one template may each leave an entry.
    EXPECT_FALSE(OwnDatabase().Find(Hash(packed)).empty()) << format;
  }
  // What a reader prints for the registry's line: the text, not token bytes.
  std::vector<std::byte> message =
      Encode(Hash(std::string("■msg♦Added endpoint with ID %s.") + file),
             "Added endpoint with ID %s.", "/mcu/location_service");
  // The arguments are encoded against the bare format but the token is that of the packed string,
  // so decoding fills in %s and leaves the markers and the file name in place.
  const auto text = Detokenizer(OwnDatabase()).Detokenize(span<const std::byte>(message));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "■msg♦Added endpoint with ID /mcu/location_service." + file);
}

TEST(TokenizerTest, ArgumentsDecodeToWhatPrintfPrints) {
  struct Case {
    std::string expected;
    std::vector<std::byte> encoded;
    const char* format;
  };
  // Shared by the cases: each snprintf overwrites it, so `add` copies the text at once. Expected
  // output must stay below 128 characters, since the copy takes the length snprintf reports.
  char buffer[128];
  std::vector<Case> cases;
  const auto add = [&](std::vector<std::byte> encoded, const char* format, int printed) {
    cases.push_back(
        {std::string(buffer, static_cast<size_t>(printed)), std::move(encoded), format});
  };
// Uses the arguments twice, once for the encoder and once for snprintf, so they must have no side
// effects. Both calls finish before the body of `add` runs, whatever order the compiler evaluates
// them in, so `buffer` is already filled when it is copied.
#define CASE(format, ...)                     \
  add(Encode(1, format, __VA_ARGS__), format, \
      std::snprintf(buffer, sizeof(buffer), format, __VA_ARGS__))
  CASE("%d %i", -5, 2147483647);
  CASE("%u %x %X %o", 4294967295u, 0xBEEFu, 0xABCu, 8u);
  CASE("%hhd %hhu %hd %hu", static_cast<signed char>(-1), static_cast<unsigned char>(255),
       static_cast<short>(-32768), static_cast<unsigned short>(65535));
  // The lowest 64-bit value is written as a subtraction because 9223372036854775808 does not fit
  // in a long long literal.
  CASE("%ld %lu %lld %llu", -7L, 7UL, -9223372036854775807LL - 1, 18446744073709551615ULL);
  CASE("%zu %zd %jd %td", size_t{42}, size_t{3}, intmax_t{-1}, ptrdiff_t{-2});
  CASE("%c%c %5d|%-5d|%05d", 'o', 'k', 12, 34, 56);
  // Each * takes an int argument of its own ahead of the value: 6 and 99 give "    99", 2 and 1.5
  // give "1.50". A decoder that skipped them would misread what follows.
  CASE("%*d|%.*f", 6, 99, 2, 1.5);
  CASE("%f %.3e %g", 0.25, 1234.5, -2.0);
  CASE("%s and %10s|%-3s|", "text", "right", "x");
  // %% prints a percent sign and consumes no argument, so "done" must still reach %s.
  CASE("100%% %s", "done");
#undef CASE
  for (const Case& c : cases) {
    // Starts false so that the decoder has to set it; the cut-string test starts from true for the
    // opposite reason.
    bool complete = false;
    // Guards the subspan below, which needs at least the token's bytes to drop.
    ASSERT_GE(c.encoded.size(), kTokenSize) << c.format;
    const std::string text =
        DecodeArguments(c.format, span<const std::byte>(c.encoded).subspan(kTokenSize), &complete);
    EXPECT_EQ(text, c.expected) << c.format;
    EXPECT_TRUE(complete) << c.format;
  }
}

TEST(TokenizerTest, LongAndCutStrings) {
  const std::string long_string(200, 'z');
  auto encoded = EncodeInto(256, "%s", long_string.c_str());
  ASSERT_EQ(encoded.size(), 1 + kMaxStringArgumentLength);
  // The header byte holds the length in its low seven bits and a cut flag in the top bit. 200
  // characters are cut to 127, giving 0xFF, and the decoder marks the cut with "[...]".
  EXPECT_EQ(static_cast<uint8_t>(encoded[0]), 0x80 | 0x7F);
  EXPECT_EQ(DecodeArguments("%s", span<const std::byte>(encoded)), std::string(127, 'z') + "[...]");

  // Room for the header and three characters; the next argument is left out.
  encoded = EncodeInto(4, "%s %d", "abcdef", 5);
  // One header byte plus "abc" fills the four bytes, so the header is 0x83. Nothing remains for
  // the 5, which the decoder reports as missing and incomplete.
  ASSERT_EQ(encoded.size(), 4u);
  EXPECT_EQ(static_cast<uint8_t>(encoded[0]), 0x80 | 3);
  bool complete = true;
  EXPECT_EQ(DecodeArguments("%s %d", span<const std::byte>(encoded), &complete),
            "abc[...] <missing>");
  EXPECT_FALSE(complete);

  // A null string travels as "NULL".
  encoded = EncodeInto(16, "%s", static_cast<const char*>(nullptr));
  EXPECT_EQ(DecodeArguments("%s", span<const std::byte>(encoded)), "NULL");
}

TEST(TokenizerTest, Base64) {
  const char data[] = "foobar";
  const auto bytes = as_bytes(span<const char>(data, 6));
  char text[16];
  // Six bytes become eight characters, and the prefix makes nine. The terminating NUL is not
  // counted but needs room, which is why a nine-character buffer is refused below.
  ASSERT_EQ(PrefixedBase64Encode(bytes, span<char>(text)), 9u);
  EXPECT_STREQ(text, "$Zm9vYmFy");
  ASSERT_EQ(PrefixedBase64Encode(bytes.first(4), span<char>(text)), 9u);
  EXPECT_STREQ(text, "$Zm9vYg==");
  EXPECT_EQ(PrefixedBase64Encode(bytes, span<char>(text, 9)), 0u);  // no room for the NUL

  std::byte decoded[8];
  ASSERT_EQ(PrefixedBase64Decode(span<const char>("$Zm9vYg==", 9), span<std::byte>(decoded)), 4u);
  EXPECT_EQ(std::memcmp(decoded, "foob", 4), 0);
  // In order: no prefix, a group of three characters, a character after padding, a character
  // outside the alphabet, and padding with more text behind it. Each must yield 0 bytes.
  for (const char* bad : {"Zm9v", "$Zm9", "$Zm=v", "$Zm9v!m9v", "$Z==Zm9v"}) {
    EXPECT_EQ(
        PrefixedBase64Decode(span<const char>(bad, std::strlen(bad)), span<std::byte>(decoded)), 0u)
        << bad;
  }
}

// Lays out one database entry: magic, token, domain size and string size as 32-bit words, lowest
// byte first, then both strings. The sizes include the terminating NUL, so token 5 with an empty
// domain and "five %d" takes 16 + 1 + 8 = 25 bytes.
std::vector<std::byte> EntryBytes(uint32_t token, const std::string& domain,
                                  const std::string& string) {
  std::vector<std::byte> out;
  const auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::byte>(v >> (8 * i)));
  };
  u32(kEntryMagic);
  u32(token);
  u32(static_cast<uint32_t>(domain.size() + 1));
  u32(static_cast<uint32_t>(string.size() + 1));
  for (char c : domain + '\0') out.push_back(static_cast<std::byte>(c));
  for (char c : string + '\0') out.push_back(static_cast<std::byte>(c));
  return out;
}

TEST(TokenizerTest, DatabaseParsing) {
  std::vector<std::byte> section = EntryBytes(5, "", "five %d");
  section.insert(section.end(), 3, std::byte{0});  // padding between entries
  const auto second = EntryBytes(5, "", "also five");
  section.insert(section.end(), second.begin(), second.end());
  auto db = TokenDatabase::FromElfSection(span<const std::byte>(section));
  ASSERT_TRUE(db.ok());
  EXPECT_EQ(db->entries().size(), 2u);

  // A collision: the string whose arguments decode completely wins.
  Detokenizer detokenizer(*db);
  // Both strings have token 5. With one argument, "five %d" uses it up while "also five" would
  // leave it over; with none, as in `bare`, %d has nothing to read and "also five" fits.
  const auto message = Encode(5, "%d", 12);
  EXPECT_EQ(detokenizer.Detokenize(span<const std::byte>(message)), "five 12");
  const auto bare = Encode(5, "");
  EXPECT_EQ(detokenizer.Detokenize(span<const std::byte>(bare)), "also five");
  const auto unknown = Encode(6, "");
  EXPECT_FALSE(detokenizer.Detokenize(span<const std::byte>(unknown)).has_value());

  char text[32];
  PrefixedBase64Encode(span<const std::byte>(message), span<char>(text));
  // The "!" is outside the Base64 alphabet, so it ends the encoded message and must survive in the
  // output.
  EXPECT_EQ(detokenizer.DetokenizeText(std::string("reason: ") + text + "!"), "reason: five 12!");

  // Truncated or corrupt sections are refused.
  for (size_t cut : {size_t{3}, size_t{17}, section.size() - 1}) {
    // The cuts fall inside the magic, just after the first entry's empty domain (16 + 1 bytes),
    // and before the last string's NUL.
    EXPECT_EQ(TokenDatabase::FromElfSection(span<const std::byte>(section).first(cut)).status(),
              Status::DataLoss())
        << cut;
  }
  // A non-zero byte, so the broken magic cannot pass for padding between entries.
  section[0] = std::byte{0x11};
  EXPECT_EQ(TokenDatabase::FromElfSection(span<const std::byte>(section)).status(),
            Status::DataLoss());
}

struct DamagedElf {
  const char* what;
  std::vector<char> bytes;
  Status expected;
};

// Damaged copies of `image` whose headers are of this build's ELF class.
template <typename Ehdr, typename Shdr>
void AddDamagedHeaders(const std::vector<char>& image, std::vector<DamagedElf>& cases) {
  // Keeps the header copy below within the image. A failed ASSERT returns from this helper alone,
  // not from the calling test.
  ASSERT_GT(image.size(), sizeof(Ehdr));
  Ehdr header;
  std::memcpy(&header, image.data(), sizeof(header));
  cases.push_back(
      {"cut before the section headers",
       std::vector<char>(image.begin(), image.begin() + static_cast<long>(header.e_shoff)),
       Status::DataLoss()});
  using Offset = decltype(header.e_shoff);
  std::vector<char> far = image;
  Ehdr moved = header;
  // Near the top of the offset's range, so that a bounds check which adds sizes would wrap: in a
  // 64-bit file, 2^64 - 9 plus a 64-byte section header comes to 55, which looks in range.
  moved.e_shoff = static_cast<Offset>(~Offset{0} - 8);
  std::memcpy(far.data(), &moved, sizeof(moved));
  cases.push_back({"section headers past the end", far, Status::DataLoss()});
  using Size = decltype(Shdr{}.sh_size);
  std::vector<char> names = image;
  Shdr table;
  // Position of the section header that describes the section-name table. The sum is done in 64
  // bits so that it cannot wrap in a 32-bit build.
  const uint64_t names_at = uint64_t{header.e_shoff} + uint64_t{header.e_shstrndx} * sizeof(Shdr);
  std::memcpy(&table, image.data() + names_at, sizeof(table));
  table.sh_size = static_cast<Size>(~Size{0} / 2);
  std::memcpy(names.data() + names_at, &table, sizeof(table));
  cases.push_back({"a name table larger than the file", names, Status::DataLoss()});
}

// The section is read from its place in the file; a file cut short or a
// header pointing past the end is refused without reading past it.
TEST(TokenizerTest, ElfSectionsOfDamagedFilesAreRefused) {
  auto whole = ReadElfSection("/proc/self/exe", ".pw_tokenizer.entries");
  ASSERT_TRUE(whole.ok());
  EXPECT_FALSE(whole->empty());
  EXPECT_EQ(ReadElfSection("/proc/self/exe", ".no_such_section").status(), Status::NotFound());
  EXPECT_EQ(ReadElfSection("/nonexistent/image", ".text").status(), Status::NotFound());

  std::ifstream self("/proc/self/exe", std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::vector<char> image((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
  ASSERT_GT(image.size(), size_t{EI_NIDENT});
  const std::string path = ::testing::TempDir() + "damaged_elf";
  // The stream closes when the lambda returns, so the bytes are on file before ReadElfSection
  // opens it. Truncation removes the tail of a longer previous case.
  const auto write = [&](const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  std::vector<DamagedElf> cases;
  cases.push_back({"not an ELF file", std::vector<char>(64, 'x'), Status::InvalidArgument()});
  // The magic is intact here but the rest of the header is absent, hence data loss and not an
  // invalid argument.
  cases.push_back({"only the identification",
                   std::vector<char>(image.begin(), image.begin() + EI_NIDENT),
                   Status::DataLoss()});
  // The 64-bit and the 32-bit (-m32) builds read their own class of file.
  if (image[EI_CLASS] == ELFCLASS64) {
    AddDamagedHeaders<Elf64_Ehdr, Elf64_Shdr>(image, cases);
  } else {
    ASSERT_EQ(image[EI_CLASS], ELFCLASS32);
    AddDamagedHeaders<Elf32_Ehdr, Elf32_Shdr>(image, cases);
  }
  for (const DamagedElf& c : cases) {
    write(c.bytes);
    EXPECT_EQ(ReadElfSection(path, ".pw_tokenizer.entries").status(), c.expected) << c.what;
  }
  // The undamaged image goes through the same path last, which shows that the refusals came from
  // the damage and not from reading a copy.
  write(image);
  auto copy = ReadElfSection(path, ".pw_tokenizer.entries");
  ASSERT_TRUE(copy.ok());
  EXPECT_EQ(*copy, *whole);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace pw::tokenizer
