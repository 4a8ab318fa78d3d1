/*
 * Writes a double as JSON text without ever using an exponent. Small whole numbers take a short
 * integer path; other finite values get their shortest round-trip digits, placed around the
 * decimal point by exponent.
 */
#include "json/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace korvendil::json {

void append_json_float(std::string& out, double x) {
    // JSON has no form for NaN or the infinities.
    if (!std::isfinite(x)) {
        out.append("null");
        return;
    }
    if (std::fabs(x) < 1e15 && std::trunc(x) == x) {
        char buf[24];
        char* p = buf;
        // signbit also catches negative zero, which comes out as "-0.0".
        if (std::signbit(x)) *p++ = '-';
        p = std::to_chars(p, buf + sizeof buf, static_cast<std::uint64_t>(std::fabs(x))).ptr;
        *p++ = '.';
        *p++ = '0';
        out.append(buf, p);
        return;
    }
    // Shortest round-trip digits in scientific form "-d.ddde-XX", then laid out
    // positionally.
    char sci[32];
    const char* sci_end = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific).ptr;
    const char* p = sci;
    if (*p == '-') {
        out.push_back('-');
        ++p;
    }
    char digits[20];
    std::size_t n = 0;
    for (; p != sci_end && *p != 'e'; ++p) {
        if (*p != '.') digits[n++] = *p;
    }
    int exponent = 0;
    // from_chars refuses a leading plus but accepts a minus, so only the plus is skipped.
    std::from_chars(p + (p[1] == '+' ? 2 : 1), sci_end, exponent);
    if (exponent < 0) {
        // 0.000ddd
        out.append("0.");
        // 1.5e-07 has digits "15" and exponent -7, giving six zeros and 0.00000015.
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out.append(digits, n);
    } else if (static_cast<std::size_t>(exponent) + 1 >= n) {
        // ddd000, an integer
        out.append(digits, n);
        out.append(static_cast<std::size_t>(exponent) + 1 - n, '0');
    } else {
        // dd.ddd
        const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
        out.append(digits, whole);
        out.push_back('.');
        out.append(digits + whole, n - whole);
    }
}

}  // namespace korvendil::json
