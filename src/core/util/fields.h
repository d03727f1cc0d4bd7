// Reading the fields of what the user sent: a request body, the parameters
// of a scan, a row of a contract. Input is refused, never changed: a value of
// the wrong kind or outside its range is a RequestError (400) whose message
// names the field and what it takes, so the page can show it at the field.
// Numeric text is read as the number it writes ("5", "0.25").
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/json.h"

namespace orv {

// The field's value; RequestError "Не хватает поля «key»" when it is absent.
const Json& required_field(const Json& obj, std::string_view key);

// A number from lo to hi; the fallback when the field is absent.
double number_field(const Json& obj, std::string_view key, double fallback, double lo, double hi);

// A number from lo to hi, or none when the field is absent, null or empty
// text (an optional price).
std::optional<double> optional_number_field(const Json& obj, std::string_view key, double lo, double hi);

// A whole number from lo to hi (5 and 5.0 and "5" are whole, 2.5 is not);
// the fallback when the field is absent.
long long whole_field(const Json& obj, std::string_view key, long long fallback, long long lo, long long hi);

// Any value as a flag ("present and not zero"); the fallback when absent.
bool flag_field(const Json& obj, std::string_view key, bool fallback);
// A yes/no field of a request: true, false, 1 or 0 (null is no; absent: the
// fallback). Anything else, such as a word, throws RequestError naming the
// field.
bool yes_no_field(const Json& obj, std::string_view key, bool fallback);

// One of the given words; the fallback when the field is absent.
std::string word_field(const Json& obj, std::string_view key, std::string_view fallback,
                       std::initializer_list<std::string_view> words);

// Text; the fallback when the field is absent.
std::string text_field(const Json& obj, std::string_view key, std::string_view fallback);

}  // namespace orv
