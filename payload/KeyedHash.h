#pragma once

// Plain C++ on purpose: part of the path rule that the packer shares (see PathSafety.h).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string_view>

namespace payload::detail
{

/** A hash of texts with a key drawn afresh for each hasher: a polynomial in the key over
    a starting value and the text's bytes, modulo 2^61 - 1. Two different texts share a
    hash only by a chance of at most their length in 2^61, whatever texts a listing
    chooses, so that no listing can be made to crowd a table hashed with it.
*/
class KeyedHash
{
public:
    /** The hash of the text, from the given starting value (below 2^61 - 1). */
    uint64_t of (std::string_view text, uint64_t start) const
    {
        auto hash = start;

        for (auto c : text)
        {
            hash = multiplyModPrime (hash, key) + (unsigned char) c + 1;
            hash = hash >= prime ? hash - prime : hash;
        }

        return hash;
    }

    /** The hash of the text alone, for the standard library's hashed containers. */
    size_t operator() (std::string_view text) const { return (size_t) of (text, 1); }

private:
    static constexpr uint64_t prime = (uint64_t (1) << 61) - 1;

    static uint64_t freshKey()
    {
        uint64_t key = 0;

        try
        {
            std::random_device device;
            key = ((uint64_t) device() << 32) ^ device();
        }
        catch (...)
        {
            key = (uint64_t) std::chrono::steady_clock::now().time_since_epoch().count();
        }

        return 256 + key % (prime - 512);
    }

    static uint64_t multiplyModPrime (uint64_t a, uint64_t b)
    {
        auto product = (unsigned __int128) a * b;
        auto sum = ((uint64_t) product & prime) + (uint64_t) (product >> 61);
        return sum >= prime ? sum - prime : sum;
    }

    uint64_t key = freshKey();
};

} // namespace payload::detail
