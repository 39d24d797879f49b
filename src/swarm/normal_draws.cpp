#include "swarm/normal_draws.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "run/records.h"
#include "swarm/random.h"

namespace pso {
namespace {

// u = k / RAND_MAX is below 1/2 exactly when k is below 2^30: the sign's
// test without the division.
constexpr int sign_threshold = 1073741824;
bool sign_draw_negative() { return next_random() < sign_threshold; }

// The polar method's accepted point: its first coordinate in `s1`, its
// squared radius returned (the second coordinate is not kept).
double polar_point(double& s1) {
    double square = 0;
    do {
        s1 = 2 * unit_fraction_double() - 1;
        const double s2 = 2 * unit_fraction_double() - 1;
        square = s1 * s1 + s2 * s2;
    } while (!(square < 1) || square == 0);
    return square;
}

constexpr int block = additive_generator::block;

// t[i] = s[i]^2 + s[i + 1]^2 for i below `starts`, the squared radius of a
// pair beginning at i, and bit i of `stop` set where that pair is rejected
// (t not in (0, 1)) or where i is `starts` or beyond.
void squared_radii(const double* s, int starts, double* t, std::uint64_t* stop) {
    const int words = starts / 64 + 2;
    for (int w = 0; w < words; ++w) {
        // The word's bits gathered in a register, not in memory.
        std::uint64_t kept = 0;
        const int first = 64 * w;
        const int end = std::min(starts, first + 64);
        int i = first;
#if defined(__SSE2__)
        for (; i + 2 <= end; i += 2) {
            const __m128d a = _mm_loadu_pd(s + i);
            const __m128d b = _mm_loadu_pd(s + i + 1);
            const __m128d square = _mm_add_pd(_mm_mul_pd(a, a), _mm_mul_pd(b, b));
            _mm_storeu_pd(t + i, square);
            const __m128d inside = _mm_and_pd(_mm_cmplt_pd(square, _mm_set1_pd(1.0)),
                                              _mm_cmpneq_pd(square, _mm_setzero_pd()));
            kept |= static_cast<std::uint64_t>(_mm_movemask_pd(inside)) << (i - first);
        }
#endif
        for (; i < end; ++i) {
            t[i] = s[i] * s[i] + s[i + 1] * s[i + 1];
            kept |= static_cast<std::uint64_t>(t[i] < 1 && t[i] != 0) << (i - first);
        }
        stop[w] = ~kept;
    }
}

// Bits i, i + 1, ... of `bits` from bit 0 on (at least the 57 after bit i).
std::uint64_t bits_from(const std::uint64_t* bits, int i) {
    if constexpr (std::endian::native == std::endian::little) {
        // One load from the byte holding bit i: a shorter wait in the walk.
        std::uint64_t word;
        std::memcpy(&word, reinterpret_cast<const unsigned char*>(bits) + i / 8, sizeof word);
        return word >> (i % 8);
    }
    const int o = i % 64;
    return (bits[i / 64] >> o) | ((bits[i / 64 + 1] << 1) << (63 - o));
}

// Up to `count` accepted points of the polar method read straight from the
// own generator's current block: every draw of a stretch is taken as if it
// began a pair, all at once and without branches, then a walk over the
// rejection bits finds the pairs the method draws (an accepted pair and its
// sign draw take 3 draws, a rejected pair 2: from a pair, the next
// rejection in steps of 3 ends a run of accepted points). Takes from the
// generator exactly the draws of the points it gives and of the rejected
// pairs after them; returns how many points.
int points_from_block(int count, double* first, double* square, std::uint64_t* sign) {
    additive_generator& g = own_generator;
    if (g.next_index == g.filled) g.refill();
    const int* k = g.output + g.next_index;
    // Some 3.55 draws a point on average: a stretch that nearly always
    // holds them all, without forming many values no point takes.
    const int stretch = std::min(g.filled - g.next_index, (15 * count) / 4 + 12);
    const int starts = stretch - 2;  // a pair at i needs draws i, i + 1 and i + 2
    if (starts <= 0) return 0;
    double s[block];
    double t[block];
    std::uint64_t stop[block / 64 + 2];
    int at[MAX_DIMENSIONS + 20];
    polar_coordinates(k, stretch, s);
    squared_radii(s, starts, t, stop);
    // Bits 0, 3, ..., 54 of a 64-bit window: the pairs of a run of accepts.
    constexpr std::uint64_t every_third = 0x0049249249249249;
    int done = 0;
    int i = 0;
    for (;;) {
        for (int q = 0; q < 20; ++q) at[done + q] = i + 3 * q;
        const std::uint64_t ends = bits_from(stop, i) & every_third;
        const int gap = ends == 0 ? 57 : std::countr_zero(ends);
        const int run = (gap * 11) >> 5;  // gap / 3, gap a multiple of 3 below 96
        if (done + run >= count) {
            i += 3 * (count - done);
            done = count;
            break;
        }
        done += run;
        i += gap;
        if (ends == 0) continue;
        if (i >= starts) break;
        i += 2;  // the rejected pair
    }
    for (int j = 0; j < done; ++j) {
        const int p = at[j];
        first[j] = s[p];
        square[j] = t[p];
        sign[j] = static_cast<std::uint64_t>(k[p + 2] < sign_threshold) << 63;
    }
    g.next_index += i;
    return done;
}

// z = s1 sqrt(-2 ln t / t) with its sign for `count` accepted points (s1 in
// `out`, replaced by z), and the sum of the z^2 in order. Two at a time:
// IEEE's division and square root are correctly rounded either way, and
// they run while the next logarithms are formed.
double finish_normals(int count, const double* t, const std::uint64_t* sign, double* out) {
    double squares = 0;
    int j = 0;
#if defined(__SSE2__)
    for (; j + 2 <= count; j += 2) {
        const __m128d scaled_log = _mm_set_pd(-2 * std::log(t[j + 1]), -2 * std::log(t[j]));
        const __m128d root = _mm_sqrt_pd(_mm_div_pd(scaled_log, _mm_loadu_pd(t + j)));
        const __m128d flip = _mm_castsi128_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sign + j)));
        const __m128d z = _mm_xor_pd(_mm_mul_pd(_mm_loadu_pd(out + j), root), flip);
        _mm_storeu_pd(out + j, z);
        const __m128d z_square = _mm_mul_pd(z, z);
        squares += _mm_cvtsd_f64(z_square);
        squares += _mm_cvtsd_f64(_mm_unpackhi_pd(z_square, z_square));
    }
#endif
    for (; j < count; ++j) {
        const double z = out[j] * std::sqrt(-2 * std::log(t[j]) / t[j]);
        out[j] = sign[j] != 0 ? -z : z;
        squares += out[j] * out[j];
    }
    return squares;
}

// Fewer points than this cost more by the stretch than one at a time.
constexpr int fewest_from_block = 8;

// polar_normals, returning the sum of the squares of the normals in order.
double normals_and_squares(int count, double* out) {
    // First the accepted point of every normal, then their logarithms and
    // roots: the same normals as polar_normal one by one.
    double t[MAX_DIMENSIONS];
    std::uint64_t sign[MAX_DIMENSIONS];
    int j = 0;
    while (j < count) {
        if (use_own_generator && count - j >= fewest_from_block)
            j += points_from_block(count - j, out + j, t + j, sign + j);
        if (j == count) break;
        // Where the block ends (or rand() itself is the sequence): one
        // point by single draws, which make the next block as they go.
        t[j] = polar_point(out[j]);
        sign[j] = sign_draw_negative() ? std::uint64_t{1} << 63 : 0;
        ++j;
    }
    return finish_normals(count, t, sign, out);
}

}  // namespace

// Without a division: with M = 2^31 - 1, 2^62 = (2^31 + 1) M + 1, so
// k / M = (N + k / M) 2^-62 with N = k (2^31 + 1), an integer and a nonzero
// fraction below 1. From k = 2^22 on, N has more than 53 bits and no
// halfway point of the rounding lies strictly between N and N + 1, so the
// fraction may be taken as 1/2: k / M rounds as
// (2N + 1) 2^-63 = k 2^-31 + (2k + 1) 2^-63 does, two exact terms and one
// rounding, and doubling is exact. The few smaller k are divided.
void polar_coordinates(const int* k, int n, double* s) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i small_below = _mm_set1_epi32(1 << 22);
    for (; i + 4 <= n; i += 4) {
        const __m128i kk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + i));
        const __m128d d0 = _mm_cvtepi32_pd(kk);
        const __m128d d1 = _mm_cvtepi32_pd(_mm_shuffle_epi32(kk, 0x0e));
        // 2u = k 2^-30 + (k 2^-61 + 2^-62): exact terms, one rounding.
        const __m128d low = _mm_set1_pd(0x1p-62);
        const __m128d twice0 = _mm_add_pd(_mm_mul_pd(d0, _mm_set1_pd(0x1p-30)),
                                          _mm_add_pd(_mm_mul_pd(d0, _mm_set1_pd(0x1p-61)), low));
        const __m128d twice1 = _mm_add_pd(_mm_mul_pd(d1, _mm_set1_pd(0x1p-30)),
                                          _mm_add_pd(_mm_mul_pd(d1, _mm_set1_pd(0x1p-61)), low));
        _mm_storeu_pd(s + i, _mm_sub_pd(twice0, _mm_set1_pd(1.0)));
        _mm_storeu_pd(s + i + 2, _mm_sub_pd(twice1, _mm_set1_pd(1.0)));
        if (_mm_movemask_epi8(_mm_cmplt_epi32(kk, small_below)) != 0)
            for (int q = i; q < i + 4; ++q)
                if (k[q] < (1 << 22)) s[q] = 2 * (k[q] / 2147483647.0) - 1;
    }
#endif
    for (; i < n; ++i) {
        const double d = k[i];
        s[i] = k[i] < (1 << 22) ? 2 * (d / 2147483647.0) - 1 : (d * 0x1p-30 + (d * 0x1p-61 + 0x1p-62)) - 1;
    }
}

double polar_normal() {
    double s1 = 0;
    const double t = polar_point(s1);
    const double z = s1 * std::sqrt(-2 * std::log(t) / t);
    return sign_draw_negative() ? -z : z;
}

void polar_normals(int count, double* out) { normals_and_squares(count, out); }

void hypersphere_point(int dimensions, double radius, bool uniform_in_ball, double* out) {
    double length = 0;
    while (length == 0) length = std::sqrt(normals_and_squares(dimensions, out));
    const double u = unit_fraction_double();
    const double distance = radius * (uniform_in_ball ? std::pow(u, 1.0 / dimensions) : u);
    const double scale = distance / length;
    for (int j = 0; j < dimensions; ++j) out[j] = scale * out[j];
}

}  // namespace pso
