/*
 * Converts between display brightness from 0 to 1 and the panel's dbv steps, using two measured
 * curves, doze and normal, read from a JSON table. ParseTable checks everything up front, and the
 * conversions rely on it: brightness strictly rises and dbv never falls along a curve. Loading
 * starts by clearing the old table, so after a failure the curves are empty and the conversions
 * give 0 until a later load succeeds.
 */
#include "display_offload_service/display_config.h"

#include <android/log.h>
#include <json/json.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <sstream>

#include "pathroot/pathroot.h"

namespace vendor::norvale::wearable::display::common {
namespace {

constexpr char kTag[] = "display_config";
// The largest table read; a panel's curves are a few hundred bytes.
constexpr size_t kMaxTableBytes = 64 * 1024;
constexpr double kMaxDbv = 65535;

// A JSON number that is a whole number in [0, kMaxDbv].
bool ReadDbv(const Json::Value& value, uint32_t* out) {
  if (!value.isNumeric()) return false;
  const double number = value.asDouble();
  // The range test is written as a negation so that NaN fails it too. 204.0 passes as 204, while
  // 204.5 and 65536 are refused.
  if (!(number >= 0 && number <= kMaxDbv) || number != std::floor(number)) return false;
  *out = static_cast<uint32_t>(number);
  return true;
}

bool ReadCurve(const Json::Value& root, const char* name, std::vector<DisplayConfig::Point>* curve,
               std::string* error) {
  const Json::Value& points = root[name];
  // A missing name reads as null and fails here as well. Two points are the least that form a
  // segment to interpolate on.
  if (!points.isArray() || points.size() < 2) {
    *error = std::string("\"") + name + "\" is not an array of at least two points";
    return false;
  }
  curve->clear();
  for (Json::ArrayIndex i = 0; i < points.size(); ++i) {
    const Json::Value& point = points[i];
    const std::string where = std::string("\"") + name + "\" point " + std::to_string(i);
    if (!point.isObject() || !point["brightness"].isNumeric()) {
      *error = where + ": no numeric \"brightness\"";
      return false;
    }
    DisplayConfig::Point p;
    p.brightness = point["brightness"].asDouble();
    if (!(p.brightness >= 0 && p.brightness <= 1)) {
      *error = where + ": brightness outside [0, 1]";
      return false;
    }
    if (!ReadDbv(point["dbv"], &p.dbv)) {
      *error = where + ": \"dbv\" is not a whole number from 0 to 65535";
      return false;
    }
    // Equal brightness is refused too: ToDbv divides by the difference between neighbours.
    if (!curve->empty() && p.brightness <= curve->back().brightness) {
      *error = where + ": brightness does not rise";
      return false;
    }
    // Equal dbv values are allowed, so a curve may have flat stretches.
    if (!curve->empty() && p.dbv < curve->back().dbv) {
      *error = where + ": dbv falls";
      return false;
    }
    curve->push_back(p);
  }
  return true;
}

uint32_t ToDbv(const std::vector<DisplayConfig::Point>& curve, double brightness) {
  if (curve.empty()) return 0;
  if (!(brightness > curve.front().brightness)) return curve.front().dbv;  // NaN as well
  if (brightness >= curve.back().brightness) return curve.back().dbv;
  // The end checks above guarantee a point at or above the value, so the search stops inside the
  // curve.
  size_t i = 1;
  while (curve[i].brightness < brightness) ++i;
  const DisplayConfig::Point& a = curve[i - 1];
  const DisplayConfig::Point& b = curve[i];
  // With points (0.2, 100) and (0.6, 300), 0.3 lies a quarter of the way along and gives 150.
  const double t = (brightness - a.brightness) / (b.brightness - a.brightness);
  return static_cast<uint32_t>(std::lround(a.dbv + t * (static_cast<double>(b.dbv) - a.dbv)));
}

double ToBrightness(const std::vector<DisplayConfig::Point>& curve, uint32_t dbv) {
  if (curve.empty()) return 0;
  if (dbv <= curve.front().dbv) return curve.front().brightness;
  if (dbv >= curve.back().dbv) return curve.back().brightness;
  // The first segment that reaches `dbv`; a flat one gives its lower end.
  size_t i = 1;
  while (curve[i].dbv < dbv) ++i;
  // With dbv values 10, 20, 20 and 30, looking up 20 stops at the first 20, the lower end of the
  // flat stretch.
  const DisplayConfig::Point& a = curve[i - 1];
  const DisplayConfig::Point& b = curve[i];
  if (b.dbv == a.dbv) return a.brightness;
  const double t = (static_cast<double>(dbv) - a.dbv) / (static_cast<double>(b.dbv) - a.dbv);
  return a.brightness + t * (b.brightness - a.brightness);
}

}  // namespace

DisplayConfig& DisplayConfig::GetInstance() {
  // Created on first use and never deleted, so it stays valid while other static objects are
  // destroyed at exit.
  static DisplayConfig* config = new DisplayConfig;
  return *config;
}

bool DisplayConfig::ParseTable(std::string_view text, Table* table, std::string* error) {
  if (text.size() > kMaxTableBytes) {
    *error = "the table is larger than " + std::to_string(kMaxTableBytes) + " bytes";
    return false;
  }
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  // Otherwise a repeated "doze" would silently replace the earlier curve; failIfExtra refuses text
  // after the closing brace.
  builder["rejectDupKeys"] = true;
  builder["failIfExtra"] = true;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string parse_error;
  bool parsed_json = false;
  try {
    parsed_json = reader->parse(text.data(), text.data() + text.size(), &root, &parse_error);
  } catch (const std::exception& e) {
    // The reader throws past its nesting limit.
    parse_error = e.what();
  }
  if (!parsed_json) {
    *error = "not JSON: " + parse_error;
    return false;
  }
  if (!root.isObject()) {
    *error = "the table is not a JSON object";
    return false;
  }
  // Filled apart from the caller's table, which is replaced only when every part has been
  // accepted.
  Table parsed;
  if (!ReadCurve(root, "doze", &parsed.doze, error)) return false;
  if (!ReadCurve(root, "normal", &parsed.normal, error)) return false;
  if (!ReadDbv(root["transition_point_dbv"], &parsed.transition_point_dbv)) {
    *error = "\"transition_point_dbv\" is not a whole number from 0 to 65535";
    return false;
  }
  *table = std::move(parsed);
  return true;
}

bool DisplayConfig::initialize() {
  loaded_ = false;
  table_ = Table{};
  std::FILE* file = vek::pathroot::FOpen(kTablePath, "rb");
  if (file == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Cannot open the display table %s", kTablePath);
    return false;
  }
  std::string text;
  char buffer[4096];
  size_t n;
  // Reading stops once the limit is passed. The text is then too long, and ParseTable refuses it
  // instead of seeing a cut-off table.
  while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0 && text.size() <= kMaxTableBytes) {
    text.append(buffer, n);
  }
  std::fclose(file);
  std::string error;
  if (!LoadTable(text, &error)) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Display table %s refused: %s", kTablePath,
                        error.c_str());
    return false;
  }
  return true;
}

// A refused table also discards the one loaded before; the old curves are not kept as a fallback.
bool DisplayConfig::LoadTable(std::string_view text, std::string* error) {
  loaded_ = false;
  table_ = Table{};
  Table table;
  if (!ParseTable(text, &table, error)) return false;
  table_ = std::move(table);
  loaded_ = true;
  return true;
}

uint32_t DisplayConfig::getDozeDbv(double brightness) const {
  return ToDbv(table_.doze, brightness);
}

uint32_t DisplayConfig::getNormalDbv(double brightness) const {
  return ToDbv(table_.normal, brightness);
}

double DisplayConfig::getDozeBrightness(uint32_t dbv) const {
  return ToBrightness(table_.doze, dbv);
}

double DisplayConfig::getNormalBrightness(uint32_t dbv) const {
  return ToBrightness(table_.normal, dbv);
}

uint32_t DisplayConfig::getTransitionPointDbv() const { return table_.transition_point_dbv; }

}  // namespace vendor::norvale::wearable::display::common
