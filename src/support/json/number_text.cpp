#include "support/json/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace fenwix::json {

void append_shortest_double(std::string& out, double value, bool plus_in_exponent) {
    char buf[kShortestDoubleRoom];
    out.append(buf, write_shortest_double(buf, value, plus_in_exponent));
}

char* write_shortest_double(char* out, double value, bool plus_in_exponent) {
    // Bounding boxes are mostly whole numbers. Below 2^53 the neighbours of a whole
    // number are other whole numbers, so its own digits are already the shortest.
    const double magnitude = std::fabs(value);
    if (magnitude < 0x1p53) {
        const auto whole = static_cast<uint64_t>(magnitude);
        if (static_cast<double>(whole) == magnitude) {
            if (std::signbit(value)) *out++ = '-';
            out = std::to_chars(out, out + 20, whole).ptr;
            *out++ = '.';
            *out++ = '0';
            return out;
        }
    }
    // In the plain range the shortest fixed form is the text itself, but for the
    // ".0" of a whole number.
    if (magnitude >= 1e-5 && magnitude < 1e16) {
        char* end = std::to_chars(out, out + kShortestDoubleRoom - 2, value, std::chars_format::fixed).ptr;
        if (std::find(out, end, '.') == end) {
            *end++ = '.';
            *end++ = '0';
        }
        return end;
    }
    // Beyond it, the exponent form: scientific gives the shortest round-trip digits
    // and the exponent apart ("-1.2345e+17": sign, digits "12345", exponent 17).
    char buf[40];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const char* p = buf;
    const char* end = res.ptr;
    if (*p == '-') {
        *out++ = '-';
        ++p;
    }
    char digits[24];
    size_t n = 0;
    for (; p != end && *p != 'e'; ++p) {
        if (*p != '.') digits[n++] = *p;
    }
    int exp = 0;
    std::from_chars(p + 1 + (p[1] == '+'), end, exp);
    *out++ = digits[0];
    if (n > 1) {
        *out++ = '.';
        out = std::copy(digits + 1, digits + n, out);
    }
    *out++ = 'e';
    if (exp < 0) {
        *out++ = '-';
    } else if (plus_in_exponent) {
        *out++ = '+';
    }
    return std::to_chars(out, out + 8, std::abs(exp)).ptr;
}

}  // namespace fenwix::json
