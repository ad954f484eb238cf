// SipHash, the keyed 64-bit hash of Aumasson and Bernstein.
#pragma once

#include <cstdint>
#include <string_view>

namespace fenwix::siphash {

// SipHash with `c_rounds` compression rounds per 8-byte block and `d_rounds`
// finalisation rounds, keyed by (k0, k1), over the bytes; the 64-bit result.
uint64_t hash(int c_rounds, int d_rounds, uint64_t k0, uint64_t k1, std::string_view bytes);

// SipHash-1-3 of the bytes.
inline uint64_t hash_1_3(uint64_t k0, uint64_t k1, std::string_view bytes) { return hash(1, 3, k0, k1, bytes); }

}  // namespace fenwix::siphash
