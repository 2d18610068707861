/*
 * Loads 3D lookup tables per brightness level for one display panel from a JSON file and hands
 * them out by colour mode. The exported factory makes a parser for a panel name; its Init looks
 * through four folders and keeps the modes of the first file that parses. Until Init has
 * succeeded, and again after Deinit, the parameter and op calls are refused. Those calls find
 * their handler in a map of member pointers and run it under lock_, reading the interval_ and
 * modes_ that Init left behind.
 */
#include "ba_parser.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "json/reader.h"
#include "pathroot/pathroot.h"
#include "tdmx/debug_log.h"
#include "tdmx/result.h"

namespace tdmx {
namespace {

constexpr const char* kFilePrefix = "odcm_brightness_aware_calib_data";
constexpr size_t kPathCapacity = 256;
constexpr int32_t kDefaultInterval = 5;
constexpr long kMaxLevel = 100;

// A member of an object; null for a missing key or a value that is not an
// object (jsoncpp would refuse the lookup).
const Json::Value& Member(const Json::Value& value, const char* key) {
  // A null result is not an object either, so lookups can be chained: a missing Applicability
  // makes each of its fields null without further checks. Otherwise the reference points into the
  // caller's value and lives no longer than it.
  if (!value.isObject() || !value.isMember(key)) {
    return Json::Value::nullSingleton();
  }
  return value[key];
}

// Text, or empty for a value of another type.
std::string Text(const Json::Value& value) { return value.isString() ? value.asString() : ""; }

// An unsigned integer, or 0 for a value of another type or a negative one.
uint32_t Unsigned(const Json::Value& value) { return value.isUInt() ? value.asUInt() : 0; }

// Comma-separated unsigned decimal numbers. Leading white space is skipped
// and anything after the digits ignored; a token without digits reads 0 and
// a number beyond 32 bits reads 4294967295.
std::vector<uint32_t> Tokens(const std::string& text) {
  // " 12x,,7" gives 12, 0, 7, and "1,2," gives 1, 2, 0, since the part after the last comma counts
  // as a token too. Empty text gives no tokens at all.
  std::vector<uint32_t> values;
  if (text.empty()) {
    return values;
  }
  size_t start = 0;
  while (true) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    size_t i = start;
    while (i < end && std::isspace(static_cast<unsigned char>(text[i]))) {
      ++i;
    }
    uint64_t v = 0;
    while (i < end && text[i] >= '0' && text[i] <= '9') {
      v = v * 10 + static_cast<uint64_t>(text[i] - '0');
      // v is at most 4294967295 before each step, so v * 10 plus a digit fits in 64 bits and the
      // overflow is seen here before the value is narrowed.
      if (v > UINT32_MAX) {
        v = UINT32_MAX;
        while (i < end && text[i] >= '0' && text[i] <= '9') {
          ++i;
        }
        break;
      }
      ++i;
    }
    values.push_back(static_cast<uint32_t>(v));
    if (end == text.size()) {
      break;
    }
    start = end + 1;
  }
  return values;
}

// A level key as a decimal integer (a key without leading digits is 0).
long LevelOf(const std::string& key) {
  // strtol sets errno on overflow but does not clear it on success, so a stale ERANGE must be
  // removed first. Overflow becomes -1 or 101, both outside 0 to 100, and the caller skips the
  // level.
  errno = 0;
  long v = std::strtol(key.c_str(), nullptr, 10);
  if (errno == ERANGE) {
    v = v < 0 ? -1 : kMaxLevel + 1;
  }
  return v;
}

// A panel name goes into a file name: a folder separator or ".." would
// reach outside the calibration folders.
bool IsFileNamePart(const std::string& name) {
  return name.find('/') == std::string::npos && name.find("..") == std::string::npos;
}

class BrightnessAwareFactoryIntfImp : public BrightnessAwareFactoryIntf {
 public:
  ~BrightnessAwareFactoryIntfImp() override = default;
  std::unique_ptr<BrightnessAwareIntf> CreateBrightnessAwareParser(
      std::string panel_name) override {
    auto parser = std::make_unique<BAParserImp>(std::move(panel_name));
    DebugDebug("BrightnessAwareFactoryIntfImp::%s: BAParserImp created", __func__);
    return parser;
  }
};

}  // namespace

const char* const BAParserImp::kSearchDirs[4] = {"/data/vendor/display", "/vendor/etc/display",
                                                 "/oem/etc", "/odm/etc/display"};

ColorPrimaries GetColorPrimary(const std::string& text) {
  if (text == "sRGB") return kColorPrimariesSrgb;
  if (text == "P3") return kColorPrimariesP3;
  if (text == "BT2020") return kColorPrimariesBt2020;
  if (text == "ColorPrimaries_MAX") return kColorPrimariesMax;
  return kColorPrimariesP3;
}

// Unknown text falls back to sRGB here, while GetColorPrimary falls back to P3; a mode without an
// Applicability object is therefore filed under P3 with sRGB gamma. Both compare exactly, case
// included.
GammaTransfer GetGammaTransfer(const std::string& text) {
  if (text == "sRGB") return kGammaTransferSrgb;
  if (text == "2p2") return kGammaTransfer2p2;
  if (text == "Transfer_MAX") return kGammaTransferMax;
  return kGammaTransferSrgb;
}

// A parameter or op missing from these maps is answered with kUnsupported. A new one needs a
// handler of the same signature and an entry here; handlers run with lock_ held and do not take it
// themselves.
BAParserImp::BAParserImp(std::string panel_name) : panel_name_(std::move(panel_name)) {
  getters_[kBrightnessAwareInterval] = &BAParserImp::GetInterval;
  ops_[kBrightnessAwareProcessConfig] = &BAParserImp::ProcessConfig;
}

// Repeated calls after a success return kOk without reading again; after Deinit the files are
// searched anew. modes_ is replaced only at the end, so a failure leaves the earlier list in
// place.
int BAParserImp::Init() {
  std::lock_guard lock(lock_);
  if (initialised_) {
    return kOk;
  }
  if (panel_name_.empty()) {
    DebugError("BAParserImp::%s: panel name string is empty", __func__);
    return kInvalid;
  }
  if (!IsFileNamePart(panel_name_)) {
    DebugError("BAParserImp::%s: panel name %s is not a file name", __func__, panel_name_.c_str());
    return kInvalid;
  }
  std::vector<std::string> paths;
  for (const char* dir : kSearchDirs) {
    char path[kPathCapacity];
    const int n =
        snprintf(path, sizeof(path), "%s/%s_%s.json", dir, kFilePrefix, panel_name_.c_str());
    if (n < 0) {
      DebugError("BAParserImp::%s: error encoding %s in %s", __func__, kFilePrefix, dir);
      return kInvalid;
    }
    // snprintf returns the length it needed without the null, so 255 fits and 256 means a cut
    // path. One path too long fails Init before any file is opened.
    if (static_cast<size_t>(n) >= sizeof(path)) {
      // A cut path would name another file.
      DebugError("BAParserImp::%s: path of %s in %s is longer than %zu characters", __func__,
                 kFilePrefix, dir, sizeof(path) - 1);
      return kInvalid;
    }
    paths.emplace_back(path);
  }
  std::vector<BrightnessAwareMode> list;
  bool parsed = false;
  for (const std::string& path : paths) {
    // A missing, empty or malformed file moves the search to the next folder, with list still
    // empty because a failed parse adds nothing. A file that parses ends the search even when it
    // has no modes for the panel, and Init then fails below.
    if (ParseFile(path, list)) {
      parsed = true;
      break;
    }
  }
  if (!parsed) {
    return kInvalid;
  }
  if (list.empty()) {
    DebugDebug("BAParserImp::%s: list is empty", __func__);
    return kInvalid;
  }
  modes_ = std::move(list);
  DebugDebug("BAParserImp::%s: modes list size is %d", __func__, static_cast<int>(modes_.size()));
  initialised_ = true;
  return kOk;
}

int BAParserImp::Deinit() {
  std::lock_guard lock(lock_);
  initialised_ = false;
  return kOk;
}

int BAParserImp::SetParameter(BrightnessAwareParams param, const GenericPayload& payload) {
  std::lock_guard lock(lock_);
  if (!initialised_) {
    DebugError("BAParserImp::%s: Implementation not initialized", __func__);
    return kInvalid;
  }
  const auto it = setters_.find(param);
  if (it == setters_.end()) {
    DebugError("BAParserImp::%s: setparameter not supported %d", __func__, static_cast<int>(param));
    return kUnsupported;
  }
  return (this->*(it->second))(payload);
}

int BAParserImp::GetParameter(BrightnessAwareParams param, GenericPayload* payload) {
  std::lock_guard lock(lock_);
  if (!initialised_) {
    DebugError("BAParserImp::%s: Implementation not initialized", __func__);
    return kInvalid;
  }
  if (payload == nullptr) {
    DebugError("BAParserImp::%s: output parameter is invalid", __func__);
    return kInvalid;
  }
  const auto it = getters_.find(param);
  if (it == getters_.end()) {
    DebugError("BAParserImp::%s: getparameter not supported %d", __func__, static_cast<int>(param));
    return kUnsupported;
  }
  return (this->*(it->second))(payload);
}

int BAParserImp::ProcessOps(BrightnessAwareOps op, const GenericPayload& input,
                            GenericPayload* output) {
  std::lock_guard lock(lock_);
  if (!initialised_) {
    DebugError("BAParserImp::%s: Implementation not initialized", __func__);
    return kInvalid;
  }
  if (output == nullptr) {
    DebugError("BAParserImp::%s: output payload is null", __func__);
    return kInvalid;
  }
  const auto it = ops_.find(op);
  if (it == ops_.end()) {
    DebugError("BAParserImp::%s: Unsupported op property called - Val %d", __func__,
               static_cast<int>(op));
    return kUnsupported;
  }
  return (this->*(it->second))(input, output);
}

int BAParserImp::GetInterval(GenericPayload* payload) {
  DebugDebug("BAParserImp::%s: inside GetInterval", __func__);
  int32_t* value = nullptr;
  uint32_t count = 0;
  // The payload must already hold exactly one int32_t, as the result is written through the
  // pointer it returns. Its own error code is passed on; a wrong count gives kInvalid.
  const int rc = payload->GetPayload(value, &count);
  if (rc != kOk || value == nullptr || count != 1) {
    DebugError("BAParserImp::%s: Error getting interval from payload.", __func__);
    return rc != kOk ? rc : kInvalid;
  }
  *value = interval_;
  return kOk;
}

int BAParserImp::ProcessConfig(const GenericPayload& input, GenericPayload* output) {
  BrightnessAwareModeQuery* query = nullptr;
  uint32_t count = 0;
  if (input.GetPayload(query, &count) != kOk || query == nullptr || count != 1) {
    DebugError("BAParserImp::%s: get input payload failed", __func__);
    return kInvalid;
  }
  BrightnessAwareLuts* luts = nullptr;
  count = 0;
  if (output->GetPayload(luts, &count) != kOk || luts == nullptr || count != 1) {
    DebugError("BAParserImp::%s: get output payload failed", __func__);
    return kInvalid;
  }
  // All three fields must be equal, with no nearest match; the first mode in the list wins if two
  // agree. Without a match luts is left untouched.
  for (const BrightnessAwareMode& mode : modes_) {
    if (mode.color_primaries == query->color_primaries &&
        mode.gamma_transfer == query->gamma_transfer &&
        mode.render_intent == query->render_intent) {
      DebugDebug("BAParserImp::%s: found matching brightness aware mode", __func__);
      luts->levels = mode.levels;
      return kOk;
    }
  }
  DebugDebug("BAParserImp::%s: no matching brightness aware mode found", __func__);
  return kInvalid;
}

bool BAParserImp::FileExists(const std::string& path) {
  std::FILE* file = vek::pathroot::FOpen(path.c_str(), "r");
  if (file == nullptr) {
    DebugVerbose("BAParserImp::%s: file %s does not exist", __func__, path.c_str());
    return false;
  }
  std::fclose(file);
  DebugVerbose("BAParserImp::%s: file %s exists", __func__, path.c_str());
  return true;
}

std::string BAParserImp::ReadFromFile(const std::string& path) {
  std::FILE* file = vek::pathroot::FOpen(path.c_str(), "rb");
  if (file == nullptr) {
    DebugDebug("BAParserImp::%s: unable to read %s", __func__, path.c_str());
    return "";
  }
  DebugVerbose("BAParserImp::%s: reading from %s", __func__, path.c_str());
  std::string text;
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    size = std::ftell(file);
  }
  if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    return "";
  }
  text.resize(static_cast<size_t>(size));
  const size_t read = std::fread(text.data(), 1, text.size(), file);
  // A short read without a stream error is accepted, and text is cut to the bytes received, so no
  // trailing nulls reach the JSON reader. After an error nothing is kept.
  if (read != text.size() && std::ferror(file)) {
    DebugError("BAParserImp::%s: error: expected %d bytes. Read %d bytes", __func__,
               static_cast<int>(size), static_cast<int>(read));
    std::fclose(file);
    return "";
  }
  std::fclose(file);
  text.resize(read);
  DebugDebug("BAParserImp::%s: read successfully", __func__);
  return text;
}

bool BAParserImp::ParseFile(const std::string& path, std::vector<BrightnessAwareMode>& list) {
  if (!FileExists(path)) {
    return false;
  }
  const std::string text = ReadFromFile(path);
  if (text.empty()) {
    DebugDebug("BAParserImp::%s: json string from reading file is empty", __func__);
    return false;
  }
  if (ParseBrightnessAwareModes(text, list) != kOk) {
    DebugDebug("BAParserImp::%s: unable to parse brightness aware modes", __func__);
    return false;
  }
  return true;
}

int BAParserImp::ParseBrightnessAwareModes(const std::string& text,
                                           std::vector<BrightnessAwareMode>& list) {
  // Strict mode: the root an object or an array, comments refused where the
  // reader checks for them (it passes over one inside an object), none kept.
  Json::Reader reader(Json::Features::strictMode());
  Json::Value root;
  if (!reader.parse(text, root, /*collectComments=*/false)) {
    return kInvalid;
  }
  const Json::Value& interval = Member(root, "Interval");
  int32_t step = interval.isInt() ? interval.asInt() : 0;
  // A missing or non-integer Interval reads 0 and so takes the default as well: 0 and 101 become
  // 5, while 1 and 100 are kept.
  if (step < 1 || step > 100) {
    DebugDebug(
        "BAParserImp::%s: brightness percentage interval is out of range: %d. Defaulting to 5 "
        "percent",
        __func__, step);
    step = kDefaultInterval;
  }
  interval_ = step;

  // Modes are added only once the whole file has been read.
  std::vector<BrightnessAwareMode> modes;
  // The panel name serves both as part of the file name and as a key in the root object. Without
  // that key the parse still succeeds and adds no modes.
  const Json::Value& panel = Member(root, panel_name_.c_str());
  if (panel.isObject()) {
    for (const std::string& name : panel.getMemberNames()) {
      BrightnessAwareMode mode;
      // One refused mode drops the whole file, including modes read before it.
      if (ParseBrightnessAwareMode(panel[name], name, mode) != kOk) {
        return kInvalid;
      }
      modes.push_back(std::move(mode));
      DebugDebug("BAParserImp::%s: Added brightness aware mode: %s", __func__, name.c_str());
    }
  }
  for (BrightnessAwareMode& mode : modes) {
    list.push_back(std::move(mode));
  }
  return kOk;
}

int BAParserImp::ParseBrightnessAwareMode(const Json::Value& value, const std::string& name,
                                          BrightnessAwareMode& mode) {
  mode.name = name;
  const Json::Value& applicability = Member(value, "Applicability");
  mode.color_primaries = GetColorPrimary(Text(Member(applicability, "ColorPrimaries")));
  mode.gamma_transfer = GetGammaTransfer(Text(Member(applicability, "GammaTransfer")));
  mode.render_intent = Unsigned(Member(applicability, "RenderIntent"));
  mode.render_intent_name = Text(Member(applicability, "RenderIntentName"));

  const Json::Value& levels = Member(value, "Levels");
  if (!levels.isObject()) {
    return kOk;
  }
  // One record is reused for every level, on the heap because 4913 entries are large for a stack.
  // It must be reset for each level, or a shorter table would keep values of the one before.
  auto record = std::make_unique<lut3d_info>();
  for (const std::string& key : levels.getMemberNames()) {
    const long level = LevelOf(key);
    if (level < 0 || level > kMaxLevel) {
      DebugDebug("BAParserImp::%s: Brightness level out of range: %d. Skipping %s", __func__,
                 static_cast<int>(level < INT_MIN   ? INT_MIN
                                  : level > INT_MAX ? INT_MAX
                                                    : level),
                 key.c_str());
      continue;
    }
    *record = lut3d_info{};
    const Json::Value& gamut = Member(levels[key], "PostBlendGamut");
    const Json::Value& grid = Member(gamut, "SamplingGrid");
    // Tells an absent grid, marked by the flag, from a present one with too few numbers, whose
    // missing points read 0; numbers past the 17th are ignored.
    if (grid.isNull()) {
      record->no_sampling_grid = 1;
    } else {
      uint32_t g[kLut3dGridPoints] = {};
      const std::vector<uint32_t> tokens = Tokens(Text(grid));
      for (size_t i = 0; i < kLut3dGridPoints && i < tokens.size(); ++i) {
        g[i] = tokens[i];
      }
      for (uint32_t a = 0; a < kLut3dGridPoints; ++a) {
        for (uint32_t b = 0; b < kLut3dGridPoints; ++b) {
          for (uint32_t c = 0; c < kLut3dGridPoints; ++c) {
            // in[0] changes fastest. For a = 1, b = 2, c = 3 the index is 289 + 34 + 3 = 326, and
            // in becomes g[3], g[2], g[1]. The factors 17 and 289 hold only for a 17-point grid,
            // whose last index is 4912.
            lut3d_info::Entry& e = record->entries[289 * a + 17 * b + c];
            e.in[0] = g[c];
            e.in[1] = g[b];
            e.in[2] = g[a];
          }
        }
      }
    }
    record->num_entries = Unsigned(Member(gamut, "NumEntries"));
    // This fails the whole file, unlike a level out of range, which is only skipped.
    if (record->num_entries > kLut3dEntries) {
      // The record holds 4913 entries: more would be written past it.
      DebugError("BAParserImp::%s: NumEntries %u of level %s is more than %u", __func__,
                 record->num_entries, key.c_str(), kLut3dEntries);
      return kInvalid;
    }
    const std::vector<uint32_t> lut = Tokens(Text(Member(gamut, "Lut")));
    // Entry n takes numbers 3n to 3n + 2, so entry 2 takes those at 6, 7 and 8. Where the list is
    // too short, out keeps its value from the reset; a full table needs 14739 numbers.
    for (uint32_t n = 0; n < record->num_entries; ++n) {
      for (uint32_t k = 0; k < 3; ++k) {
        const size_t index = 3 * size_t{n} + k;
        if (index < lut.size()) {
          record->entries[n].out[k] = lut[index];
        }
      }
    }
    mode.levels.insert_or_assign(static_cast<uint32_t>(level), *record);
  }
  return kOk;
}

}  // namespace tdmx

// extern "C" keeps the name unmangled and the visibility exports it, so the function can be looked
// up by name in the loaded library. The factory is a static object: callers must not delete the
// pointer.
extern "C" __attribute__((visibility("default"))) tdmx::BrightnessAwareFactoryIntf*
GetBrightnessAwareFactoryIntf() {
  static tdmx::BrightnessAwareFactoryIntfImp factory;
  return &factory;
}
