// Numbers written for people and for other programs alike.
#pragma once

#include <charconv>
#include <string>
#include <system_error>

// `value` in fixed notation with `decimals` digits after a '.', whatever the
// locale; "?" when it cannot be written (more decimals than fit).
inline std::string Fixed(double value, int decimals) {
  // The largest double in fixed notation has 309 digits before the point.
  char buffer[400];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}
