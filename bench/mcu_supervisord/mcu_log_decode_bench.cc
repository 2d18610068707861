// One full "Logs" packet (1012 bytes, 20 tokenized entries) through the MCU
// log decoder (detokenizing, splitting and formatting each line; the log
// itself is silenced), and the same packet's fields walked with the protobuf
// decoder alone. DecodePacket's "ratio_to_parse" counter is its time per
// packet over ParseOnly's, measured in the same process.
#include <android/log.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "mcu_supervisord/mcu_log/mcu_log_decoder.h"
#include "pw_protobuf/stream_decoder.h"
#include "vek_bench/drives.h"

VEK_BENCH_DRIVES(
    "one full \"Logs\" packet through the MCU log decoder (detokenizing, splitting, formatting)",
    "the same packet's fields walked by the protobuf decoder alone");

namespace {

constexpr size_t kPacketBytes = 1012;
constexpr int kEntries = 20;

void Varint(std::string& out, uint64_t value) {
  do {
    uint8_t byte = value & 0x7F;
    value >>= 7;
    out.push_back(static_cast<char>(value != 0 ? byte | 0x80 : byte));
  } while (value != 0);
}
void Delimited(std::string& out, uint32_t field, const std::string& body) {
  Varint(out, field << 3 | 2);
  Varint(out, body.size());
  out += body;
}

std::shared_ptr<pw::tokenizer::Detokenizer> Database() {
  std::string database("TOKENS\0\0\x01\0\0\0\0\0\0\0\x07\0\0\0\0\0\0\0", 24);
  database +=
      "\xE2\x96\xA0msg\xE2\x99\xA6Sample batch %d of %d ready\xE2\x96\xA0module\xE2\x99\xA6"
      "VUD\xE2\x96\xA0"
      "file\xE2\x99\xA6"
      "firmware/vud/port/server/sample_batch.cc";
  database.push_back('\0');
  auto detokenizer = pw::tokenizer::Detokenizer::FromBinary(pw::span<const std::byte>(
      reinterpret_cast<const std::byte*>(database.data()), database.size()));
  return std::make_shared<pw::tokenizer::Detokenizer>(std::move(*detokenizer));
}

// 20 entries {tokenized message, line and level, timestamp}; the last
// entry's message carries padding so that the packet is 1012 bytes.
std::string Packet() {
  const auto build = [](size_t padding) {
    std::string packet;
    for (int i = 0; i < kEntries; ++i) {
      std::string message("\x07\0\0\0", 4);
      Varint(message, static_cast<uint64_t>(i) * 2);  // zig-zag of i
      Varint(message, 40);                            // 20
      if (i == kEntries - 1) message.append(padding, '\0');
      std::string entry;
      Delimited(entry, 1, message);
      Varint(entry, 2 << 3);
      Varint(entry, 120 << 3 | 2);
      Varint(entry, 4 << 3);
      Varint(entry, 3600000 + static_cast<uint64_t>(i) * 25);
      Delimited(packet, 1, entry);
    }
    Varint(packet, 2 << 3);
    Varint(packet, 1000);
    return packet;
  };
  const size_t base = build(0).size();
  std::string packet = build(kPacketBytes - base);
  // A longer entry may have grown a length byte; trim the padding to fit.
  for (size_t padding = kPacketBytes - base; packet.size() > kPacketBytes && padding > 0;) {
    packet = build(--padding);
  }
  return packet;
}

pw::ConstByteSpan Span(const std::string& bytes) {
  return pw::ConstByteSpan(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size());
}

// Every field of the packet and of each entry, read and not used.
size_t ParseFields(pw::ConstByteSpan packet) {
  size_t fields = 0;
  pw::protobuf::StreamDecoder decoder(packet);
  while (decoder.Next().ok()) {
    ++fields;
    if (decoder.FieldNumber().value_or(0) != 1) {
      benchmark::DoNotOptimize(decoder.ReadUint32());
      continue;
    }
    const pw::Result<pw::ConstByteSpan> entry = decoder.ReadBytes();
    pw::protobuf::StreamDecoder entry_decoder(entry.value_or(pw::ConstByteSpan()));
    while (entry_decoder.Next().ok()) {
      ++fields;
      if (entry_decoder.FieldNumber().value_or(0) == 1) {
        benchmark::DoNotOptimize(entry_decoder.ReadBytes());
      } else {
        benchmark::DoNotOptimize(entry_decoder.ReadUint64());
      }
    }
  }
  return fields;
}

template <typename F>
double NanosecondsPerCall(F&& f) {
  constexpr int kCalls = 2000;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCalls; ++i) f();
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count() / kCalls;
}

void ParseOnly(benchmark::State& state) {
  const std::string packet = Packet();
  for (auto _ : state) benchmark::DoNotOptimize(ParseFields(Span(packet)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * packet.size()));
}
BENCHMARK(ParseOnly);

void DecodePacket(benchmark::State& state) {
  __android_log_set_minimum_priority(ANDROID_LOG_SILENT);
  const std::string packet = Packet();
  mcu_supervisord::McuLogDecoderAndLogger decoder("MCU", Database());
  for (auto _ : state) decoder.ProcessLogEntriesBlocking(Span(packet));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * packet.size()));
  const double decode =
      NanosecondsPerCall([&] { decoder.ProcessLogEntriesBlocking(Span(packet)); });
  const double parse =
      NanosecondsPerCall([&] { benchmark::DoNotOptimize(ParseFields(Span(packet))); });
  state.counters["ratio_to_parse"] = decode / parse;
  state.counters["packet_bytes"] = static_cast<double>(packet.size());
}
BENCHMARK(DecodePacket);

}  // namespace

BENCHMARK_MAIN();
