#pragma once

// Decoding of the MCU's tokenized log packets into Android log lines, one
// line per entry under the decoder's tag ("MCU" for the live logs, "CRASH"
// for the logs of a crash snapshot), with the accounting of lost entries by
// sequence number; and the reader that feeds a decoder from the "Logs" link.
//
// A packet: field 1 one entry (repeated), field 2 the first entry's sequence
// number. An entry: 1 message, 2 line << 3 | level, 4 timestamp (ms),
// 6 dropped count, 7 module, 8 file (presence only), 13 usage-event record,
// 14 statistics atom, 15 AP wake-up trigger event.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "mcu_supervisord/data_link/persistent_data_link_reader.h"
#include "mcu_supervisord/stats/stats_helper.h"
#include "pw_bytes/span.h"
#include "pw_tokenizer/detokenize.h"
#include "vek/shared/data_link/data_link.h"

namespace mcu_supervisord {

// Receiver of usage-event records (field 13 of an entry), as their bytes.
class SkorvelLogHandler {
 public:
  virtual ~SkorvelLogHandler() = default;
  virtual void Handle(pw::ConstByteSpan record) = 0;
};

struct DecodedMessageInfo {
  std::string file;
  std::string module;
  std::string message;
};

// The bytes of a message as text, detokenized when `detokenizer` is given
// (binary or prefixed-Base64 tokenized data; anything else stays as it is),
// split into file, module and message.
DecodedMessageInfo DecodeLogEntryMessageInfo(const pw::tokenizer::Detokenizer* detokenizer,
                                             std::string_view bytes);

namespace internal {
// Splits "■msg♦<message>■module♦<module>■file♦<path>" (nested messages
// included) into its parts; a text without markers is all message.
DecodedMessageInfo DecodePackedMetadata(std::string_view text);
// The part after the last '/' or '\\'.
std::string ExtractFilename(std::string_view path);
}  // namespace internal

class McuLogDecoderAndLogger {
 public:
  struct LogEntryInfo {
    std::string file;
    std::string module;
    std::string message;
    uint32_t level : 3 = 0;
    uint32_t line : 29 = 0;
    uint32_t dropped = 0;
    int64_t timestamp = 0;
    bool printable = true;
  };

  McuLogDecoderAndLogger(
      std::string name, std::shared_ptr<pw::tokenizer::Detokenizer> detokenizer,
      bool asynchronous = false, std::shared_ptr<SkorvelLogHandler> skorvel_log_handler = nullptr,
      std::shared_ptr<base_stats_helper::BaseStatsHelper> stats_helper = nullptr);
  ~McuLogDecoderAndLogger();
  McuLogDecoderAndLogger(const McuLogDecoderAndLogger&) = delete;
  McuLogDecoderAndLogger& operator=(const McuLogDecoderAndLogger&) = delete;

  bool asynchronous() const { return asynchronous_; }
  // The next packet starts the log-sequence tracking afresh (a new boot
  // attempt of the MCU).
  void MarkNotInitialized() { sequence_initialized_ = false; }
  const std::string& name() const { return name_; }

  // Decodes one packet on the calling thread and prints its entries.
  void ProcessLogEntriesBlocking(pw::ConstByteSpan packet);
  // Asynchronous mode: queues a copy for the processing thread.
  void Enqueue(pw::ConstByteSpan packet);
  // Enqueues when asynchronous, otherwise decodes at once.
  void Submit(pw::ConstByteSpan packet);

  // `force_error` prints every line at ERROR (crash-snapshot logs).
  void DecodeAndPrintLogEntry(pw::ConstByteSpan entry, bool force_error);
  LogEntryInfo DecodeLogEntry(pw::ConstByteSpan entry);
  void PrintLogMessage(const LogEntryInfo& info, bool force_error);
  void PrintLogDropMessage(int64_t timestamp, std::string_view reason, uint32_t count);
  void CalculateAndReportDroppedLogs(uint32_t first_sequence_id, uint32_t entries);
  // H:MM:SS.mmm, at most four digits of hours.
  std::string FormatLogTimestamp(int64_t milliseconds);

 private:
  void ProcessingThread();

  std::shared_ptr<pw::tokenizer::Detokenizer> detokenizer_;
  uint32_t expected_sequence_id_ = 0;
  std::atomic<bool> sequence_initialized_{false};
  int64_t last_timestamp_ = 0;
  char timestamp_scratch_[24] = {};
  const std::string name_;
  std::optional<std::thread> processing_thread_;
  std::mutex mutex_;
  std::condition_variable condition_;
  std::deque<std::vector<std::byte>> queue_;
  std::atomic<bool> stop_{false};
  const bool asynchronous_;
  std::shared_ptr<SkorvelLogHandler> skorvel_log_handler_;
  std::shared_ptr<base_stats_helper::BaseStatsHelper> stats_helper_;
};

// Feeds a decoder with the packets of one data link (the "Logs" link). The
// owner calls Open() and closes it through the reader's close operations.
class McuDataLinkLogHandler {
 public:
  McuDataLinkLogHandler(vek::shared::data_link::DataLink& link, std::string name,
                        McuLogDecoderAndLogger* decoder);

  vek::shared::data_link::PersistentDataLinkReader& reader() { return reader_; }
  void Open() { reader_.Open(); }
  void Close() { reader_.Close(); }

 private:
  vek::shared::data_link::PersistentDataLinkReader reader_;
};

}  // namespace mcu_supervisord
