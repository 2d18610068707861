// What the framework stand-in recorded, and the knobs a test or the host
// driver turns: debug-log capture, raised events, heap accounting with
// allocation-failure injection, the data log, the accelerator fake and a
// metadata handler. Everything is process-wide; ResetAll() starts afresh.
#ifndef TRFW_TESTING_H_
#define TRFW_TESTING_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "trfw/apmi.h"
#include "trfw/npx_util.h"
#include "trfw/osab.h"

namespace trfw {

void ResetAll();

// ---- debug log ----
struct LogEntry {
  uint32_t level;
  std::string unit;
  uint32_t line;
  std::string text;
};
const std::vector<LogEntry>& Logs();
void ClearLogs();
size_t CountLogs(std::string_view text);  // entries whose text is exactly `text`
bool HasLog(std::string_view text);
const LogEntry* FindLog(std::string_view text);  // first exact match or null
// Echo every entry to stderr as it arrives (the host driver's -v).
void SetLogEcho(bool echo);

// ---- events ----
struct Event {
  uint32_t id;
  uint32_t value;
  uint32_t code;
  uint32_t is_input;
  uint32_t port_index;
  std::vector<uint8_t> media_format;
};
// Records every event raised through the callback record it hands out.
class EventRecorder {
 public:
  apmi_event_cb_info_t CallbackRecord();
  std::vector<Event> Of(uint32_t event_id) const;
  size_t Count(uint32_t event_id) const { return Of(event_id).size(); }
  void Clear() { events.clear(); }
  std::vector<Event> events;
};

// ---- heap (osab_memory_*) ----
size_t LiveAllocations();    // blocks not freed yet, both kinds
uint64_t AllocationCalls();  // every allocation attempt
size_t LiveAllocationsOnHeap(uint32_t heap_id);
// The next `skip` allocations succeed, then `count` fail (count < 0: all).
void FailAllocations(int64_t skip, int64_t count);
void StopFailingAllocations();

// ---- data log (osab_data_log_*) ----
struct DataLogRecord {
  osab_log_info_t info;
  std::vector<uint8_t> bytes;
};
const std::vector<DataLogRecord>& DataLog();
void ClearDataLog();
size_t PendingDataLogBuffers();  // allocated, not yet committed or freed
void FailDataLogAllocations(bool fail);
// Appends every committed record to `path`: per record the words log code,
// log id, tap id, format and payload size (little endian), then the payload.
bool OpenDataLogFile(const std::string& path);
void CloseDataLogFile();

// ---- neural accelerator fake (npx_util_*) ----
struct NpxPropertySet {
  uint32_t prop_id;
  std::vector<uint32_t> words;
};
struct NpxState {
  int created = 0;
  int destroyed = 0;
  std::vector<std::pair<uint32_t, uint32_t>> create_props;  // id and value, last create
  std::vector<NpxPropertySet> sets;    // every successful set-property, in order
  std::vector<uint32_t> loaded_blobs;  // sizes of loaded blobs
  int executions = 0;
  // The input tensors of the last execution, as the model read them.
  std::vector<std::vector<uint8_t>> last_inputs;
};
const NpxState& Npx();
void NpxFailCreate(bool fail);
void NpxFailSetProperty(uint32_t prop_id, int32_t result);  // result 0 stops failing
void NpxFailGetProperty(uint32_t prop_id, int32_t result);
void NpxSetKpps(uint32_t kpps);  // answer of get-property 0x10000008
// Scores written, in turn, into the output tensor of each execution (int32
// words, as many as fit); the last set repeats.
void NpxSetScores(std::vector<std::vector<int32_t>> scores);
// The loaded model's tensors (get-property 4 and 5): their counts and each
// one's size in bytes; one input of 320 bytes and one output of 8 bytes until
// a test sets others. The fake owns their buffers, one per tensor and handle.
void NpxSetTensors(uint32_t inputs, uint32_t outputs, uint32_t input_bytes = 320,
                   uint32_t output_bytes = 8);
// A blob that starts "NPXB" describes its own model instead: u32 op (0
// identity: each output takes its input's bytes; 1 constant mask: every
// element of every output is the value; 2 scale: each output element is its
// input element times the value), u32 value, u32 input count, u32 output
// count, then per tensor (inputs first) u32 element count and u32 element
// bytes (2 or 4). Its tensors answer get-property 4 and 5 in its slot.
// Load results: non-zero makes every load answer it (0 stops failing); a
// malformed "NPXB" blob is refused with -1.
void NpxFailLoad(int32_t result);
// The one-byte answer of get-property 0x10000009 (the cost-figure select).
void NpxSetCostSelect(uint8_t value);

// ---- metadata ----
// Appends a node whose object has the given id and sample offset.
module_cmn_md_list_t* AddMetadata(module_cmn_md_list_t** list, uint32_t md_id, uint32_t offset);
size_t ListLength(const module_cmn_md_list_t* list);
void FreeMetadataList(module_cmn_md_list_t** list);

// A framework metadata handler: destroy frees nodes made by AddMetadata,
// propagate moves the held list and then the input's list to the output and
// carries the input's end of stream across.
class MetadataHandler {
 public:
  apmi_metadata_handler_t Record();
  int drops = 0;
  int propagations = 0;
  std::vector<apmi_md_len_rec_t> last_records;  // A and B of the last propagate
  uint32_t last_delay_us = 0;
};

}  // namespace trfw

#endif  // TRFW_TESTING_H_
