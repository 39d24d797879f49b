/*
 * Turns a double into fixed-point text with integer arithmetic alone. The value is split into
 * mantissa and exponent, scaled to a whole number of units of the last decimal, rounded once, and
 * then written out digit by digit from the right into a scratch array that is copied out reversed.
 * Inputs outside the integer path's range take the printf route instead.
 */
#include "run/fixed_format.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace pso {
namespace {

using u128 = unsigned __int128;

constexpr std::uint64_t power_of_ten(int n) {
    std::uint64_t p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
}

// The largest double has 309 integer digits, so with sign, point and 12 decimals it fits the
// buffer; a width must stay below 400 too. The terminator is not copied.
std::size_t format_with_printf(char* out, double value, int decimals, int width) {
    char buffer[400];
    const int n = std::snprintf(buffer, sizeof buffer, "%*.*f", width, decimals, value);
    std::memcpy(out, buffer, static_cast<std::size_t>(n));
    return static_cast<std::size_t>(n);
}

}  // namespace

std::size_t format_fixed(char* out, double value, int decimals, int width) {
    // |value| below 2^53 keeps value * 10^decimals below 2^93 (decimals <= 12).
    if (!(std::fabs(value) < 9007199254740992.0) || (decimals != 6 && decimals != 12))
        return format_with_printf(out, value, decimals, width);

    // value = mantissa * 2^exponent exactly; scale by 10^decimals in
    // integers and round to nearest, ties to even, as printf does.
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    const bool negative = (bits >> 63) != 0;
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    int exponent;
    // Zero and subnormals have no implicit leading bit and share one fixed exponent.
    if (biased == 0) {
        exponent = -1074;
    } else {
        mantissa |= std::uint64_t{1} << 52;
        // 1.0 has a biased exponent of 1023 and a mantissa of 2^52, which gives 2^52 * 2^-52.
        exponent = biased - 1075;
    }
    const std::uint64_t scale = power_of_ten(decimals);
    u128 scaled = static_cast<u128>(mantissa) * scale;
    u128 units;
    if (exponent >= 0) {
        units = scaled << exponent;
    } else {
        const int shift = -exponent;
        // Shifting a 128-bit integer by 128 or more is undefined, so tiny values are settled here.
        if (shift >= 127) {
            units = 0;  // below a quarter of a unit of the last decimal
        } else {
            units = scaled >> shift;
            const u128 remainder = scaled - (units << shift);
            const u128 half = static_cast<u128>(1) << (shift - 1);
            // 0.0078125 at 6 decimals is 7812.5 units: a tie, and 7812 is even, so it stays
            // 0.007812.
            if (remainder > half || (remainder == half && (units & 1) != 0)) ++units;
        }
    }

    // Digits, last first: the decimals, the point, the integer part.
    std::uint64_t integer_part;
    std::uint64_t fraction;
    // Units that fit 64 bits avoid the slower 128-bit division.
    if (units >> 64 == 0) {
        const auto small = static_cast<std::uint64_t>(units);
        integer_part = small / scale;
        fraction = small - integer_part * scale;
    } else {
        integer_part = static_cast<std::uint64_t>(units / scale);
        fraction = static_cast<std::uint64_t>(units - static_cast<u128>(integer_part) * scale);
    }
    char digits[64];
    int count = 0;
    // A fixed number of rounds keeps leading zeros: a fraction of 50000 gives 050000.
    for (int i = 0; i < decimals; ++i) {
        digits[count++] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    digits[count++] = '.';
    do {
        digits[count++] = static_cast<char>('0' + integer_part % 10);
        integer_part /= 10;
    } while (integer_part != 0);
    // The sign comes from the sign bit, so negative zero keeps its minus, as in printf.
    if (negative) digits[count++] = '-';

    std::size_t n = 0;
    for (int pad = width - count; pad > 0; --pad) out[n++] = ' ';
    while (count > 0) out[n++] = digits[--count];
    return n;
}

}  // namespace pso
