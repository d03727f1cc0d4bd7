// The public skins dataset, cached as skins.json in the data folder.
#pragma once

#include "core/util/json.h"

namespace orv {

// The fewest items with an id and a name a real dataset can hold (the
// catalogue has well over a thousand; the demo cut more than a hundred).
inline constexpr size_t kMinDatasetItems = 50;

// Throws AppError when the document is no list of at least kMinDatasetItems
// items with an id and a name.
void check_dataset(const Json& data);

// Fetches the dataset, checks that it parses as JSON and has the shape of a
// dataset (check_dataset), and replaces skins.json atomically. Throws on
// failure; nothing is written then.
void download_dataset();

// The dataset array: read from skins.json; downloaded now when there is no
// usable cached file (missing, damaged or of the wrong shape: a failure of
// that download fails the load); refreshed in the background when forced or
// older than a week (a failure keeps the old file).
Json load_dataset(bool force_refresh = false);

}  // namespace orv
