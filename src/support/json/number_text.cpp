#include "support/json/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace fenwix::json {

void append_shortest_double(std::string& out, double value, bool plus_in_exponent) {
    // Bounding boxes are mostly whole numbers. Below 2^53 the neighbours of a whole
    // number are other whole numbers, so its own digits are already the shortest.
    const double magnitude = std::fabs(value);
    if (magnitude < 0x1p53) {
        const auto whole = static_cast<uint64_t>(magnitude);
        if (static_cast<double>(whole) == magnitude) {
            char buf[24];
            char* p = buf;
            if (std::signbit(value)) *p++ = '-';
            p = std::to_chars(p, buf + sizeof buf, whole).ptr;
            *p++ = '.';
            *p++ = '0';
            out.append(buf, p);
            return;
        }
    }
    // In the plain range the shortest fixed form is the text itself, but for the
    // ".0" of a whole number.
    if (magnitude >= 1e-5 && magnitude < 1e16) {
        char buf[40];
        auto res = std::to_chars(buf, buf + sizeof buf - 2, value, std::chars_format::fixed);
        char* end = res.ptr;
        if (std::find(buf, end, '.') == end) {
            *end++ = '.';
            *end++ = '0';
        }
        out.append(buf, end);
        return;
    }
    // Scientific form gives the shortest round-trip digits and the exponent apart:
    // "-1.2345e+17" → sign, digits "12345", exponent 17.
    char buf[40];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const char* p = buf;
    const char* end = res.ptr;
    if (*p == '-') {
        out += '-';
        ++p;
    }
    char digits[24];
    size_t n = 0;
    for (; p != end && *p != 'e'; ++p) {
        if (*p != '.') digits[n++] = *p;
    }
    int exp = 0;
    std::from_chars(p + 1 + (p[1] == '+'), end, exp);

    if (exp >= -5 && exp < 16) {
        if (exp >= 0) {
            size_t whole = static_cast<size_t>(exp) + 1;
            if (n <= whole) {
                out.append(digits, n);
                out.append(whole - n, '0');
                out += ".0";
            } else {
                out.append(digits, whole);
                out += '.';
                out.append(digits + whole, n - whole);
            }
        } else {
            out += "0.";
            out.append(static_cast<size_t>(-exp - 1), '0');
            out.append(digits, n);
        }
        return;
    }
    out += digits[0];
    if (n > 1) {
        out += '.';
        out.append(digits + 1, n - 1);
    }
    out += 'e';
    if (exp < 0) {
        out += '-';
    } else if (plus_in_exponent) {
        out += '+';
    }
    char ebuf[8];
    auto eres = std::to_chars(ebuf, ebuf + sizeof ebuf, std::abs(exp));
    out.append(ebuf, eres.ptr);
}

}  // namespace fenwix::json
