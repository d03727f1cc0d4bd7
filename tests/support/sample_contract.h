// A real contract result, as the evaluation gives it to the page, with the
// `spec` rows the page sends along: ten "A Gun | One (Field-Tested)" for
// two Restricted outcomes, every name priced on Market.CSGO.
#pragma once

#include "core/util/json.h"

namespace orv::test {

Json sample_contract();

}  // namespace orv::test
