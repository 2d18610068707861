#pragma once

// Host side of tokenized strings: the token database read from an image's
// ".pw_tokenizer.entries" section, and the detokenizer that turns binary or
// prefixed-Base64 messages back into text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pw_result/result.h"
#include "pw_span/span.h"

namespace pw::tokenizer {

struct DatabaseEntry {
  uint32_t token;
  std::string domain;
  std::string string;
};

class TokenDatabase {
 public:
  TokenDatabase() = default;

  // Parses the entries of a ".pw_tokenizer.entries" section. Zero bytes
  // between entries (alignment padding) are skipped; anything else that is
  // not a whole entry is DATA_LOSS.
  static Result<TokenDatabase> FromElfSection(span<const std::byte> section);
  // Parses a binary token database: "TOKENS" and two NUL bytes, the entry
  // count N (u32) and 4 reserved bytes, N entries of {token u32, removal
  // date u32}, then the N strings, each NUL-terminated, in entry order
  // (integers little-endian; the entries have the default domain).
  // DATA_LOSS when the header, the entries or the strings do not fit.
  static Result<TokenDatabase> FromBinary(span<const std::byte> database);

  const std::vector<DatabaseEntry>& entries() const { return entries_; }
  // The strings recorded for `token` in `domain` (several on a collision).
  std::vector<std::string_view> Find(uint32_t token,
                                     std::string_view domain = std::string_view()) const;

 private:
  std::vector<DatabaseEntry> entries_;
};

// printf-formats `format` with the encoded arguments (encode_args.h).
// `complete` (optional) is set to whether every argument was present and the
// input was used up; missing arguments print as "<missing>".
std::string DecodeArguments(std::string_view format, span<const std::byte> arguments,
                            bool* complete = nullptr);

class Detokenizer {
 public:
  explicit Detokenizer(TokenDatabase database) : database_(std::move(database)) {}
  static Result<Detokenizer> FromElfSection(span<const std::byte> section);
  // From a binary token database (TokenDatabase::FromBinary).
  static Result<Detokenizer> FromBinary(span<const std::byte> database);
  // From the ".pw_tokenizer.entries" section of the ELF file at `path`.
  static Result<Detokenizer> FromElfFile(const std::string& path);

  // A binary message (token, then arguments) as text; nullopt when the
  // message is shorter than a token or the token is unknown. Of several
  // strings for one token the first whose arguments decode completely wins.
  std::optional<std::string> Detokenize(span<const std::byte> message) const;

  // Replaces every prefixed-Base64 message ('$' and Base64 characters) in
  // `text` that decodes to a known token by its text.
  std::string DetokenizeText(std::string_view text) const;

  const TokenDatabase& database() const { return database_; }

 private:
  TokenDatabase database_;
};

// The bytes of section `name` of the ELF file at `path` (32- or 64-bit,
// little-endian). NOT_FOUND when the file has no such section.
Result<std::vector<std::byte>> ReadElfSection(const std::string& path, std::string_view name);

}  // namespace pw::tokenizer
