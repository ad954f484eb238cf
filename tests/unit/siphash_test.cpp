/*
 * Compares the SipHash functions with known outputs for the key bytes 00 to 0f and messages whose
 * bytes count up from 00. It covers hash, which takes its round counts as arguments (2 and 4
 * here), and hash_1_3 at several lengths and with an all-zero key.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/siphash.h"

namespace fenwix::siphash {
namespace {

// The reference key 00 01 .. 0f and messages 00 01 .. (n-1).
constexpr uint64_t kK0 = 0x0706050403020100ULL;
// Each constant packs eight key bytes little-endian, so its lowest byte is the first byte of the
// key.
constexpr uint64_t kK1 = 0x0f0e0d0c0b0a0908ULL;

// Byte i of the result has the value i, so the message for length n is 00, 01 and so on up to n-1.
std::string counting_bytes(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>(i);
    return s;
}

TEST(SipHash, TwoFourMatchesTheReferenceVectors) {
    EXPECT_EQ(hash(2, 4, kK0, kK1, ""), 0x726fdb47dd0e0e31ULL);
    EXPECT_EQ(hash(2, 4, kK0, kK1, counting_bytes(15)), 0xa129ca6149be45e5ULL);
}

TEST(SipHash, OneThreeMatchesTheReferenceVectors) {
    struct Case {
        size_t length;
        uint64_t k0, k1, expected;
    };
    const Case cases[] = {
        {0, kK0, kK1, 0xabac0158050fc4dcULL},  {1, kK0, kK1, 0xc9f49bf37d57ca93ULL},
        {7, kK0, kK1, 0xd3927d989bb11140ULL},  {8, kK0, kK1, 0x369095118d299a8eULL},
        {15, kK0, kK1, 0xd320d86d2a519956ULL}, {16, kK0, kK1, 0xcc4fdd1a7d908b66ULL},
        {63, kK0, kK1, 0x9d199062b7bbb3a8ULL}, {1, 0, 0, 0x68a914128e01e473ULL},
        {8, 0, 0, 0xead411e67ebe2eeaULL},      {15, 0, 0, 0xf30eb725bb91c9eaULL},
    };
    // Lengths 7, 8, 15, 16 and 63 fall on and beside the edges of SipHash's 8-byte words, where
    // the handling of the final partial word changes.
    for (const auto& c : cases) {
        EXPECT_EQ(hash_1_3(c.k0, c.k1, counting_bytes(c.length)), c.expected) << "length " << c.length;
    }
}

}  // namespace
}  // namespace fenwix::siphash
