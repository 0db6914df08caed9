#pragma once

#include <string>

namespace timbrix
{
// The few JSON values the tool prints.

// Nine significant digits; null for a value that is not finite.
std::string jsonNumber (double value);

// Quoted, with quotes, backslashes and control characters escaped.
std::string jsonString (const std::string& s);

} // namespace timbrix
