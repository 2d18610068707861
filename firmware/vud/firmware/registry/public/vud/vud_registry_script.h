#pragma once

// Registry scripts: the line language that creates nodes and sets
// properties, with revision ("?+", "?-") and board ("&+", "&-") conditions,
// and its producer, which writes a subtree back as a script.
//
//   +/dev/tcs3701/0        make the node current (created when missing)
//   bus_addr=0x39          set a property of the current node
//   ?+ 0x10 0x20           the rest applies on these revisions only
//   ?+ 0x100:0xF00         ... or on revisions matching value under mask
//   ?- 0x30                the rest does not apply on this revision
//   &+ 5 7                 the rest applies on these boards only
//   # comment              (from "#" to the end of any line)

#include <cstddef>
#include <cstdint>

#include "vud/vud_err.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_registry.h"
#include "vud/vud_string.h"

namespace vud {

// Bounds on script input: a longer line or a deeper node path is refused.
inline constexpr size_t kVudRegistryScriptMaxLine = 4096;
inline constexpr uint32_t kVudRegistryScriptMaxDepth = 32;

// One parse of one script (on the stack).
class VudRegistryScriptParser {
 public:
  VudRegistryScriptParser() = default;
  VudRegistryScriptParser(const VudRegistryScriptParser&) = delete;
  VudRegistryScriptParser& operator=(const VudRegistryScriptParser&) = delete;

  // The device identity the conditions test (process-wide, 0 until set).
  static void SetDevCdtInfo(uint32_t cdt);
  static void SetDevMlbInfo(uint32_t mlb);
  static uint32_t GetDevCdtInfo();
  static uint32_t GetDevMlbInfo();

  // Parses a NUL-terminated script and applies it to the registry. Stops
  // at the first error (earlier lines stay applied) or at a condition that
  // excludes this device.
  VudErr ParseRegScript(const char* text);
  // The same for `size` bytes of text (it stops early at a NUL).
  VudErr ParseRegScript(const char* text, size_t size);

  // One line without its "\n".
  VudErr ParseLine(const char* line, size_t length);
  VudErr ParseAddCommand(const char* path);
  VudErr ParseAddCommandArgument(char* argument);
  VudErr CompleteCommand();
  VudErr ParseRegCdtConfig(const char* line);
  VudErr ParseRegMlbConfig(const char* line);

  // Whether later lines still apply.
  bool applying() const { return applying_ && board_match_; }

 private:
  char command_ = 0;
  VudString node_path_;
  refcount::reffed_ptr<VudRegistryNode> node_;
  bool node_existed_ = false;
  bool applying_ = true;
  bool board_match_ = true;
  bool section_matched_ = false;
  bool skipping_ = false;
  VudString line_;
};

class VudRegistryScriptProducer {
 public:
  // Writes `node` and its subtree as a script into `out`. A name or value
  // that would not read back as itself (a line break, "#", a trailing
  // blank, a command character leading a property name, "=" in a name) is
  // refused with kErrInvalidValue.
  static VudErr ProduceRegScript(VudRegistryNode* node, VudString* out);
  // Writes only node number `n` (from 0, in walk order) of the subtree;
  // `out` is empty when the subtree has fewer nodes.
  static VudErr ProduceRegScriptNode(VudRegistryNode* node, uint32_t n, VudString* out);
};

namespace vud_registry {
// The firmware's built-in registry content, loaded at start-up.
inline constexpr size_t kVudRegistrySize = 25664;  // with the NUL
extern const char kVudRegistry[kVudRegistrySize];
}  // namespace vud_registry

}  // namespace vud
