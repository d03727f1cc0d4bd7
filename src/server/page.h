// The page route: static/index.html with the language script put in.
#pragma once

#include <string>
#include <string_view>

#include "server/http_server.h"

namespace orv::server {

// Reads index.html afresh and, when the language is not "ru", puts
// <script>window.__LANG="xx";window.__I18N={...};</script> right after the
// first "<head>". Throws when the page file cannot be read.
Reply page_reply();

// The page bytes with the script put in for a language (pure, for tests).
std::string inject_language(std::string_view page, std::string_view lang, std::string_view table_json);

// The bytes of static/i18n.json, read once per process ("{}" when unreadable).
const std::string& translation_table_bytes();

}  // namespace orv::server
