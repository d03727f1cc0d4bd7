// The serialised replies of stored scan results, made once per result and
// shared by every reader. A stored result is replaced whole whenever it
// changes (a new scan, a verified row, a language change), so one result
// object is one revision: its replies never go stale, and a new revision
// gets new ones. Many readers of a large result then cost one body, not one
// copy each.
//
// Thread safety: prepared() may be called from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "core/util/json.h"
#include "server/http_server.h"

namespace orv::server {

// The reply of `form` ("whole", "table") of a stored result: build() makes
// the body once; later calls for the same result object and form share it
// while it is among the bodies kept (16 MiB in all, the least recently read
// leaving first).
std::shared_ptr<const PreparedBody> prepared_scan_reply(
    const std::shared_ptr<const void>& result, std::string_view form,
    const std::function<std::shared_ptr<const PreparedBody>()>& build);

// The reply of `form` of a stored result when it is built already, else
// null; never builds and never waits.
std::shared_ptr<const PreparedBody> built_scan_reply(const std::shared_ptr<const void>& result, std::string_view form);

}  // namespace orv::server
