// Reads a line-based script into the live registry tree and writes a tree back out as such a
// script. A "+path" line opens a node, "name=value" lines fill it, and the next "+" line or the
// end of the script completes it; a new node enters the tree only then. "?" lines compare their
// numbers with the device identity, held in process-wide atomics, and decide whether reading goes
// on. An error leaves the nodes completed earlier in place. The producer refuses paths, names and
// values that the parser would not read back unchanged.
#define PW_LOG_MODULE_NAME "VUD"

#include "vud/vud_registry_script.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pw_log/log.h"

namespace vud {

using refcount::reffed_ptr;

namespace {

// Starts at 0, which no listed number can match because the "?" parser refuses a listed 0.
std::atomic<uint32_t> g_dev_cdt{0};
// Also starts at 0, but "&" lines may list 0, so "&+ 0" matches until a value is set.
std::atomic<uint32_t> g_dev_mlb{0};

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' || c == '\n';
}

const char* SkipBlanks(const char* p) {
  while (IsBlank(*p)) ++p;
  return p;
}

// Reads one unsigned 32-bit number at `p` with `base` (0: C prefixes). The
// number must be followed by a blank, `stop` or the end. A sign is refused.
bool ReadU32(const char* p, int base, char stop, uint32_t* out, const char** end_out) {
  // strtoul would itself skip blanks and take a sign, turning "-1" into a huge number, so both are
  // refused first.
  if (*p == '-' || *p == '+' || IsBlank(*p) || *p == '\0') return false;
  char* end = nullptr;
  // strtoul sets errno only on failure, so an old ERANGE has to be cleared.
  errno = 0;
  const unsigned long v = std::strtoul(p, &end, base);
  // 4294967296 is caught by the comparison where long has 64 bits and by ERANGE where it has 32.
  if (end == p || errno == ERANGE || v > UINT32_MAX) return false;
  // "12ab" is refused instead of being read as 12. The outputs are written only after every check
  // has passed.
  if (*end != '\0' && !IsBlank(*end) && *end != stop) return false;
  *out = static_cast<uint32_t>(v);
  *end_out = end;
  return true;
}

bool IsHexPrefixed(const char* p) { return p[0] == '0' && (p[1] == 'x' || p[1] == 'X'); }

}  // namespace

// --- device identity -----------------------------------------------------------

void VudRegistryScriptParser::SetDevCdtInfo(uint32_t cdt) { g_dev_cdt.store(cdt); }
void VudRegistryScriptParser::SetDevMlbInfo(uint32_t mlb) { g_dev_mlb.store(mlb); }
uint32_t VudRegistryScriptParser::GetDevCdtInfo() { return g_dev_cdt.load(); }
uint32_t VudRegistryScriptParser::GetDevMlbInfo() { return g_dev_mlb.load(); }

// --- parsing -------------------------------------------------------------------

VudErr VudRegistryScriptParser::ParseRegScript(const char* text) {
  return ParseRegScript(text, std::strlen(text));
}

VudErr VudRegistryScriptParser::ParseRegScript(const char* text, size_t size) {
  const void* nul = std::memchr(text, '\0', size);
  // A NUL ends the script even when size reaches further.
  if (nul != nullptr) size = static_cast<size_t>(static_cast<const char*>(nul) - text);
  size_t pos = 0;
  // Once applying is off, the remaining lines are not even checked for errors.
  while (pos < size && applying()) {
    const void* nl = std::memchr(text + pos, '\n', size - pos);
    const size_t end =
        nl != nullptr ? static_cast<size_t>(static_cast<const char*>(nl) - text) : size;
    const VudErr err = ParseLine(text + pos, end - pos);
    if (err != kErrNone) {
      // A new node whose command was cut short goes with the parser.
      command_ = 0;
      node_ = nullptr;
      return err;
    }
    // Steps over the newline. For a last line without one, pos becomes size + 1 and the loop ends.
    pos = end + 1;
  }
  // The last node has no "+" line after it, so it is added here.
  return CompleteCommand();
}

VudErr VudRegistryScriptParser::ParseLine(const char* text, size_t length) {
  // The limit covers the raw line, comment and blanks included.
  if (length > kVudRegistryScriptMaxLine) {
    PW_LOG_ERROR("Registry script line too long (%zu > %zu).", length, kVudRegistryScriptMaxLine);
    return kErrInvalidArg;
  }
  // Work on a NUL-terminated copy: the parts of a line are cut in place.
  const void* nul = std::memchr(text, '\0', length);
  if (nul != nullptr) length = static_cast<size_t>(static_cast<const char*>(nul) - text);
  VudErr err = line_.assign(text, static_cast<uint32_t>(length));
  if (err != kErrNone) return err;
  char* line = const_cast<char*>(line_.c_str());
  while (IsBlank(*line)) ++line;
  // A "#" cuts the line wherever it stands: "a=1#2" sets a to "1".
  if (char* hash = std::strchr(line, '#')) *hash = '\0';
  size_t n = std::strlen(line);
  while (n > 0 && IsBlank(line[n - 1])) line[--n] = '\0';
  // Blank and comment lines return before the skipping test, so they may stand between "?+" lines.
  if (n == 0) return kErrNone;

  // After a run of positive revision lines that did not match, only another
  // positive revision line may follow; anything else ends the script.
  if (skipping_ && !(line[0] == '?' && line[1] == '+')) {
    applying_ = false;
    return kErrNone;
  }
  switch (line[0]) {
    case '+':
      return ParseAddCommand(line + 1);
    case '?':
      return ParseRegCdtConfig(line);
    case '&':
      return ParseRegMlbConfig(line);
    default:
      // "?" and "&" lines do not close the open node, so an argument after them still goes to the
      // last "+" path.
      if (command_ == 0) {
        PW_LOG_ERROR("No current command for argument %s.", line);
        return kErrInvalidArg;
      }
      return ParseAddCommandArgument(line);
  }
}

VudErr VudRegistryScriptParser::ParseAddCommand(const char* path) {
  // Must come first, because the path and node of the previous command are overwritten below.
  VudErr err = CompleteCommand();
  if (err != kErrNone) return err;
  // Keep the path in one form: "/a/b", or "/" for the root. A trailing
  // slash would otherwise name an empty last node when the node is added.
  VudString normal;
  uint32_t depth = 0;
  const char* p = path;
  // Splits at slashes and drops empty parts: "//dev//a/" becomes "/dev/a" with depth 2.
  while (err == kErrNone) {
    while (*p == '/') ++p;
    if (*p == '\0') break;
    const char* end = std::strchr(p, '/');
    const size_t len = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
    if (++depth > kVudRegistryScriptMaxDepth) {
      PW_LOG_ERROR("Registry script path too deep (more than %u nodes): %s.",
                   static_cast<unsigned>(kVudRegistryScriptMaxDepth), path);
      return kErrInvalidArg;
    }
    err = normal.appendf("/%.*s", static_cast<int>(len), p);
    p += len;
  }
  if (err == kErrNone && depth == 0) err = normal.assign("/");
  if (err == kErrNone) err = node_path_.assign(normal.c_str());
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to set node path to %s.", path);
    return err;
  }
  reffed_ptr<VudRegistryNode> node;
  // An existing node is changed in place, so each property takes effect as its line is read.
  if (VudRegistryMgr::FindNodeByPath(node_path_.c_str(), &node) == kErrNone) {
    node_existed_ = true;
  } else {
    // Collected off the tree and added with all its properties in place.
    err = VudRegistryNode::Create("", &node);
    if (err != kErrNone) return err;
    node_existed_ = false;
  }
  node_ = static_cast<reffed_ptr<VudRegistryNode>&&>(node);
  command_ = '+';
  return kErrNone;
}

VudErr VudRegistryScriptParser::ParseAddCommandArgument(char* argument) {
  // Splits at the first "=", so "a=b=c" gives a the value "b=c". Blanks around the "=" are kept as
  // part of the name and the value.
  char* eq = std::strchr(argument, '=');
  if (eq == nullptr) {
    PW_LOG_ERROR("Invalid command argument %s.", argument);
    return kErrInvalidArg;
  }
  *eq = '\0';
  return node_->SetProp(argument, eq + 1, true);
}

// Does nothing when no command is open. The state is reset even if the add fails, so the same node
// is not tried twice.
VudErr VudRegistryScriptParser::CompleteCommand() {
  VudErr err = kErrNone;
  if (command_ == '+' && node_ && !node_existed_) {
    err = VudRegistryMgr::AddNodeWithPath(node_path_.c_str(), node_.get());
  }
  command_ = 0;
  node_ = nullptr;
  node_existed_ = false;
  return err;
}

VudErr VudRegistryScriptParser::ParseRegCdtConfig(const char* line) {
  if (line[0] != '?' || (line[1] != '+' && line[1] != '-')) {
    PW_LOG_ERROR("Failed to parse cdt info %s.", line);
    return kErrInvalidArg;
  }
  const bool positive = line[1] == '+';
  // After a match, further "?+" lines are passed over unread. A run of them is thus an "or": on
  // device 0x20, "?+ 0x10" followed by "?+ 0x20" goes on.
  if (positive && section_matched_) return kErrNone;
  const char* rest = SkipBlanks(line + 2);
  const uint32_t cdt = GetDevCdtInfo();
  bool match = false;
  if (std::strchr(rest, ':') != nullptr) {
    uint32_t value = 0;
    uint32_t mask = 0;
    const char* end = nullptr;
    if (!ReadU32(rest, 0, ':', &value, &end) || value == 0 || *SkipBlanks(end) != ':') {
      PW_LOG_ERROR("Failed to parse reg cdt info.");
      return kErrInvalidArg;
    }
    const char* m = SkipBlanks(SkipBlanks(end) + 1);
    // A zero mask is refused, as it would match every device.
    if (!ReadU32(m, 0, '\0', &mask, &end) || mask == 0 || *SkipBlanks(end) != '\0') {
      PW_LOG_ERROR("Failed to parse reg cdt mask.");
      return kErrInvalidArg;
    }
    // Only the bits in the mask count: device 0x1234 matches 0x1200:0xff00, because the difference
    // 0x34 lies outside the mask.
    match = ((cdt ^ value) & mask) == 0;
  } else if (*rest == '\0') {
    // A bare "?+" matches every device and a bare "?-" excludes none, so the script goes on after
    // either.
    match = positive;
  } else {
    // Runs to the end even after a match, so a malformed number later in the list still fails the
    // line. Numbers need their 0x: "10" is refused.
    for (const char* p = rest; *p != '\0'; p = SkipBlanks(p)) {
      uint32_t value = 0;
      const char* end = nullptr;
      if (!IsHexPrefixed(p) || !ReadU32(p, 16, '\0', &value, &end) || value == 0) {
        PW_LOG_ERROR("Failed to parse reg cdt info %s.", p);
        return kErrInvalidArg;
      }
      if (value == cdt) match = true;
      p = end;
    }
  }
  if (positive) {
    section_matched_ = match;
    // A miss leaves applying_ as it is, so that the next line can still be read and may be another
    // "?+".
    skipping_ = !match;
    if (match) {
      applying_ = true;
      PW_LOG_INFO("The reg cdt matches the device cdt.");
    } else {
      PW_LOG_DEBUG("Device cdt info = 0x%x.", static_cast<unsigned>(cdt));
      PW_LOG_DEBUG("The reg cdt does not match the device cdt.");
    }
  } else if (!skipping_) {
    // On device 0x10, "?- 0x10" ends the script and "?- 0x20" lets it go on.
    applying_ = !match;
  }
  return kErrNone;
}

VudErr VudRegistryScriptParser::ParseRegMlbConfig(const char* line) {
  if (line[0] != '&' || (line[1] != '+' && line[1] != '-')) {
    PW_LOG_ERROR("Failed to parse MLB info %s.", line);
    return kErrInvalidArg;
  }
  const uint32_t mlb = GetDevMlbInfo();
  bool listed = false;
  for (const char* p = SkipBlanks(line + 2); *p != '\0'; p = SkipBlanks(p)) {
    uint32_t value = 0;
    const char* end = nullptr;
    // Base 0 takes decimal, octal and hex, and 0 is allowed, unlike in "?" lists.
    if (!ReadU32(p, 0, '\0', &value, &end)) {
      PW_LOG_ERROR("Failed to parse reg MLB info %s.", p);
      return kErrInvalidArg;
    }
    if (value == mlb) listed = true;
    p = end;
  }
  // For board 5, "&+ 5 7" gives true and "&- 5 7" false. An empty list gives false for "&+" and
  // true for "&-".
  board_match_ = line[1] == '+' ? listed : !listed;
  if (board_match_) PW_LOG_INFO("The reg MLB matches the device MLB.");
  return kErrNone;
}

// --- producing -----------------------------------------------------------------

namespace {

// Carried through the walk as its context pointer. The callback's bool can only say go on or stop,
// so an error is kept in err.
struct ProduceState {
  VudString* out;
  int64_t only;  // the node to write, or -1 for all
  int64_t index;
  VudErr err;
};

bool EndsBlank(const char* s) {
  const size_t n = std::strlen(s);
  return n > 0 && IsBlank(s[n - 1]);
}

// Whether a node path reads back as itself after "+".
bool PathWritable(const char* path) {
  // The parser would cut the path at "#" or a newline and trim blanks at its end.
  return std::strpbrk(path, "\n#") == nullptr && !EndsBlank(path);
}

// Whether "name=value" reads back as this name and value.
bool PropWritable(const char* name, const char* value) {
  if (std::strpbrk(name, "\n#=") != nullptr) return false;
  // A leading blank would be trimmed and a leading "+", "?" or "&" read as a command. The empty
  // name is tested first because strchr also finds the terminating NUL.
  if (name[0] != '\0' && (IsBlank(name[0]) || std::strchr("+?&", name[0]) != nullptr)) return false;
  return std::strpbrk(value, "\n#") == nullptr && !EndsBlank(value);
}

// Appends a, b and c, growing the buffer by doubling.
VudErr Append(VudString* out, const char* a, const char* b, const char* c) {
  const size_t need = out->length() + std::strlen(a) + std::strlen(b) + std::strlen(c);
  // need leaves out the NUL, so a length equal to the capacity also grows. With capacity 64, a
  // need of 70 reserves 128 and a need of 200 reserves 200.
  if (need >= out->capacity()) {
    size_t grow = static_cast<size_t>(out->capacity()) * 2;
    if (grow < need) grow = need;
    if (grow >= UINT32_MAX) return kErrNoSpace;
    const VudErr err = out->reserve(static_cast<uint32_t>(grow));
    if (err != kErrNone) return err;
  }
  return out->appendf("%s%s%s", a, b, c);
}

VudErr ProduceNode(VudRegistryNode* node, bool separate, VudString* out) {
  VudString path;
  VudErr err = VudRegistryMgr::GetNodePathUnderLock(node, &path);
  if (err != kErrNone) return err;
  if (!PathWritable(path.c_str())) {
    PW_LOG_ERROR("Registry node %s cannot be written to a script.", path.c_str());
    return kErrInvalidValue;
  }
  // Puts an empty line between nodes, which the parser ignores; the first node gets none.
  if (separate && out->length() > 0 && (err = Append(out, "\n", "", "")) != kErrNone) {
    return err;
  }
  if ((err = Append(out, "+", path.c_str(), "\n")) != kErrNone) return err;
  for (VudRegistryProp* prop = node->first_prop(); prop != nullptr; prop = prop->next()) {
    // A null value is written as "name=" and reads back as an empty text.
    const char* value = prop->value() != nullptr ? prop->value() : "";
    if (!PropWritable(prop->name(), value)) {
      PW_LOG_ERROR("Registry property %s of %s cannot be written to a script.", prop->name(),
                   path.c_str());
      return kErrInvalidValue;
    }
    if ((err = Append(out, prop->name(), "=", value)) != kErrNone ||
        (err = Append(out, "\n", "", "")) != kErrNone) {
      return err;
    }
  }
  return kErrNone;
}

VudErr Produce(VudRegistryNode* node, int64_t only, VudString* out) {
  // An empty string keeps the room its caller reserved.
  if (out->length() != 0) out->clear();
  ProduceState state{out, only, 0, kErrNone};
  node->Traverse(
      [](void* ctx, VudRegistryNode* n) {
        auto* s = static_cast<ProduceState*>(ctx);
        const int64_t index = s->index++;
        // Returning true moves on to the next node. With only = 2, nodes 0 and 1 pass by, node 2
        // is written and the walk ends there.
        if (s->only >= 0 && index != s->only) return true;
        s->err = ProduceNode(n, s->only < 0, s->out);
        return s->err == kErrNone && s->only < 0;
      },
      &state);
  // A position past the last node is no error: out stays empty and the result is kErrNone.
  return state.err;
}

}  // namespace

VudErr VudRegistryScriptProducer::ProduceRegScript(VudRegistryNode* node, VudString* out) {
  return Produce(node, -1, out);
}

VudErr VudRegistryScriptProducer::ProduceRegScriptNode(VudRegistryNode* node, uint32_t n,
                                                       VudString* out) {
  // n widens to 64 bits, so even 4294967295 stays positive and is not mistaken for -1.
  return Produce(node, n, out);
}

}  // namespace vud
