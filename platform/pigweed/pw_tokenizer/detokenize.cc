/*
 * Turns tokenized messages back into text, using a database of format strings read from an ELF
 * section or a binary table. A message is a token followed by arguments that carry no type
 * information, so DecodeArguments walks the format string and lets each conversion say what to
 * read next. Several strings can share a token; Detokenize prefers the first one that uses up the
 * arguments exactly. DetokenizeText finds Base64 messages inside ordinary text and leaves in place
 * what it cannot decode. The parsers check sizes before they read, and report damaged input as a
 * status.
 */
#include "pw_tokenizer/detokenize.h"

#include <elf.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "format.h"
#include "pw_tokenizer/base64.h"
#include "pw_tokenizer/encode_args.h"
#include "pw_tokenizer/tokenize.h"

namespace pw::tokenizer {
namespace {

using internal::ArgKind;
using internal::Conversion;
using internal::Length;

// Builds the value byte by byte, lowest first, so alignment and the host's byte order do not
// matter: 78 56 34 12 gives 0x12345678. The caller must have checked that four bytes are there.
uint32_t ReadU32(span<const std::byte> bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
  return value;
}

// Reads arguments off the encoded bytes.
class ArgReader {
 public:
  explicit ArgReader(span<const std::byte> input) : input_(input) {}

  bool Int(int64_t* value) {
    // A count of 0 means that no number could be decoded; at_ then stays where it was.
    const size_t n = DecodeZigZagVarint(input_.subspan(at_), value);
    at_ += n;
    return n > 0;
  }

  bool Float(float* value) {
    if (input_.size() - at_ < 4) return false;
    const uint32_t bits = ReadU32(input_, at_);
    std::memcpy(value, &bits, sizeof(bits));
    at_ += 4;
    return true;
  }

  // A string is one header byte, with the length in its low 7 bits and a flag for text cut by the
  // encoder, then the characters without a terminator. Header 0x03 and "abc" take 4 bytes. The
  // first check also keeps the subtraction below from wrapping.
  bool String(std::string* value, bool* cut) {
    if (at_ == input_.size()) return false;
    const uint8_t header = static_cast<uint8_t>(input_[at_]);
    const size_t length = header & 0x7F;
    if (input_.size() - at_ - 1 < length) return false;
    value->assign(reinterpret_cast<const char*>(input_.data() + at_ + 1), length);
    *cut = (header & kStringTruncatedFlag) != 0;
    at_ += 1 + length;
    return true;
  }

  bool done() const { return at_ == input_.size(); }

 private:
  span<const std::byte> input_;
  size_t at_ = 0;
};

// The spec must already match the argument's type, as snprintf cannot check it.
template <typename... Args>
void AppendFormatted(std::string& out, const std::string& spec, Args... args) {
  char buffer[512];
  const int n = std::snprintf(buffer, sizeof(buffer), spec.c_str(), args...);
  // snprintf returns the length the full text would have, which may exceed the buffer; then the
  // 511 characters that were stored are appended. A negative result adds nothing.
  if (n > 0) out.append(buffer, static_cast<size_t>(n) < sizeof(buffer) ? n : sizeof(buffer) - 1);
}

// The conversion's text with '*' replaced by the decoded numbers and the
// length modifier replaced by the one the decoded value is printed with.
std::string RebuildSpec(const Conversion& c, const char* length) {
  std::string spec(c.start, c.size);
  // Drop the original length modifier (between the precision and the type).
  size_t end = spec.size() - 1;
  // Walks back from the type letter over the modifier. For "%-8ld" and "ll", begin stops after the
  // 8, the single l is erased and the result is "%-8lld".
  size_t begin = end;
  while (begin > 1 && std::strchr("hljztL", spec[begin - 1]) != nullptr) --begin;
  spec.erase(begin, end - begin);
  spec.insert(begin, length);
  return spec;
}

void ReplaceStars(std::string& spec, int64_t width, int64_t precision, bool width_star,
                  bool precision_star) {
  // The limit bounds the padding and digits that a damaged or mismatched message can ask for.
  const auto clamp = [](int64_t v) {
    return v < -internal::kMaxStarValue  ? -internal::kMaxStarValue
           : v > internal::kMaxStarValue ? internal::kMaxStarValue
                                         : v;
  };
  width = clamp(width);
  precision = clamp(precision);
  // The width must go first: its star comes before the precision's, and find returns the first one
  // left. With 8 and 2, "%*.*f" becomes "%8.*f" and then "%8.2f". A negative width turns into the
  // '-' flag, as in printf.
  if (width_star) {
    const size_t at = spec.find('*');
    spec.replace(at, 1, std::to_string(width));
  }
  if (precision_star) {
    const size_t at = spec.find('*');
    spec.replace(at, 1, std::to_string(precision));
  }
}

}  // namespace

// Each entry is a header of magic, token, domain size and string size, followed by the two texts.
// Both sizes include the terminator. One bad entry fails the whole section, since the start of the
// next is known only from these sizes.
Result<TokenDatabase> TokenDatabase::FromElfSection(span<const std::byte> section) {
  TokenDatabase database;
  size_t at = 0;
  while (at < section.size()) {
    // Skips zero padding between entries. This relies on the first stored byte of kEntryMagic not
    // being zero.
    if (section[at] == std::byte{0}) {
      ++at;
      continue;
    }
    if (section.size() - at < kEntryHeaderSize || ReadU32(section, at) != kEntryMagic) {
      return Status::DataLoss();
    }
    const uint32_t token = ReadU32(section, at + 4);
    const uint32_t domain_size = ReadU32(section, at + 8);
    const uint32_t string_size = ReadU32(section, at + 12);
    const size_t body = at + kEntryHeaderSize;
    // Each subtraction is covered by the check before it, so none can wrap. Zero sizes are refused
    // because the terminator checks below index size - 1.
    if (domain_size == 0 || string_size == 0 || section.size() - body < domain_size ||
        section.size() - body - domain_size < string_size) {
      return Status::DataLoss();
    }
    const char* domain = reinterpret_cast<const char*>(section.data() + body);
    const char* string = domain + domain_size;
    if (domain[domain_size - 1] != '\0' || string[string_size - 1] != '\0') {
      return Status::DataLoss();
    }
    database.entries_.push_back(
        {token, std::string(domain, domain_size - 1), std::string(string, string_size - 1)});
    at = body + domain_size + string_size;
  }
  return database;
}

// The table is a 16-byte header with the count at offset 8, then 8-byte entries that begin with
// the token, then the strings in the same order, each ended by a null. With 2 entries the strings
// start at 16 + 2 * 8 = 32.
Result<TokenDatabase> TokenDatabase::FromBinary(span<const std::byte> database) {
  static constexpr char kMagic[8] = {'T', 'O', 'K', 'E', 'N', 'S', '\0', '\0'};
  static constexpr size_t kHeaderSize = 16;
  static constexpr size_t kEntrySize = 8;
  if (database.size() < kHeaderSize || std::memcmp(database.data(), kMagic, sizeof(kMagic)) != 0) {
    return Status::DataLoss();
  }
  // 64 bits hold the product for any 32-bit count; the check that follows also bounds the reserve.
  const uint64_t count = ReadU32(database, 8);
  const uint64_t strings_start = kHeaderSize + count * kEntrySize;
  if (strings_start > database.size()) return Status::DataLoss();
  TokenDatabase result;
  result.entries_.reserve(static_cast<size_t>(count));
  size_t at = static_cast<size_t>(strings_start);
  for (size_t i = 0; i < count; ++i) {
    const char* begin = reinterpret_cast<const char*>(database.data() + at);
    // The search stops at the end of the data, so an unterminated or absent string is an error
    // rather than a read past the end.
    const void* end = std::memchr(begin, '\0', database.size() - at);
    if (end == nullptr) return Status::DataLoss();
    const size_t length = static_cast<size_t>(static_cast<const char*>(end) - begin);
    result.entries_.push_back({ReadU32(database, kHeaderSize + i * kEntrySize), std::string(),
                               std::string(begin, length)});
    at += length + 1;
  }
  return result;
}

// Scans all entries and returns distinct strings in database order. The views point into entries_,
// so they are valid only while the database lives and is not changed.
std::vector<std::string_view> TokenDatabase::Find(uint32_t token, std::string_view domain) const {
  std::vector<std::string_view> found;
  for (const DatabaseEntry& entry : entries_) {
    if (entry.token != token || entry.domain != domain) continue;
    bool seen = false;
    for (std::string_view s : found) seen = seen || s == entry.string;
    if (!seen) found.push_back(entry.string);
  }
  return found;
}

std::string DecodeArguments(std::string_view format_view, span<const std::byte> arguments,
                            bool* complete) {
  // NextConversion works on a C string, and a string_view need not be terminated.
  const std::string format(format_view);
  ArgReader reader(arguments);
  std::string out;
  bool all = true;
  const char* p = format.c_str();
  Conversion c;
  while (internal::NextConversion(p, &c)) {
    out.append(p, static_cast<size_t>(c.start - p));
    p = c.start + c.size;
    // An unknown conversion is shown as written and reads no argument, since its size is unknown.
    if (c.kind == ArgKind::kInvalid) {
      out.append(c.start, c.size);
      all = false;
      continue;
    }
    if (c.kind == ArgKind::kNone) {
      if (c.type == '%') out.push_back('%');
      continue;
    }
    int64_t width = 0;
    int64_t precision = 0;
    // Star values precede the argument itself, width first. A failed read stops the ones after it.
    bool ok =
        (!c.width_star || reader.Int(&width)) && (!c.precision_star || reader.Int(&precision));
    std::string spec;
    int64_t integer = 0;
    float real = 0;
    std::string text;
    bool cut = false;
    switch (c.kind) {
      case ArgKind::kSigned:
      case ArgKind::kChar:
        ok = ok && reader.Int(&integer);
        if (!ok) break;
        // Integers arrive as int64_t, so they are printed with "ll" whatever the original
        // modifier; a character is passed as int and takes none.
        spec = RebuildSpec(c, c.kind == ArgKind::kChar ? "" : "ll");
        ReplaceStars(spec, width, precision, c.width_star, c.precision_star);
        if (c.kind == ArgKind::kChar) {
          AppendFormatted(out, spec, static_cast<int>(integer));
        } else {
          AppendFormatted(out, spec, static_cast<long long>(integer));
        }
        break;
      case ArgKind::kUnsigned: {
        ok = ok && reader.Int(&integer);
        if (!ok) break;
        uint64_t value = static_cast<uint64_t>(integer);
        // The number was decoded as signed, so it is cut to its declared width. For %u, -1 becomes
        // 4294967295; without the cut it would print as 18446744073709551615.
        switch (c.length) {
          case Length::kHH:
            value = static_cast<uint8_t>(value);
            break;
          case Length::kH:
            value = static_cast<uint16_t>(value);
            break;
          case Length::kNone:
            value = static_cast<uint32_t>(value);
            break;
          default:
            break;
        }
        spec = RebuildSpec(c, "ll");
        ReplaceStars(spec, width, precision, c.width_star, c.precision_star);
        AppendFormatted(out, spec, static_cast<unsigned long long>(value));
        break;
      }
      case ArgKind::kPointer:
        ok = ok && reader.Int(&integer);
        if (!ok) break;
        spec = RebuildSpec(c, "ll");
        // "%p" has become "%llp" and now turns into "%llx", then "%#llx", so the output does not
        // depend on the host's own %p. A null pointer prints as 0, because '#' adds no prefix to
        // zero.
        spec.back() = 'x';
        spec.insert(1, "#");
        ReplaceStars(spec, width, precision, c.width_star, c.precision_star);
        AppendFormatted(out, spec, static_cast<unsigned long long>(integer));
        break;
      case ArgKind::kFloat:
        ok = ok && reader.Float(&real);
        if (!ok) break;
        spec = RebuildSpec(c, "");
        ReplaceStars(spec, width, precision, c.width_star, c.precision_star);
        // Only single precision was sent: 0.1 under "%.10f" prints 0.1000000015.
        AppendFormatted(out, spec, static_cast<double>(real));
        break;
      case ArgKind::kString:
        ok = ok && reader.String(&text, &cut);
        if (!ok) break;
        spec = RebuildSpec(c, "");
        ReplaceStars(spec, width, precision, c.width_star, c.precision_star);
        AppendFormatted(out, spec, text.c_str());
        if (cut) out.append("[...]");
        break;
      default:
        break;
    }
    // Decoding goes on after a missing argument, so the rest of the text is still shown, but the
    // result no longer counts as complete.
    if (!ok) {
      out.append("<missing>");
      all = false;
    }
  }
  out.append(p);
  // Bytes left over suggest the wrong format string, so they make the result incomplete too.
  if (complete != nullptr) *complete = all && reader.done();
  return out;
}

Result<Detokenizer> Detokenizer::FromElfSection(span<const std::byte> section) {
  Result<TokenDatabase> database = TokenDatabase::FromElfSection(section);
  if (!database.ok()) return database.status();
  return Detokenizer(std::move(*database));
}

Result<Detokenizer> Detokenizer::FromBinary(span<const std::byte> database) {
  Result<TokenDatabase> parsed = TokenDatabase::FromBinary(database);
  if (!parsed.ok()) return parsed.status();
  return Detokenizer(std::move(*parsed));
}

Result<Detokenizer> Detokenizer::FromElfFile(const std::string& path) {
  Result<std::vector<std::byte>> section = ReadElfSection(path, ".pw_tokenizer.entries");
  if (!section.ok()) return section.status();
  // The database copies its strings, so the section's bytes may go away on return.
  return FromElfSection(span<const std::byte>(*section));
}

// Returns nothing for a message shorter than a token or for an unknown token. If no candidate fits
// exactly, the first one's partial text is returned, with its "<missing>" marks.
std::optional<std::string> Detokenizer::Detokenize(span<const std::byte> message) const {
  if (message.size() < kTokenSize) return std::nullopt;
  const uint32_t token = ReadU32(message, 0);
  const std::vector<std::string_view> candidates = database_.Find(token);
  std::optional<std::string> first;
  for (std::string_view format : candidates) {
    bool complete = false;
    std::string text = DecodeArguments(format, message.subspan(kTokenSize), &complete);
    if (complete) return text;
    if (!first.has_value()) first = std::move(text);
  }
  return first;
}

std::string Detokenizer::DetokenizeText(std::string_view text) const {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = text.find(kBase64Prefix, at);
    if (start == std::string_view::npos) break;
    out.append(text.substr(at, start - at));
    size_t end = start + 1;
    // Takes the longest run of Base64 characters. Letters that directly follow a message join the
    // run and can make it undecodable; it is then copied unchanged.
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) ||
                                 text[end] == '+' || text[end] == '/' || text[end] == '=')) {
      ++end;
    }
    const std::string_view candidate = text.substr(start, end - start);
    // Four characters decode to at most three bytes, so a buffer of the candidate's length is
    // large enough.
    std::vector<std::byte> binary(candidate.size());
    const size_t n = PrefixedBase64Decode(span<const char>(candidate.data(), candidate.size()),
                                          span<std::byte>(binary));
    std::optional<std::string> decoded;
    if (n > 0) decoded = Detokenize(span<const std::byte>(binary.data(), n));
    out.append(decoded.has_value() ? std::string_view(*decoded) : candidate);
    // end is at least one past the prefix, so a lone prefix cannot stall the loop. Decoded text is
    // not searched again.
    at = end;
  }
  out.append(text.substr(at));
  return out;
}

Result<std::vector<std::byte>> ReadElfSection(const std::string& path, std::string_view name) {
  // Only the headers, the section-name table and the wanted section are
  // read: images carry tens of megabytes of debug information, and every
  // process that detokenizes its own log reads its file at start.
  std::ifstream file(path, std::ios::binary);
  if (!file) return Status::NotFound();
  file.seekg(0, std::ios::end);
  const std::streamoff end = file.tellg();
  if (end < 0) return Status::DataLoss();
  const uint64_t file_size = static_cast<uint64_t>(end);
  const auto in_file = [&](uint64_t offset, uint64_t size) {
    // Written as a subtraction because offset + size could wrap with values from a damaged header.
    return offset <= file_size && size <= file_size - offset;
  };
  const auto read_at = [&](uint64_t offset, void* out, uint64_t size) {
    if (!in_file(offset, size)) return false;
    // An earlier short read leaves error flags that would make the seek fail.
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(static_cast<char*>(out), static_cast<std::streamsize>(size));
    return file.gcount() == static_cast<std::streamsize>(size);
  };
  unsigned char ident[EI_NIDENT];
  // The identification bytes are laid out alike in both classes, so they are read first. Later
  // fields are used without byte swapping, hence only little-endian files are accepted.
  if (!read_at(0, ident, sizeof(ident)) || std::memcmp(ident, ELFMAG, SELFMAG) != 0 ||
      ident[EI_DATA] != ELFDATA2LSB) {
    return Status::InvalidArgument();
  }
  struct Section {
    uint32_t name;
    uint64_t offset;
    uint64_t size;
    uint32_t type;
  };
  std::vector<Section> sections;
  uint16_t names_index = 0;
  // The arguments serve to pick the 32-bit or 64-bit struct types; both kinds of section header
  // end up in the common Section form.
  const auto read_sections = [&](auto header, auto section_header) -> Status {
    using Header = decltype(header);
    using SectionHeader = decltype(section_header);
    if (!read_at(0, &header, sizeof(Header))) return Status::DataLoss();
    std::vector<SectionHeader> table(header.e_shnum);
    if (!read_at(header.e_shoff, table.data(), uint64_t{header.e_shnum} * sizeof(SectionHeader))) {
      return Status::DataLoss();
    }
    for (const SectionHeader& s : table) {
      sections.push_back({s.sh_name, s.sh_offset, s.sh_size, s.sh_type});
    }
    names_index = header.e_shstrndx;
    return OkStatus();
  };
  Status read;
  if (ident[EI_CLASS] == ELFCLASS64) {
    read = read_sections(Elf64_Ehdr{}, Elf64_Shdr{});
  } else if (ident[EI_CLASS] == ELFCLASS32) {
    read = read_sections(Elf32_Ehdr{}, Elf32_Shdr{});
  } else {
    return Status::InvalidArgument();
  }
  if (!read.ok()) return read;
  // A file without sections fails here too, as no index is then in range.
  if (names_index >= sections.size()) return Status::DataLoss();
  const Section& names_section = sections[names_index];
  // Checked before the vector is made, so a damaged size cannot cause a huge allocation.
  if (!in_file(names_section.offset, names_section.size)) return Status::DataLoss();
  std::vector<char> names(names_section.size);
  if (!read_at(names_section.offset, names.data(), names_section.size)) return Status::DataLoss();
  for (const Section& s : sections) {
    if (s.name >= names.size()) continue;
    const char* section_name = names.data() + s.name;
    // The name is measured only up to the table's end, in case its terminator is absent.
    const size_t max = names.size() - s.name;
    if (std::string_view(section_name, strnlen(section_name, max)) != name) continue;
    // Such a section takes no space in the file, so its offset and size describe nothing to read;
    // the result is empty but successful.
    if (s.type == SHT_NOBITS) return std::vector<std::byte>();
    if (!in_file(s.offset, s.size)) return Status::DataLoss();
    std::vector<std::byte> contents(s.size);
    if (!read_at(s.offset, contents.data(), s.size)) return Status::DataLoss();
    return contents;
  }
  return Status::NotFound();
}

}  // namespace pw::tokenizer
