// Seeds of mcu_supervisord's fuzz targets, written into the corpus folders
// beside their sources:
//   mcu_supervisord_fuzz_seeds ap/mcu_supervisord
// debug-log buffers (debug_log/corpus), metrics buffers (stats/corpus), ELF
// images (the MCU-built test fixture), binary images, token databases and
// manifests (image/corpus_*), MCU log packets and UART byte streams
// (mcu_log/corpus_*), UART crash lines and crash snapshots (crash/corpus*),
// wired update protocol answers and the VBL's service responses
// (boot/corpus_wired, boot/corpus_rpc),
// saved flag packages (kolvar/corpus), "mcu_rpc" client bytes and UART
// messages for the shell bridge (sockets/corpus_*).
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>

#include "fuzz_testing/seed_writer.h"
#include "vek/shared/data_link/links.h"

using vek::shared::data_link::kRpcPacketBytes;

namespace {

using vek::fuzz::Seed;
using vek::fuzz::SeedWriter;

// Writes the low `bytes` bytes of the value, lowest first, and drops higher bits: Le(seed, 0x0102,
// 2) appends 02 01. `bytes` must not exceed 8, since a shift by 64 is undefined.
void Le(Seed& seed, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) seed.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void Text(Seed& seed, const std::string& text) { vek::fuzz::Append(seed, text); }

// The header takes six bytes, as kRecordHeaderSize in the receiver says: tag in two, payload
// length in four. Tag 10 with "ppg data" gives 0A 00, 08 00 00 00, then the eight characters.
Seed DebugLogRecord(uint16_t tag, const std::string& payload) {
  Seed seed;
  Le(seed, tag, 2);
  Le(seed, payload.size(), 4);
  Text(seed, payload);
  return seed;
}

// A metrics record; `values` already encoded in the order of `types`.
Seed StatsRecord(uint32_t id, const std::string& types, const Seed& values) {
  Seed seed;
  Le(seed, id, 4);
  // The field count takes one byte, so `types` must hold at most 255 letters for the count to be
  // true. Nothing checks `values` against `types`; the caller has to keep them in step.
  seed.push_back(static_cast<uint8_t>(types.size()));
  Text(seed, types);
  seed.insert(seed.end(), values.begin(), values.end());
  return seed;
}

// Protobuf's base-128 form: seven bits a byte, lowest group first, the top bit set while more
// follow. 61000 becomes C8 DC 03. The loop tests at the end so that 0 still yields one byte.
void Varint(Seed& seed, uint64_t value) {
  do {
    uint8_t byte = value & 0x7F;
    value >>= 7;
    seed.push_back(value != 0 ? byte | 0x80 : byte);
  } while (value != 0);
}
// Wire type 2: key, body length, body. Field 1 gives the key 0A; fields from 16 up need a two-byte
// key, 82 01 for 16. As the length stands before the body, nested messages must be built from the
// inside out.
void Delimited(Seed& seed, uint32_t field, const Seed& body) {
  Varint(seed, field << 3 | 2);
  Varint(seed, body.size());
  seed.insert(seed.end(), body.begin(), body.end());
}
Seed Manifest(std::initializer_list<std::pair<uint32_t, bool>> gates) {
  Seed list;
  for (const auto& [hash, enabled] : gates) {
    Seed gate;
    // Wire type 5 means four fixed bytes, so the hash goes through Le and not Varint.
    Varint(gate, 1 << 3 | 5);
    Le(gate, hash, 4);
    Varint(gate, 2 << 3);
    // A disabled gate is written as an explicit 0 instead of being left out.
    Varint(gate, enabled ? 1 : 0);
    Delimited(list, 1, gate);
  }
  Seed manifest;
  // The list is written even when there are no gates, as the two bytes 12 00.
  Delimited(manifest, 2, list);
  return manifest;
}

// Layout: a 16-byte header (8 of magic, the entry count, a zero word), 8 bytes for each entry,
// then the texts. The two entries used below take 16 + 16 + 6 + 9 = 47 bytes.
Seed TokenDatabase(std::initializer_list<std::pair<uint32_t, const char*>> entries) {
  Seed seed;
  // The length 8 is given because a string built from the bare literal would end at its first NUL
  // and lose two header bytes.
  Text(seed, std::string("TOKENS\0\0", 8));
  Le(seed, entries.size(), 4);
  Le(seed, 0, 4);
  for (const auto& entry : entries) {
    Le(seed, entry.first, 4);
    Le(seed, 0, 4);
  }
  // Entries hold no offset to their text, so the texts must follow in entry order, each ended by
  // its own NUL.
  for (const auto& entry : entries) Text(seed, std::string(entry.second) + '\0');
  return seed;
}

// Matches what BinaryImageLoader::Load reads: magic at 0, size at 8, body at 16. The size counts
// the body without the 16 header bytes. `magic` must have at least four characters.
Seed Block(const char* magic, const Seed& body) {
  Seed seed;
  Text(seed, std::string(magic, 4));
  Le(seed, 0, 4);
  Le(seed, body.size(), 4);
  Le(seed, 0, 4);
  seed.insert(seed.end(), body.begin(), body.end());
  return seed;
}

Seed Concat(std::initializer_list<Seed> parts) {
  Seed seed;
  for (const Seed& part : parts) seed.insert(seed.end(), part.begin(), part.end());
  return seed;
}

// A path that cannot be opened gives an empty Seed and no error, because the iterators then meet
// the end at once.
Seed ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Seed(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// SeedWriter::Open takes arguments in main's form, so a two-element argv is made up for each
// folder. The local strings provide the writable char pointers and last only until the return.
bool Open(SeedWriter& writer, const char* program, const std::string& dir) {
  std::string arg0 = program, arg1 = dir;
  char* argv[] = {arg0.data(), arg1.data()};
  return writer.Open(2, argv);
}

// CRC-32 of IEEE 802.3, bit by bit.
uint32_t Crc32(const Seed& bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (uint8_t b : bytes) {
    crc ^= b;
    // 0u - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
    // mixed in only for a 1 bit, without a branch.
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
  }
  return ~crc;
}

// A wired-protocol answer to command `command`: {CRC, type, length, words},
// the last `drop` bytes not sent.
Seed WiredAnswer(uint8_t command, uint16_t type, std::initializer_list<uint32_t> words,
                 size_t drop = 0) {
  Seed message;
  Le(message, type, 2);
  // The length covers the whole frame: 4 bytes of CRC, 2 of type, 2 of length and the words. Three
  // words give 20.
  Le(message, 8 + 4 * words.size(), 2);
  for (uint32_t w : words) Le(message, w, 4);
  // The command index stands before the frame and is counted neither in the length nor in the CRC.
  Seed seed{command};
  Le(seed, Crc32(message), 4);
  // Bytes are dropped after the length and CRC are settled, so a shortened frame still announces
  // its full size. `drop` must not exceed the size of `message`.
  seed.insert(seed.end(), message.begin(), message.end() - static_cast<std::ptrdiff_t>(drop));
  return seed;
}

}  // namespace

// A log entry of the MCU's log stream (fields 1 message, 2 line << 3 | level,
// 4 timestamp, 7 module, 8 file, 6 dropped).
Seed LogEntry(const Seed& message, uint32_t line, uint32_t level, uint64_t timestamp) {
  Seed entry;
  Delimited(entry, 1, message);
  Varint(entry, 2 << 3);
  Varint(entry, line << 3 | level);
  Varint(entry, 4 << 3);
  Varint(entry, timestamp);
  return entry;
}
// Entries repeat as field 1; field 2 then holds the sequence number of the first. It is written
// even for 0, so a packet without it has to be built by hand.
Seed LogPacket(std::initializer_list<Seed> entries, uint32_t first) {
  Seed packet;
  for (const Seed& entry : entries) Delimited(packet, 1, entry);
  Varint(packet, 2 << 3);
  Varint(packet, first);
  return packet;
}
Seed Bytes(const std::string& text) { return Seed(text.begin(), text.end()); }
std::string Base64(const Seed& binary) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < binary.size(); i += 3) {
    uint32_t group = static_cast<uint32_t>(binary[i]) << 16;
    if (i + 1 < binary.size()) group |= static_cast<uint32_t>(binary[i + 1]) << 8;
    if (i + 2 < binary.size()) group |= binary[i + 2];
    for (size_t k = 0; k < 4; ++k) {
      // A short last group is padded: one byte left gives two letters and "==", two bytes give
      // three letters and "=". The single byte 01 becomes "AQ==".
      out += i + k <= binary.size() ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
  }
  return out;
}
// One UART message: start byte 02, the JSON text, CR LF, end byte 03.
std::string UartFrame(const std::string& json) { return "\x02" + json + "\r\n\x03"; }

namespace {

// A plain-text log entry, in the packets, UART streams and snapshots.
Seed PlainLogEntry() { return LogEntry(Bytes("plain text"), 12, 2, 61000); }

// Each writer below fills its corpus folders under `base`, adding what
// Finish reports to `status`; false when a folder cannot be opened.
// Debug-log buffers: tagged records.
bool WriteDebugLogSeeds(const char* program, const std::string& base, int& status) {
  SeedWriter debug_log;
  if (!Open(debug_log, program, base + "/debug_log/corpus")) return false;
  debug_log.Add("one_record", DebugLogRecord(10, "ppg data"));
  // The complete sequence: snapshot bytes under tag 7, then status 0 under tag 8. The status is
  // built with a count because a "\0" literal would turn into an empty payload.
  debug_log.Add("snapshot", Concat({DebugLogRecord(7, "\x01\x02\x03"),
                                    DebugLogRecord(8, std::string(1, '\0'))}));
  // Tags 13 and 14 carry no payload, so their records are six-byte headers alone. The closing tag
  // 8 has a nonzero status and no tag 7 before it.
  debug_log.Add("mixed_tags", Concat({DebugLogRecord(1, "a"), DebugLogRecord(13, ""),
                                      DebugLogRecord(14, ""), DebugLogRecord(8, "\x02")}));
  // OR-ing keeps an earlier failure when a later folder finishes well.
  status |= debug_log.Finish();
  return true;
}

// Metrics buffers: records of typed fields.
bool WriteStatsSeeds(const char* program, const std::string& base, int& status) {
  SeedWriter stats;
  if (!Open(stats, program, base + "/stats/corpus")) return false;
  Seed values;
  Le(values, 7, 4);
  // 2^40 does not fit in 32 bits, so it is lost if an "L" field is read as four bytes.
  Le(values, uint64_t{1} << 40, 8);
  Seed more;
  Le(more, 0x3F000000, 4);  // 0.5f
  // An "S" field is a four-byte length and then the text, without a closing NUL.
  Le(more, 3, 4);
  Text(more, "ppg");
  stats.Add("two_records",
            Concat({StatsRecord(105001, "IL", values), StatsRecord(105002, "FS", more)}));
  // The smallest record: four bytes of id and a count of 0, five bytes in all.
  stats.Add("no_fields", StatsRecord(105003, "", {}));
  status |= stats.Finish();
  return true;
}

// ELF images, binary images with their blocks, token databases and
// manifests.
bool WriteImageSeeds(const char* program, const std::string& base, int& status) {
  SeedWriter elf;
  if (!Open(elf, program, base + "/image/corpus_elf")) return false;
  // SUPERVISOR_FIXTURES must be defined by the build as a string literal, since it is joined to
  // the file name at compile time.
  elf.Add("fixture", ReadFile(SUPERVISOR_FIXTURES "/image.elf"));
  elf.Add("fixture_no_note", ReadFile(SUPERVISOR_FIXTURES "/image_no_note.elf"));
  status |= elf.Finish();

  // Both are built once and used twice, inside blocks for the binary image and bare in their own
  // corpora.
  const Seed database = TokenDatabase({{0x12345678, "hello"}, {0x1, "Value %d"}});
  const Seed manifest = Manifest({{0xa3035ec3, true}, {0x5, false}});
  SeedWriter binary;
  if (!Open(binary, program, base + "/image/corpus_binary")) return false;
  // The 47-byte database ends its block at 63 and the 20-byte manifest ends the next at 99, so the
  // boot image is the last three of 102 bytes.
  binary.Add("both_blocks", Concat({Block("TKDB", database), Block("MNFT", manifest), {1, 2, 3}}));
  binary.Add("manifest_only", Concat({Block("MNFT", manifest), {1, 2, 3}}));
  // Too short for a block header, so the whole file is the boot image, at offset 0.
  binary.Add("boot_only", Seed{1, 2, 3, 4});
  status |= binary.Finish();

  SeedWriter tokens;
  if (!Open(tokens, program, base + "/image/corpus_tokens")) return false;
  tokens.Add("two_entries", database);
  // A header with count 0 and nothing after it.
  tokens.Add("empty", TokenDatabase({}));
  status |= tokens.Finish();

  SeedWriter manifests;
  if (!Open(manifests, program, base + "/image/corpus_manifest")) return false;
  manifests.Add("two_gates", manifest);
  // Joined protobuf messages read as one message, here with field 2 occurring twice.
  manifests.Add("two_lists", Concat({Manifest({{1, true}}), Manifest({{2, false}})}));
  status |= manifests.Finish();
  return true;
}

// MCU log packets and the UART's byte streams.
bool WriteMcuLogSeeds(const char* program, const std::string& base, int& status) {
  SeedWriter packets;
  if (!Open(packets, program, base + "/mcu_log/corpus_packets")) return false;
  Seed token;  // token 1 of the fuzz target's database, argument 3 (zig-zag)
  Le(token, 1, 4);
  token.push_back(6);
  const Seed plain = PlainLogEntry();
  Seed with_module = LogEntry(Bytes("Hello"), 7, 4, 62000);
  // Protobuf fields can be appended to a finished message, so LogEntry's result is simply
  // extended.
  Delimited(with_module, 7, Bytes("NET"));
  // An entry with a drop count only, without message, line or timestamp.
  Seed dropped;
  Varint(dropped, 6 << 3);
  Varint(dropped, 3);
  // Nested three deep: the channel goes into field 1 of the event, and the event into field 15 of
  // the entry.
  Seed wake_up;
  Seed channel;
  Delimited(channel, 1, Bytes("sensors"));
  Varint(channel, 2 << 3);
  Varint(channel, 4);
  Seed event;
  Delimited(event, 1, channel);
  Delimited(wake_up, 15, event);
  packets.Add("tokenized", LogPacket({LogEntry(token, 0, 2, 1000)}, 0));
  packets.Add("mixed", LogPacket({plain, with_module, dropped, wake_up}, 5));
  // LogPacket would add field 2, so the entry is wrapped directly.
  Seed unsequenced;
  Delimited(unsequenced, 1, plain);
  packets.Add("no_sequence", unsequenced);
  status |= packets.Finish();

  SeedWriter uart;
  if (!Open(uart, program, base + "/mcu_log/corpus_uart")) return false;
  uart.Add("log",
           Bytes(UartFrame(
               R"({"type":"log","path":"a.c","line":7,"time_ms":61000,"level":40,"msg":"hi"})")));
  // The packet is binary and may contain quotes or the frame's own 02 and 03 bytes; Base64 keeps
  // them out of the JSON.
  uart.Add("stream", Bytes(UartFrame(R"({"type":"stream","name":"LOG","data":")" +
                                     Base64(LogPacket({plain}, 0)) + "\"}")));
  // Two stray bytes come before the first start byte, and the two frames follow each other with
  // nothing between.
  uart.Add("garbage_then_two", Bytes("xx" + UartFrame(R"({"type":"log","msg":"a"})") +
                                     UartFrame(R"({"type":"event","name":"x"})")));
  status |= uart.Finish();
  return true;
}

// UART crash lines and crash snapshots.
bool WriteCrashSeeds(const char* program, const std::string& base, int& status) {
  SeedWriter crash;
  if (!Open(crash, program, base + "/crash/corpus")) return false;
  // 21 words of eight hex digits, 168 characters. The first differs from the rest, so a shift by
  // one word shows.
  std::string registers;
  for (int i = 0; i < 21; ++i) registers += i == 0 ? "00000001" : "0800ABCD";
  crash.Add(
      "registers",
      Bytes(UartFrame(R"({"type":"crash","data":")" + registers +
                      R"(","msg":"boom","firmware_version":"1.2.4051.P7","gnu_build_id":"abcdef",)"
                      R"("device":"vesper","uuid":"0123456789abcdef0123456789abcdef"})")));
  crash.Add("stack_trace", Bytes(UartFrame(R"({"type":"crash","data":")" + registers +
                                           R"(208000100FFFFFFFF","msg":"x"})")));
  // Four hex digits, less than a single register word.
  crash.Add("short", Bytes(UartFrame(R"({"type":"crash","data":"0123","msg":"early"})")));
  status |= crash.Finish();

  const Seed plain = PlainLogEntry();
  SeedWriter snapshots;
  if (!Open(snapshots, program, base + "/crash/corpus_snapshots")) return false;
  Seed metadata;
  Delimited(metadata, 1, Bytes("PW_CRASH: McuFault Test"));
  Delimited(metadata, 4, Bytes("1.2.4051.P7"));
  // Round brackets mean count and value, 20 bytes of 0xab; braces would make a two-byte seed.
  Delimited(metadata, 5, Seed(20, 0xab));
  Delimited(metadata, 7, Seed(16, 0x01));
  Seed thread;
  Varint(thread, 3 << 3);
  Varint(thread, 2);
  Varint(thread, 4 << 3);
  Varint(thread, 0x08000300);
  Seed cpu;
  // Each field gets its own value, 0x20000001 to 0x2000001C, so swapped registers can be told
  // apart. From field 16 on the key takes two bytes.
  for (uint32_t field = 1; field <= 28; ++field) {
    Varint(cpu, field << 3);
    Varint(cpu, 0x20000000 + field);
  }
  Seed snapshot;
  Delimited(snapshot, 1, plain);
  Delimited(snapshot, 16, metadata);
  Delimited(snapshot, 18, thread);
  Delimited(snapshot, 20, cpu);
  Delimited(snapshot, 1034, Bytes("mcu_firmware"));
  snapshots.Add("full", snapshot);
  // Besides leaving out the thread and CPU state, this puts field 16 before field 1; protobuf
  // allows fields in any order.
  Seed no_cpu;
  Delimited(no_cpu, 16, metadata);
  Delimited(no_cpu, 1, plain);
  snapshots.Add("no_cpu_state", no_cpu);
  status |= snapshots.Finish();
  return true;
}

// The boot chain's answers: the wired update protocol, the VBL's services.
bool WriteBootSeeds(const char* program, const std::string& base, int& status) {
  // Answers of the wired update protocol: the command's index (Hello,
  // Update, Data, Abort, Reset), then the answer frame as read.
  SeedWriter wired;
  if (!Open(wired, program, base + "/boot/corpus_wired")) return false;
  // The two hello answers differ only in their first word; the five after it are the same.
  wired.Add("hello_status", WiredAnswer(0, 1, {0x00010203, 0x40020, 0, 1, 0x0A5C0005, 0xC0FFEE}));
  wired.Add("hello_rom", WiredAnswer(0, 1, {0xFFFF003A, 0x40020, 0, 1, 0x0A5C0005, 0xC0FFEE}));
  wired.Add("update_ack", WiredAnswer(1, 7, {3, 0, 0}));
  wired.Add("data_nack", WiredAnswer(2, 7, {8, 10, 1000}));
  // The frame announces 20 bytes but ends after 19.
  wired.Add("abort_short_ack", WiredAnswer(3, 7, {4, 0, 0}, 1));
  wired.Add("reset_ack", WiredAnswer(4, 7, {6, 0, 0}));
  status |= wired.Finish();

  // Responses of the VBL's services: the message's index, then its payload.
  SeedWriter rpc;
  if (!Open(rpc, program, base + "/boot/corpus_rpc")) return false;
  // Braces make one byte of value 0, the message index; the seeds below start with 1 to 4 in the
  // same way.
  Seed hash{0};
  Varint(hash, 1 << 3);
  Varint(hash, 0);
  Delimited(hash, 2, Seed(32, 0xAB));
  rpc.Add("mem_region_sha256", hash);
  Seed chunk_status{1};
  Varint(chunk_status, 1 << 3);
  Varint(chunk_status, 1);
  rpc.Add("load_chunk_status", chunk_status);
  Seed coredump_size{2};
  Varint(coredump_size, 1 << 3);
  Varint(coredump_size, 2000);
  rpc.Add("coredump_size", coredump_size);
  Seed coredump_chunk{3};
  // 960 needs a two-byte length, C0 07.
  Delimited(coredump_chunk, 1, Seed(960, 0x5A));
  rpc.Add("coredump_chunk", coredump_chunk);
  Seed snapshot_chunk{4};
  Varint(snapshot_chunk, 1 << 3);
  Varint(snapshot_chunk, 1);
  Delimited(snapshot_chunk, 2, Bytes("snapshot bytes"));
  rpc.Add("snapshot_chunk", snapshot_chunk);
  status |= rpc.Finish();
  return true;
}

// Saved flag packages.
bool WriteKolvarSeeds(const char* program, const std::string& base, int& status) {
  // Saved flag packages: type, then parameters (name, value of one kind).
  SeedWriter kolvar;
  if (!Open(kolvar, program, base + "/kolvar/corpus")) return false;
  auto parameter = [](const std::string& name, const Seed& value) {
    Seed body;
    Delimited(body, 1, Bytes(name));
    Delimited(body, 2, value);
    return body;
  };
  // The kind of a value is told by its field number: 1 bool, 2 double, 3 integer. The double has
  // wire type 1, eight fixed bytes, hence Le below.
  Seed bool_value, int_value, double_value;
  Varint(bool_value, 1 << 3);
  Varint(bool_value, 1);
  Varint(int_value, 3 << 3);
  Varint(int_value, 42);
  Varint(double_value, 2 << 3 | 1);
  Le(double_value, 0x3FF8000000000000ull, 8);  // 1.5
  Seed runtime;
  // Field 1 is the package type, 1 here and 2 for the boot package; each parameter then repeats
  // field 2.
  Varint(runtime, 1 << 3);
  Varint(runtime, 1);
  Delimited(runtime, 2, parameter("VekAtRuntimeFlagsA", bool_value));
  Delimited(runtime, 2, parameter("VekAtRuntimeFlagsB", int_value));
  Delimited(runtime, 2, parameter("VekAtRuntimeFlagsC", double_value));
  kolvar.Add("runtime", runtime);
  Seed boot;
  Varint(boot, 1 << 3);
  Varint(boot, 2);
  Delimited(boot, 2, parameter("VekAtVekBootFlagsX", bool_value));
  kolvar.Add("boot", boot);
  // The same bytes that the two type calls above write, with no parameters after them.
  kolvar.Add("empty_runtime", Seed{0x08, 0x01});
  status |= kolvar.Finish();
  return true;
}

// The daemon's sockets: "mcu_rpc" client bytes, the shell bridge's UART
// messages.
bool WriteSocketSeeds(const char* program, const std::string& base, int& status) {
  // "mcu_rpc" client bytes: little-endian lengths and their packets.
  SeedWriter tunnel;
  if (!Open(tunnel, program, base + "/sockets/corpus_tunnel")) return false;
  // The length has two bytes, so a payload may have at most 65535.
  auto frame = [](const Seed& payload) {
    Seed bytes;
    Le(bytes, payload.size(), 2);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
  };
  tunnel.Add("one_packet", frame(Bytes("rpc request")));
  // Two frames in one run of bytes, the second with a payload of exactly kRpcPacketBytes.
  tunnel.Add("two_packets", Concat({frame(Bytes("first")), frame(Seed(kRpcPacketBytes, 0x5a))}));
  status |= tunnel.Finish();

  // The MCU's UART messages as the shell bridge and event handlers see them.
  SeedWriter shell;
  if (!Open(shell, program, base + "/sockets/corpus_shell")) return false;
  shell.Add("ack_and_rpc", Bytes(UartFrame(R"({"type":"ack","id":3})") +
                                 UartFrame(R"({"type":"rpc","data":"AQI="})")));
  // BOOT comes twice in a row before the scheduler event, so a repeated boot is covered.
  shell.Add("boot_events", Bytes(UartFrame(R"({"type":"event","name":"BOOT"})") +
                                 UartFrame(R"({"type":"event","name":"BOOT"})") +
                                 UartFrame(R"({"type":"event","name":"PostSchedulerInit"})")));
  shell.Add("log_line", Bytes(UartFrame(R"({"type":"log","msg":"hello"})")));
  status |= shell.Finish();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    // argc may be 0, and argv[0] is then null, so a fixed name is printed.
    std::fprintf(stderr, "usage: %s <ap/mcu_supervisord>\n", argc > 0 ? argv[0] : "seeds");
    return 2;
  }
  const std::string base = argv[1];
  int status = 0;
  const char* program = argv[0];
  // The first writer that cannot open a folder stops the chain; folders filled before it stay as
  // written. Exit code 2 covers this and wrong usage, otherwise the code is the collected Finish
  // status.
  if (!WriteDebugLogSeeds(program, base, status) || !WriteStatsSeeds(program, base, status) ||
      !WriteImageSeeds(program, base, status) || !WriteMcuLogSeeds(program, base, status) ||
      !WriteCrashSeeds(program, base, status) || !WriteBootSeeds(program, base, status) ||
      !WriteKolvarSeeds(program, base, status) || !WriteSocketSeeds(program, base, status)) {
    return 2;
  }
  return status;
}
