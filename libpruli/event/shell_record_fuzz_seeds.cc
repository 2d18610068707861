// Writes the seed corpus of pruli_shell_record_fuzz: records of the shell
// commands the peer sends, each made by the record writer and checked here
// to run.
//
// Regenerate (from a host build):
//   build/host/libpruli/event/pruli_shell_record_fuzz_seeds libpruli/event/fuzz_corpus_shell
#include <cstdio>
#include <string>
#include <vector>

#include "event/event_shell.h"
#include "glue/glue.h"
#include "testing/engine_entry.h"
#include "testing/fake_host.h"

namespace {

// Builds one shell command record per table row, runs it in a newly created engine context, and
// saves the bytes if the command handler returns 0. The record goes from the writer to the handler
// and to the file unchanged, so the corpus holds what was run. Any failure stops the program with
// status 1 and leaves earlier files in place.
struct Seed {
  const char* name;
  const char* command;
  std::vector<int32_t> ints;
  std::vector<const char*> strings;
};

// Argument counts come from the list lengths: "set-trove" gives one integer and one string, "help"
// none of either. The "unknown" row passes only if the handler also returns 0 for a command name
// it does not have.
const Seed kSeeds[] = {
    {"set-trove", "set_trove_value", {5}, {"steps"}},
    {"task-info", "print_task_info", {}, {}},
    {"fps", "print_fps", {1, 0}, {}},
    {"trace", "trace_events", {0}, {}},
    {"troves", "print_trove_values", {}, {}},
    {"enable-trace", "enable_trace", {}, {"lopower", "1f"}},
    {"z-level", "set_task_z_level", {0, 3}, {}},
    {"text-blob", "print_text_blob", {0, 7}, {}},
    {"help", "help", {}, {}},
    {"unknown", "no_such_command", {1, 2, 3}, {"a", "bcdef"}},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  for (const Seed& seed : kSeeds) {
    int ni = static_cast<int>(seed.ints.size()), ns = static_cast<int>(seed.strings.size());
    int size = shell_command_record_size(seed.command, ni, ns, seed.strings.data());
    std::vector<uint8_t> record(static_cast<size_t>(size));
    // The writer must fill exactly the size computed beforehand; a size of 0 means that no record
    // could be laid out.
    if (size == 0 || write_shell_command_record(seed.command, ni, ns, seed.ints.data(), seed.strings.data(),
                                                record.data(), size) != size) {
      return 1;
    }
    // Declared before the context that keeps using it, and so still alive when glueDelete runs.
    pruli::testing::FakeHost host;
    gluecontext* ctx = glueCreate(&host);
    if (ctx == nullptr || glue_main_init(ctx, 0, nullptr) != 0) return 1;
    int result = pruli::testing::InEntry(
        ctx, host.monotonic_ms, [&] { return handle_remote_shell_command_callback(ctx, record.data(), size); });
    // The context is closed and deleted before the result is judged, so a refused record takes the
    // same way down as an accepted one.
    glueCloseEvent(ctx, host.monotonic_ms);
    glueDelete(ctx);
    if (result != 0) {
      std::fprintf(stderr, "%s: the record did not run (%d)\n", seed.name, result);
      return 1;
    }
    FILE* f = std::fopen((std::string(argv[1]) + "/gen-" + seed.name).c_str(), "wb");
    if (f == nullptr) return 1;
    bool ok = std::fwrite(record.data(), 1, record.size(), f) == record.size();
    // fclose comes first in the test, so the file is closed even when the write was short.
    if (std::fclose(f) != 0 || !ok) return 1;
  }
  return 0;
}
