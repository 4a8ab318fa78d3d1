#include "manifest/ed25519.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace korvendil::manifest {
namespace {

std::string from_hex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

struct Vector {
    const char* label;
    std::string public_key;
    std::string message;
    std::string signature;
};

// RFC 8032, section 7.1, tests 1 to 3: public key, message and signature only.
std::vector<Vector> rfc8032_vectors() {
    return {
        {"TEST 1", from_hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"), "",
         from_hex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
                  "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b")},
        {"TEST 2", from_hex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c"), from_hex("72"),
         from_hex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
                  "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00")},
        {"TEST 3", from_hex("fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025"), from_hex("af82"),
         from_hex("6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
                  "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a")},
    };
}

// S + L, little-endian: the same scalar modulo L, in a non-canonical spelling.
std::string add_group_order(std::string signature) {
    const std::string order = from_hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        const unsigned sum = static_cast<unsigned char>(signature[32 + i]) + static_cast<unsigned char>(order[i]) + carry;
        signature[32 + i] = static_cast<char>(sum & 0xFF);
        carry = sum >> 8;
    }
    return signature;
}

TEST(VerifyEd25519Strict, AcceptsTheRfc8032Vectors) {
    for (const auto& v : rfc8032_vectors()) {
        EXPECT_TRUE(verify_ed25519_strict(v.public_key, v.message, v.signature)) << v.label;
    }
}

TEST(VerifyEd25519Strict, RefusesEveryMutant) {
    for (const auto& v : rfc8032_vectors()) {
        std::string flipped_message = v.message + "x";
        if (!v.message.empty()) {
            flipped_message = v.message;
            flipped_message[0] = static_cast<char>(flipped_message[0] ^ 0x01);
        }
        EXPECT_FALSE(verify_ed25519_strict(v.public_key, flipped_message, v.signature)) << v.label;

        for (std::size_t bit : {0u, 255u, 256u, 511u}) {
            std::string flipped = v.signature;
            flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
            EXPECT_FALSE(verify_ed25519_strict(v.public_key, v.message, flipped)) << v.label << " bit " << bit;
        }

        const std::string s_plus_l = add_group_order(v.signature);
        ASSERT_EQ(static_cast<unsigned char>(s_plus_l[63]) & 0x80, 0) << "S + L keeps the top bit clear";
        EXPECT_FALSE(verify_ed25519_strict(v.public_key, v.message, s_plus_l)) << v.label;

        std::string top_bit = v.signature;
        top_bit[63] = static_cast<char>(top_bit[63] | 0x80);
        EXPECT_FALSE(verify_ed25519_strict(v.public_key, v.message, top_bit)) << v.label;

        std::string other_key = v.public_key;
        other_key[0] = static_cast<char>(other_key[0] ^ 0x01);
        EXPECT_FALSE(verify_ed25519_strict(other_key, v.message, v.signature)) << v.label;
    }
}

TEST(VerifyEd25519Strict, RefusesTheSmallOrderForgery) {
    // With A the neutral point, R the neutral point and S = 0, the equation
    // [S]B = R + [k]A holds for every message: a lax verifier accepts it.
    const std::string neutral = from_hex("0100000000000000000000000000000000000000000000000000000000000000");
    const std::string forgery = neutral + std::string(32, '\0');
    for (std::string_view message : {"", "anything at all", "{\"schema\":1}"}) {
        EXPECT_FALSE(verify_ed25519_strict(neutral, message, forgery)) << message;
    }
    // The point of order 2 (y = -1) as key, with R neutral: for an even k the
    // equation holds too.
    const std::string order_two = from_hex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
    for (std::string_view message : {"", "a", "b", "c", "d"}) {
        EXPECT_FALSE(verify_ed25519_strict(order_two, message, forgery)) << message;
    }
    // The neutral point spelled non-canonically (y = 1 + p) is refused as well.
    const std::string neutral_again = from_hex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
    EXPECT_FALSE(verify_ed25519_strict(neutral_again, "", forgery));
    EXPECT_FALSE(verify_ed25519_strict(neutral, "", neutral_again + std::string(32, '\0')));
}

// Signatures made by hand from a fresh key's secret scalar a, with
// k = SHA-512(R ‖ A ‖ message) mod L: R = [r]B and S = r + k·a for a nonce r,
// or R given as is and S = k·a. For R the neutral point [S]B - [k]A = R then
// holds exactly, so under an honest key only the small-order rule on R
// refuses it (a verifier without that rule accepts it).
class HandMadeSignature {
public:
    HandMadeSignature() {
        if (sodium_init() < 0) std::abort();
        std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret{};
        crypto_sign_keypair(public_key_.data(), secret.data());
        std::array<unsigned char, crypto_hash_sha512_BYTES> h{};
        crypto_hash_sha512(h.data(), secret.data(), 32);  // the seed
        h[0] &= 248;
        h[31] &= 127;
        h[31] |= 64;
        std::array<unsigned char, 64> wide{};
        std::copy(h.begin(), h.begin() + 32, wide.begin());
        crypto_core_ed25519_scalar_reduce(scalar_.data(), wide.data());
        sodium_memzero(secret.data(), secret.size());
        sodium_memzero(h.data(), h.size());
    }

    std::string public_key() const { return {reinterpret_cast<const char*>(public_key_.data()), public_key_.size()}; }

    // R ‖ S over the message, with R = [r]B, or R = `r_bytes` as given when no nonce.
    std::string sign(std::string_view message, const std::array<unsigned char, 32>* nonce,
                     std::string_view r_bytes = {}) const {
        std::array<unsigned char, 32> r{};
        if (nonce != nullptr) {
            crypto_scalarmult_ed25519_base_noclamp(r.data(), nonce->data());
        } else {
            std::copy(r_bytes.begin(), r_bytes.end(), r.begin());
        }
        std::array<unsigned char, 64> digest{};
        crypto_hash_sha512_state state;
        crypto_hash_sha512_init(&state);
        crypto_hash_sha512_update(&state, r.data(), r.size());
        crypto_hash_sha512_update(&state, public_key_.data(), public_key_.size());
        crypto_hash_sha512_update(&state, reinterpret_cast<const unsigned char*>(message.data()), message.size());
        crypto_hash_sha512_final(&state, digest.data());
        std::array<unsigned char, 32> k{};
        crypto_core_ed25519_scalar_reduce(k.data(), digest.data());
        std::array<unsigned char, 32> s{};
        crypto_core_ed25519_scalar_mul(s.data(), k.data(), scalar_.data());
        if (nonce != nullptr) crypto_core_ed25519_scalar_add(s.data(), s.data(), nonce->data());
        std::string signature(reinterpret_cast<const char*>(r.data()), r.size());
        signature.append(reinterpret_cast<const char*>(s.data()), s.size());
        return signature;
    }

private:
    std::array<unsigned char, 32> public_key_{};
    std::array<unsigned char, 32> scalar_{};
};

TEST(VerifyEd25519Strict, RefusesASmallOrderRUnderAnHonestKey) {
    const HandMadeSignature signer;
    const std::string_view message = "KORVENDIL-RELEASE-v1\n{\"schema\":1}";
    std::array<unsigned char, 32> nonce{};
    crypto_core_ed25519_scalar_random(nonce.data());
    // The hand-made construction is sound: with a real nonce it verifies.
    ASSERT_TRUE(verify_ed25519_strict(signer.public_key(), message, signer.sign(message, &nonce)));

    // R the neutral point (the equation holds), and the same point spelled
    // with y = 1 + p (non-canonical, so no encoding of [S]B - [k]A equals it).
    for (const std::string& r : {from_hex("0100000000000000000000000000000000000000000000000000000000000000"),
                                 from_hex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f")}) {
        EXPECT_FALSE(verify_ed25519_strict(signer.public_key(), message, signer.sign(message, nullptr, r)));
    }
}

TEST(VerifyEd25519Strict, RefusesWrongLengths) {
    const auto v = rfc8032_vectors()[1];
    EXPECT_FALSE(verify_ed25519_strict(v.public_key.substr(0, 31), v.message, v.signature));
    EXPECT_FALSE(verify_ed25519_strict(v.public_key + '\0', v.message, v.signature));
    EXPECT_FALSE(verify_ed25519_strict(v.public_key, v.message, v.signature.substr(0, 63)));
    EXPECT_FALSE(verify_ed25519_strict(v.public_key, v.message, v.signature + '\0'));
    EXPECT_FALSE(verify_ed25519_strict("", "", ""));
}

TEST(VerifyEd25519Strict, AnswersTheSameFromManyThreadsAtOnce) {
    const auto vectors = rfc8032_vectors();
    std::vector<int> good(8, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < good.size(); ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t round = 0; round < 20; ++round) {
                const auto& v = vectors[(t + round) % vectors.size()];
                good[t] += verify_ed25519_strict(v.public_key, v.message, v.signature) ? 1 : 0;
                good[t] -= verify_ed25519_strict(v.public_key, v.message + "!", v.signature) ? 100 : 0;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int count : good) EXPECT_EQ(count, 20);
}

}  // namespace
}  // namespace korvendil::manifest
