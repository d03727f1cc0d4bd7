#include "server/page.h"

#include <mutex>
#include <stdexcept>

#include "core/data/data_dir.h"
#include "core/i18n/lang.h"
#include "core/util/fs.h"
#include "core/util/errors.h"
#include "core/util/json.h"

namespace orv::server {

std::string inject_language(std::string_view page, std::string_view lang, std::string_view table_json) {
  if (lang == "ru") return std::string(page);
  auto pos = page.find("<head>");
  if (pos == std::string_view::npos) return std::string(page);
  std::string script = "<script>window.__LANG=" + Json(std::string(lang)).dump() +
                       ";window.__I18N=" + std::string(table_json) + ";</script>";
  std::string out;
  out.reserve(page.size() + script.size());
  out.append(page.substr(0, pos + 6));
  out.append(script);
  out.append(page.substr(pos + 6));
  return out;
}

const std::string& translation_table_bytes() {
  static std::once_flag once;
  static std::string bytes;
  std::call_once(once, [] {
    auto b = read_file(static_dir() / "i18n.json");
    bytes = b ? *b : "{}";
  });
  return bytes;
}

Reply page_reply() {
  auto page = read_file(static_dir() / "index.html");
  if (!page) throw AppError("Не найдена страница программы: static/index.html");
  Reply r;
  r.content_type = "text/html; charset=utf-8";
  std::string lang = current_lang();
  r.body = lang == "ru" ? std::move(*page) : inject_language(*page, lang, translation_table_bytes());
  return r;
}

}  // namespace orv::server
