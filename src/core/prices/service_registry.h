// The registry of the outside price services: every service, once, in the
// order the status, the report and the settings page list their keys.
//
// Adding a service is one row in service_registry.cc that names the
// function returning its implementation (see PriceService); README.md says
// what else a new keyed service takes.
//
// Thread safety: the list is built once and never changes.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "core/prices/service.h"

namespace orv {

// Every service.
std::span<const PriceService* const> price_services();
// The services that take a key, in the same order.
std::span<const PriceService* const> keyed_services();
// The service with this word; nullptr for another word.
const PriceService* find_service(std::string_view id);

// The keyed services in the order the settings route tests their keys.
std::vector<const PriceService*> services_by_key_turn();

}  // namespace orv
