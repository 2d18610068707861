/*
 * Turns MCU log packets into Android log lines and reports the gaps between packets. Submit either
 * decodes a packet on the caller's thread or queues a copy for the processing thread; both ways
 * end in ProcessLogEntriesBlocking, which prints entries as it meets them and only then settles
 * the sequence accounting. A tokenized message passes through the detokenizer and the marker
 * splitter before it is printed. The expected sequence ID, last timestamp and timestamp buffer
 * carry over between packets without a lock, so one decoder's packets must be decoded one at a
 * time and in arrival order.
 */
#include "mcu_supervisord/mcu_log/mcu_log_decoder.h"

#include <android/log.h>
#include <cinttypes>
#include <cstdio>
#include <system_error>
#include <utility>

#include "ap_wake_up_trigger_event.pb.h"
#include "mcu_supervisord/base/log.h"
#include "pw_protobuf/stream_decoder.h"
#include "pw_tokenizer/base64.h"

namespace mcu_supervisord {
namespace {

// The markers are UTF-8 bytes, so the sizes used for slicing count bytes and not characters: 9 for
// msg, 12 for module and 10 for file.
constexpr std::string_view kMsgMarker = "\xE2\x96\xA0msg\xE2\x99\xA6";        // ■msg♦
constexpr std::string_view kModuleMarker = "\xE2\x96\xA0module\xE2\x99\xA6";  // ■module♦
// The literal is split because a hex escape takes in every hex digit that follows it: written in
// one piece, the 'f' of "file" would become part of the \xA0 escape.
constexpr std::string_view kFileMarker =
    "\xE2\x96\xA0"
    "file\xE2\x99\xA6";  // ■file♦

namespace PacketField {
constexpr uint32_t kEntry = 1;
constexpr uint32_t kFirstEntrySequenceId = 2;
}  // namespace PacketField

namespace EntryField {
constexpr uint32_t kMessage = 1;
constexpr uint32_t kLineLevel = 2;
constexpr uint32_t kTimestamp = 4;
constexpr uint32_t kDropped = 6;
constexpr uint32_t kModule = 7;
constexpr uint32_t kFile = 8;
constexpr uint32_t kUsageEvent = 13;
constexpr uint32_t kStatsAtom = 14;
constexpr uint32_t kApWakeUpTriggerEvent = 15;
}  // namespace EntryField

// The result is a view of the same bytes without a terminating NUL, so it must not outlive them
// and needs a length when printed.
std::string_view AsText(pw::ConstByteSpan bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The level comes from three bits, so it lies between 0 and 7. The values without a case of their
// own (0, 2 and 6) print at INFO.
int PriorityOfLevel(uint32_t level) {
  switch (level) {
    case 1:
      return ANDROID_LOG_DEBUG;
    case 3:
      return ANDROID_LOG_WARN;
    case 4:
      return ANDROID_LOG_ERROR;
    case 5:
    case 7:
      return ANDROID_LOG_FATAL;
    default:
      return ANDROID_LOG_INFO;
  }
}

// The wake-up sentence of an event, or nothing when it names no source.
std::optional<std::string> WakeUpSentence(const vek::structured_log::ApWakeUpTriggerEvent& event) {
  using Event = vek::structured_log::ApWakeUpTriggerEvent;
  // Names come from the MCU and may have any length; snprintf cuts the sentence at 511 characters
  // and still terminates it. Each return copies the array into the optional's string, so the local
  // buffer does not escape.
  char text[512];
  switch (event.source_case()) {
    case Event::kChannelSource:
      snprintf(text, sizeof(text), "Pellak channel %s (%" PRId32 ") triggered AP wake up",
               event.channel_source().channel_name().c_str(), event.channel_source().channel());
      return text;
    case Event::kVudSource:
      snprintf(text, sizeof(text), "VUD server %s triggered AP wake up",
               event.vud_source().server_name().c_str());
      return text;
    case Event::kChreSource: {
      const auto& chre = event.chre_source();
      snprintf(text, sizeof(text),
               "CHRE nanoapp %s (ID 0x%016" PRIx64 ", messageType: %" PRId32
               ", hostEndpoint: %" PRId32 ") triggered AP wake up",
               chre.nanoapp_name().c_str(), static_cast<uint64_t>(chre.nanoapp_id()),
               chre.message_type(), chre.host_endpoint());
      return text;
    }
    default:
      return std::nullopt;
  }
}

// The first `marker` at or after `from` that fits entirely in `text`.
size_t Find(std::string_view text, std::string_view marker, size_t from) {
  return from > text.size() ? std::string_view::npos : text.find(marker, from);
}

}  // namespace

namespace internal {

// For "src/net/link.cc" the last separator is at index 7 and "link.cc" remains. A path ending in a
// separator gives an empty name, which PrintLogMessage treats as no location.
std::string ExtractFilename(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Works from left to right, each marker being searched for only behind the previous one, and
// returns early with what it has when one is absent. In a nested text the first module and file
// markers follow the inner message, so the outer message's remaining text has to be recovered from
// the file part.
DecodedMessageInfo DecodePackedMetadata(std::string_view text) {
  DecodedMessageInfo info;
  const size_t msg = Find(text, kMsgMarker, 0);
  if (msg == std::string_view::npos) {
    info.message = std::string(text);
    return info;
  }
  const size_t message_start = msg + kMsgMarker.size();
  const size_t module = Find(text, kModuleMarker, message_start);
  if (module == std::string_view::npos) {
    info.message = std::string(text.substr(message_start));
    return info;
  }
  info.message = std::string(text.substr(message_start, module - message_start));
  bool nested = false;
  if (info.message.size() >= kMsgMarker.size()) {
    const size_t inner = info.message.find(kMsgMarker);
    // A second message marker counts as nesting only when text follows it. The marker is cut out,
    // so "outer ■msg♦inner" becomes "outer inner".
    if (inner != std::string::npos && inner + kMsgMarker.size() < info.message.size()) {
      info.message.erase(inner, kMsgMarker.size());
      nested = true;
    }
  }
  const size_t module_start = module + kModuleMarker.size();
  const size_t file = Find(text, kFileMarker, module_start);
  // Without a file marker the end of the module is unknown, so the module stays empty too and only
  // the message is returned.
  if (file == std::string_view::npos) return info;
  info.module = std::string(text.substr(module_start, file - module_start));
  const std::string_view file_part = text.substr(file + kFileMarker.size());
  if (!nested) {
    info.file = ExtractFilename(file_part);
    return info;
  }
  // In a nested text the file part still holds the rest of the outer message followed by the outer
  // module marker. From "dir/x.cc:5 tail■module♦M■file♦y.cc" the candidate is "dir/x.cc:5 tail";
  // the outer module and file are not used.
  const size_t inner_module = file_part.find(kModuleMarker);
  if (inner_module == std::string_view::npos) {
    SUP_LOG(ERROR, "Invalid pigweed nested detokenization separator format in: %.*s",
            static_cast<int>(text.size()), text.data());
    return info;
  }
  const std::string_view candidate = file_part.substr(0, inner_module);
  // Nothing separates the inner file name from the text behind it, so the extension serves as the
  // boundary. The failures from here on keep the message and module already found and leave the
  // file empty.
  const size_t dot = candidate.find('.');
  if (dot == std::string_view::npos) {
    SUP_LOG(ERROR, "No file extension in nested detokenized log message file: %.*s",
            static_cast<int>(candidate.size()), candidate.data());
    return info;
  }
  size_t extension_size = 0;
  // Longer extensions must come before ".c", which is a prefix of both ".cc" and ".cpp". If ".c"
  // were tried first, "x.cc:5" would be split into "x.c" and "c:5".
  for (const std::string_view extension : {".cc", ".cpp", ".c", ".h"}) {
    if (candidate.find(extension, dot) != std::string_view::npos) {
      extension_size = extension.size();
      break;
    }
  }
  if (extension_size == 0) {
    SUP_LOG(ERROR, "Unexpected extension nested detokenized log message file: %.*s",
            static_cast<int>(candidate.size()), candidate.data());
    return info;
  }
  // For "dir/x.cc:5 tail" the dot is at 5 and the extension has 3 characters, so the cut is at 8:
  // the file becomes "x.cc" and ":5 tail" is appended to the message.
  const size_t end = std::min(candidate.size(), dot + extension_size);
  info.file = ExtractFilename(candidate.substr(0, end));
  info.message.append(candidate.substr(end));
  return info;
}

}  // namespace internal

DecodedMessageInfo DecodeLogEntryMessageInfo(const pw::tokenizer::Detokenizer* detokenizer,
                                             std::string_view bytes) {
  if (detokenizer == nullptr) return internal::DecodePackedMetadata(bytes);
  // A message is a binary token or prefixed-Base64 text; a binary token whose
  // first byte is the prefix ('$', one token in 256) is read as a token when
  // the text holds no Base64 message of a known token.
  if (!bytes.empty() && bytes.front() == pw::tokenizer::kBase64Prefix) {
    std::string text = detokenizer->DetokenizeText(bytes);
    // Unchanged text means that no Base64 message was resolved, so the same bytes get a second
    // chance as a binary token below.
    if (text != bytes) return internal::DecodePackedMetadata(text);
  }
  const std::optional<std::string> text = detokenizer->Detokenize(
      pw::span<const std::byte>(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()));
  // Bytes that match no token are split as they came, which lets plain text pass through a decoder
  // that has a token database.
  return internal::DecodePackedMetadata(text.has_value() ? std::string_view(*text) : bytes);
}

McuLogDecoderAndLogger::McuLogDecoderAndLogger(
    std::string name, std::shared_ptr<pw::tokenizer::Detokenizer> detokenizer, bool asynchronous,
    std::shared_ptr<SkorvelLogHandler> skorvel_log_handler,
    std::shared_ptr<base_stats_helper::BaseStatsHelper> stats_helper)
    : detokenizer_(std::move(detokenizer)),
      name_(std::move(name)),
      asynchronous_(asynchronous),
      skorvel_log_handler_(std::move(skorvel_log_handler)),
      stats_helper_(std::move(stats_helper)) {
  if (asynchronous_) {
    try {
      // The thread starts in the constructor's body, not in the initializer list, because it uses
      // the mutex, condition and queue, which are declared after processing_thread_ and would not
      // be constructed yet.
      processing_thread_.emplace([this] { ProcessingThread(); });
    } catch (const std::system_error&) {
      SUP_FATAL("thread constructor failed");
    }
  }
}

McuLogDecoderAndLogger::~McuLogDecoderAndLogger() {
  if (!processing_thread_.has_value()) return;
  {
    // The flag is atomic, yet it is set under the mutex: otherwise the change could fall between
    // the thread's check of the predicate and its wait, the notification would be lost and join()
    // would block.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  condition_.notify_one();
  processing_thread_->join();
}

void McuLogDecoderAndLogger::ProcessingThread() {
  while (true) {
    std::deque<std::vector<std::byte>> local;
    {
      std::unique_lock lock(mutex_);
      condition_.wait(lock, [this] { return !queue_.empty() || stop_; });
      // Stopping takes precedence over queued work: packets still in queue_ at destruction are not
      // decoded, while a batch already swapped out is finished before the thread gets here.
      if (stop_) return;
      // Taking the whole queue at once keeps the lock short. Decoding and printing then run
      // without it, so Enqueue does not wait for them, and the packets keep their order.
      local.swap(queue_);
    }
    for (const std::vector<std::byte>& packet : local) ProcessLogEntriesBlocking(packet);
  }
}

void McuLogDecoderAndLogger::Enqueue(pw::ConstByteSpan packet) {
  {
    std::lock_guard lock(mutex_);
    // The bytes are copied because the caller's span need only be valid during the call, while
    // decoding happens later on another thread.
    queue_.emplace_back(packet.begin(), packet.end());
  }
  condition_.notify_one();
}

void McuLogDecoderAndLogger::Submit(pw::ConstByteSpan packet) {
  if (asynchronous_) {
    Enqueue(packet);
  } else {
    ProcessLogEntriesBlocking(packet);
  }
}

// The sequence ID may follow the entries, so it is kept until the loop has counted them. For
// example, first ID 5 with two entries on a fresh decoder prints both lines, then a drop of 5, and
// expects 7 next. Malformed data ends the loop, and the entries read before it still count.
void McuLogDecoderAndLogger::ProcessLogEntriesBlocking(pw::ConstByteSpan packet) {
  pw::protobuf::StreamDecoder decoder(packet);
  std::optional<uint32_t> first_sequence_id;
  uint32_t entries = 0;
  while (decoder.Next().ok()) {
    const uint32_t field = decoder.FieldNumber().value_or(0);
    if (field == PacketField::kEntry) {
      const pw::Result<pw::ConstByteSpan> entry = decoder.ReadBytes();
      if (!entry.ok()) {
        SUP_LOG(ERROR, "Failed to decode the LogEntry.");
        continue;
      }
      DecodeAndPrintLogEntry(*entry, false);
      ++entries;
    } else if (field == PacketField::kFirstEntrySequenceId) {
      const pw::Result<uint32_t> id = decoder.ReadUint32();
      if (!id.ok()) {
        SUP_LOG(ERROR, "Error reading FIRST_ENTRY_SEQUENCE_ID: %s", id.status().str());
        continue;
      }
      first_sequence_id = *id;
    }
  }
  // A packet without a sequence ID prints its entries but leaves the expected ID untouched.
  if (!first_sequence_id.has_value()) return;
  if (entries == 0) {
    SUP_LOG(ERROR, "No log entries received in log packet.");
    return;
  }
  CalculateAndReportDroppedLogs(*first_sequence_id, entries);
}

// A nonzero dropped count makes the entry a drop notice whose message is the reason. This is
// tested first, so such a notice prints even when printable is false, and at WARN whatever
// force_error says.
void McuLogDecoderAndLogger::DecodeAndPrintLogEntry(pw::ConstByteSpan entry, bool force_error) {
  const LogEntryInfo info = DecodeLogEntry(entry);
  if (info.dropped != 0) {
    PrintLogDropMessage(info.timestamp, info.message, info.dropped);
  } else if (info.printable) {
    PrintLogMessage(info, force_error);
  }
}

McuLogDecoderAndLogger::LogEntryInfo McuLogDecoderAndLogger::DecodeLogEntry(
    pw::ConstByteSpan entry) {
  // An entry with a file or module field carries plain text.
  bool tokenized = detokenizer_ != nullptr;
  {
    pw::protobuf::StreamDecoder scan(entry);
    // A separate pass is needed because the message may precede the module or file field, and by
    // then it would already have been detokenized. Presence alone decides, so an empty file field
    // is enough.
    while (tokenized && scan.Next().ok()) {
      const uint32_t field = scan.FieldNumber().value_or(0);
      if (field == EntryField::kFile || field == EntryField::kModule) tokenized = false;
    }
  }

  LogEntryInfo info;
  pw::protobuf::StreamDecoder decoder(entry);
  while (decoder.Next().ok()) {
    switch (decoder.FieldNumber().value_or(0)) {
      case EntryField::kMessage: {
        const pw::Result<pw::ConstByteSpan> bytes = decoder.ReadBytes();
        if (!bytes.ok()) {
          SUP_LOG(ERROR, "Error reading MESSAGE");
        } else if (tokenized) {
          DecodedMessageInfo parts = DecodeLogEntryMessageInfo(detokenizer_.get(), AsText(*bytes));
          info.file = std::move(parts.file);
          info.module = std::move(parts.module);
          info.message = std::move(parts.message);
        } else {
          info.message = std::string(AsText(*bytes));
        }
        break;
      }
      case EntryField::kLineLevel: {
        const pw::Result<uint32_t> value = decoder.ReadUint32();
        if (!value.ok()) {
          SUP_LOG(ERROR, "Error reading LINE_LEVEL");
        } else {
          info.line = *value >> 3;
          info.level = *value & 7;
        }
        break;
      }
      case EntryField::kTimestamp: {
        const pw::Result<int64_t> value = decoder.ReadInt64();
        if (!value.ok()) {
          SUP_LOG(ERROR, "Error reading TIMESTAMP");
        } else {
          info.timestamp = *value;
          // Remembered beyond this entry because a gap found by sequence number has no time of its
          // own and is stamped with the latest one decoded.
          last_timestamp_ = *value;
        }
        break;
      }
      case EntryField::kDropped: {
        const pw::Result<uint32_t> value = decoder.ReadUint32();
        if (!value.ok()) {
          SUP_LOG(ERROR, "Error reading DROPPED");
        } else {
          info.dropped = *value;
        }
        break;
      }
      case EntryField::kModule: {
        const pw::Result<pw::ConstByteSpan> bytes = decoder.ReadBytes();
        if (!bytes.ok()) {
          SUP_LOG(ERROR, "Error reading MODULE");
        } else {
          info.module = std::string(AsText(*bytes));
        }
        break;
      }
      case EntryField::kUsageEvent: {
        // Set before anything can fail, so the entry's text stays unprinted even when the record
        // has no consumer or cannot be read.
        info.printable = false;
        if (skorvel_log_handler_ == nullptr) {
          SUP_LOG(WARN, "Dropped usage-event record: no consumer set");
          break;
        }
        const pw::Result<pw::ConstByteSpan> bytes = decoder.ReadBytes();
        if (!bytes.ok()) {
          SUP_LOG(ERROR, "Failed to decode usage-event record");
        } else {
          // Runs synchronously on the decoding thread, which is the processing thread for packets
          // queued in asynchronous mode, so a slow handler delays the log lines that follow.
          skorvel_log_handler_->Handle(*bytes);
        }
        break;
      }
      case EntryField::kStatsAtom: {
        info.printable = false;
        if (stats_helper_ == nullptr) {
          SUP_LOG(WARN, "Dropped Statsd Atom: no consumer set");
          break;
        }
        // The atom's bytes are read; nothing hands them to the helper yet.
        if (!decoder.ReadBytes().ok()) SUP_LOG(ERROR, "Failed to decode Statsd Atom");
        break;
      }
      case EntryField::kApWakeUpTriggerEvent: {
        const pw::Result<pw::ConstByteSpan> bytes = decoder.ReadBytes();
        vek::structured_log::ApWakeUpTriggerEvent event;
        if (!bytes.ok() || !event.ParseFromArray(bytes->data(), static_cast<int>(bytes->size()))) {
          SUP_LOG(ERROR, "Failed to decode ApWakeUpTriggerEvent");
          break;
        }
        std::optional<std::string> sentence = WakeUpSentence(event);
        // The sentence replaces a message read earlier in the entry and is printed like any other
        // message. An event that names no source leaves the message alone.
        if (sentence.has_value()) info.message = std::move(*sentence);
        break;
      }
      default:
        break;
    }
  }
  return info;
}

// 3723004 ms gives 1 hour, 62 % 60 = 2 minutes, 3723 % 60 = 3 seconds and 4 ms: "1:02:03.004".
// Negative times count as 0. With hours limited to four digits the text needs at most 15 bytes
// including the NUL, within the 24 of the buffer. That buffer belongs to the decoder, so calls on
// one decoder must not overlap.
std::string McuLogDecoderAndLogger::FormatLogTimestamp(int64_t milliseconds) {
  const uint64_t ms = milliseconds < 0 ? 0 : static_cast<uint64_t>(milliseconds);
  const uint64_t hours = (ms / 3600000) % 10000;
  snprintf(timestamp_scratch_, sizeof(timestamp_scratch_),
           "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64 ".%03" PRIu64, hours, ms / 60000 % 60,
           ms / 1000 % 60, ms % 1000);
  return timestamp_scratch_;
}

void McuLogDecoderAndLogger::PrintLogMessage(const LogEntryInfo& info, bool force_error) {
  std::string location;
  if (!info.file.empty()) location = info.file + ":" + std::to_string(info.line);
  const std::string time = FormatLogTimestamp(info.timestamp);
  const int priority = force_error ? ANDROID_LOG_ERROR : PriorityOfLevel(info.level);
  // The location is padded to 32 columns, blank when there is no file, so that the times line up;
  // a longer location is not cut and shifts the rest of its line.
  __android_log_print(priority, name_.c_str(), "%-32s %s %s%s%s", location.c_str(), time.c_str(),
                      info.module.c_str(), info.module.empty() ? "" : " ", info.message.c_str());
}

void McuLogDecoderAndLogger::PrintLogDropMessage(int64_t timestamp, std::string_view reason,
                                                 uint32_t count) {
  char message[160];
  // The reason is a string_view without a guaranteed NUL, hence the explicit length; 14 is the
  // length of "unknown reason" and must change with that text. Output beyond 159 characters is
  // cut.
  snprintf(message, sizeof(message), "Dropped %" PRIu32 " log%s due to %.*s", count,
           count > 1 ? "s" : "", static_cast<int>(reason.empty() ? 14 : reason.size()),
           reason.empty() ? "unknown reason" : reason.data());
  const std::string time = FormatLogTimestamp(timestamp);
  __android_log_print(ANDROID_LOG_WARN, name_.c_str(), "%-32s %s %s", " ", time.c_str(), message);
}

void McuLogDecoderAndLogger::CalculateAndReportDroppedLogs(uint32_t first_sequence_id,
                                                           uint32_t entries) {
  const char* reason = "loss at transport";
  // After construction or MarkNotInitialized counting starts from 0, so a first packet with ID 5
  // reports 5 logs as not collected in time rather than lost at transport.
  if (!sequence_initialized_) {
    expected_sequence_id_ = 0;
    sequence_initialized_ = true;
    reason = "logs not collected in time";
  }
  // Handling the step back first also guarantees that the unsigned subtraction at the end cannot
  // wrap.
  if (first_sequence_id < expected_sequence_id_) {
    SUP_LOG(WARN, "MCU log sequence ID %u is smaller than expected %u",
            static_cast<unsigned>(first_sequence_id), static_cast<unsigned>(expected_sequence_id_));
    expected_sequence_id_ = first_sequence_id;
    return;
  }
  const uint32_t old_expected = expected_sequence_id_;
  // After IDs 0 to 2 the expected ID is 3; a packet that then starts at 4 reports 4 - 3 = 1 lost
  // log.
  expected_sequence_id_ = first_sequence_id + entries;
  if (first_sequence_id == old_expected) return;
  PrintLogDropMessage(last_timestamp_, reason, first_sequence_id - old_expected);
}

McuDataLinkLogHandler::McuDataLinkLogHandler(vek::shared::data_link::DataLink& link,
                                             std::string name, McuLogDecoderAndLogger* decoder)
    : reader_(link, std::move(name),
              [decoder](pw::ConstByteSpan packet) { decoder->Submit(packet); }) {}

}  // namespace mcu_supervisord
