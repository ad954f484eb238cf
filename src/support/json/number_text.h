// Shared by the writer and the reader's messages: the shortest text of a finite double.
#pragma once

#include <cstddef>
#include <string>

namespace fenwix::json {

// Appends the shortest digits that read back to `value`: plain notation when
// 1e-5 <= |value| < 1e16 or value is zero (a whole number gets ".0"), otherwise
// "d.ddde<exp>" with a "+" before a positive exponent when `plus_in_exponent`.
// `value` must be finite.
void append_shortest_double(std::string& out, double value, bool plus_in_exponent);

// The same text written at `out`, which has room for kShortestDoubleRoom bytes;
// returns the end of what was written.
constexpr size_t kShortestDoubleRoom = 32;
char* write_shortest_double(char* out, double value, bool plus_in_exponent);

}  // namespace fenwix::json
