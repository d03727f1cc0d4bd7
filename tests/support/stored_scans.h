// Reading the scan store's packed results as whole records in tests.
#pragma once

#include <memory>

#include "core/scanner/stored_scan.h"

namespace orv::test {

// The whole record of a stored result; null when there is none.
inline Json whole(const std::shared_ptr<const StoredScan>& result) { return result ? result->to_json() : Json(); }

}  // namespace orv::test
