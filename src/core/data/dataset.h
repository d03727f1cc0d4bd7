// The public skins dataset, cached as skins.json in the data folder.
#pragma once

#include "core/util/json.h"

namespace orv {

// Fetches the dataset, checks that it parses as JSON and replaces skins.json
// atomically. Throws on failure; nothing is written then.
void download_dataset();

// The dataset array: downloaded now when there is no cached file (a failure
// fails the load), refreshed in the background when forced or older than a
// week (a failure keeps the old file), then read from the file. Throws when
// the file cannot be read or parsed, or is no list.
Json load_dataset(bool force_refresh = false);

}  // namespace orv
