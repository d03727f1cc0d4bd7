// The problem report: one ZIP the trader can send, holding the program's
// state and the last part of each log, with every secret of the settings
// (keys, tokens, chat ids) replaced by "***" in every entry.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/data/settings.h"
#include "core/scanner/workspace.h"

namespace orv {

// "Orvane — отчёт о проблеме.zip", beside the data folder.
std::filesystem::path report_path();

// The secrets of a settings map, in map order: every text value of at
// least 8 characters but those of sell_mode, currency and fx_mode, every
// service key (service_registry.h) of at least 4 characters, trimmed, and the
// decimal text of every whole number (not a bool) of at least 1000000 in
// absolute value.
std::vector<std::string> report_secrets(const Json& settings);

// Every occurrence of each secret, in their order, replaced by "***".
std::string redact(std::string text, const std::vector<std::string>& secrets);

// Writes the report (replacing an older one) and returns its path; `loading`
// is the start-up state as the status reports it. Throws on failure.
std::filesystem::path make_report(Workspace& app, const Json& loading);

}  // namespace orv
