/*
 * Computes SipHash over a byte string with a chosen number of compression and finalisation rounds.
 * Each 8-byte little-endian block is mixed into a four-word state, then a final block carrying the
 * length, then the finalisation rounds.
 */
#include "support/siphash.h"

#include <bit>

namespace fenwix::siphash {
namespace {

struct State {
    uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    // The message word goes into v3 before the rounds and into v0 after them.
    void compress(uint64_t m, int rounds) {
        v3 ^= m;
        for (int i = 0; i < rounds; ++i) round();
        v0 ^= m;
    }
};

// Little-endian load of up to 8 bytes.
uint64_t load(const unsigned char* p, size_t n) {
    uint64_t m = 0;
    for (size_t i = 0; i < n; ++i) m |= static_cast<uint64_t>(p[i]) << (8 * i);
    return m;
}

}  // namespace

uint64_t hash(int c_rounds, int d_rounds, uint64_t k0, uint64_t k1, std::string_view bytes) {
    State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
            k1 ^ 0x7465646279746573ULL};
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    size_t whole = n - n % 8;
    for (size_t i = 0; i < whole; i += 8) s.compress(load(p + i, 8), c_rounds);
    // This is the last 0 to 7 bytes with the length's low byte in the top byte. For example, 11
    // bytes give one whole block, then 3 bytes or'd with 11 << 56; empty input gives just the
    // length 0.
    s.compress(load(p + whole, n - whole) | (static_cast<uint64_t>(n & 0xff) << 56), c_rounds);
    s.v2 ^= 0xff;
    for (int i = 0; i < d_rounds; ++i) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace fenwix::siphash
