#include "sim/faults.h"

#include <cmath>
#include <stdexcept>

#include "core/util/strings.h"

namespace orv::sim {

namespace {

int whole(const std::string& text, const std::string& what, int lo, int hi) {
  size_t used = 0;
  int v = 0;
  try {
    v = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || text.empty() || v < lo || v > hi)
    throw std::invalid_argument(what + " must be a whole number from " + std::to_string(lo) + " to " +
                                std::to_string(hi) + ", not '" + text + "'");
  return v;
}

double seconds(const std::string& text) {
  size_t used = 0;
  double v = -1;
  try {
    v = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || text.empty() || !std::isfinite(v) || v < 0 || v > 3600)
    throw std::invalid_argument("delay must be seconds from 0 to 3600, not '" + text + "'");
  return v;
}

void check(const Fault& f) {
  if (f.status != 0 && (f.status < 100 || f.status > 599))
    throw std::invalid_argument("status must be from 100 to 599");
  if (!std::isfinite(f.delay) || f.delay < 0 || f.delay > 3600)
    throw std::invalid_argument("delay must be seconds from 0 to 3600");
  if (f.times < 0) throw std::invalid_argument("times must not be negative");
  if (!std::isfinite(f.retry_after) || f.retry_after < -1 || f.retry_after > 1e7)
    throw std::invalid_argument("retry_after must be seconds from 0 to 10000000");
}

// The on/off switches by their names.
bool* switch_of(Fault& f, const std::string& key) {
  if (key == "drop") return &f.drop;
  if (key == "damaged") return &f.damaged;
  if (key == "corrupt") return &f.corrupt;
  if (key == "short") return &f.cut;
  if (key == "bad_sig") return &f.bad_sig;
  if (key == "changed") return &f.changed;
  return nullptr;
}

}  // namespace

Fault parse_fault_spec(std::string_view spec) {
  Fault f;
  for (const std::string& part : split(spec, ",")) {
    std::string p = trim(part);
    if (p.empty()) continue;
    auto colon = p.find(':');
    std::string key = p.substr(0, colon);
    std::string value = colon == std::string::npos ? "" : p.substr(colon + 1);
    if (key == "status")
      f.status = whole(value, "status", 100, 599);
    else if (key == "delay")
      f.delay = seconds(value);
    else if (key == "times")
      f.times = whole(value, "times", 0, 1000000);
    else if (key == "retry_after")
      f.retry_after = whole(value, "retry_after", 0, 10000000);
    else if (key == "shape" && !value.empty())
      f.shape = value;
    else if (key == "path" && !value.empty())
      f.path = value;
    else if (key == "drop" && value.empty())
      f.drop = true;
    else if (key == "damaged" && value.empty())
      f.damaged = true;
    else if (key == "corrupt" && value.empty())
      f.corrupt = true;
    else if (key == "short" && value.empty())
      f.cut = true;
    else if (key == "bad_sig" && value.empty())
      f.bad_sig = true;
    else if (key == "changed" && value.empty())
      f.changed = true;
    else
      throw std::invalid_argument(
          "unknown fault '" + p +
          "' (status:N, retry_after:S, delay:S, drop, damaged, corrupt, short, shape:WORD, bad_sig, "
          "changed, path:TEXT, times:N)");
  }
  return f;
}

Fault fault_from_json(const Json& v) {
  if (!v.is_object()) throw std::invalid_argument("a fault is a JSON object");
  Fault f;
  for (const auto& [key, value] : v.items()) {
    if (key == "service") continue;
    if (key == "status" || key == "times") {
      if (!value.is_number_integer()) throw std::invalid_argument(key + " must be a whole number");
      (key == "status" ? f.status : f.times) = value.get<int>();
    } else if (key == "delay") {
      if (!value.is_number()) throw std::invalid_argument("delay must be a number of seconds");
      f.delay = value.get<double>();
    } else if (key == "retry_after") {
      if (!value.is_number_integer()) throw std::invalid_argument("retry_after must be whole seconds");
      f.retry_after = value.get<double>();
    } else if (key == "shape" || key == "path") {
      if (!value.is_string() || value.get<std::string>().empty())
        throw std::invalid_argument(key + " must be a non-empty text");
      (key == "shape" ? f.shape : f.path) = value.get<std::string>();
    } else if (bool* flag = switch_of(f, key)) {
      if (!value.is_boolean()) throw std::invalid_argument(key + " must be true or false");
      *flag = value.get<bool>();
    } else {
      throw std::invalid_argument("unknown fault field '" + key + "'");
    }
  }
  check(f);
  return f;
}

Json fault_to_json(const Fault& f) {
  Json j = Json::object();
  if (f.status) j["status"] = f.status;
  if (f.delay > 0) j["delay"] = f.delay;
  if (f.drop) j["drop"] = true;
  if (f.damaged) j["damaged"] = true;
  if (f.corrupt) j["corrupt"] = true;
  if (f.cut) j["short"] = true;
  if (f.bad_sig) j["bad_sig"] = true;
  if (f.changed) j["changed"] = true;
  if (f.retry_after >= 0) j["retry_after"] = static_cast<long long>(f.retry_after);
  if (!f.shape.empty()) j["shape"] = f.shape;
  if (!f.path.empty()) j["path"] = f.path;
  if (f.times) j["times"] = f.times;
  return j;
}

}  // namespace orv::sim
