#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VINDREL_HAVE_SSE2 1
#endif

namespace vindrel {

// Fast searches over the chunk that let the detector skip bytes that cannot change
// its state. Each returns an index in [from, length], `length` when nothing is found.

// The first zero byte that is followed by another zero byte, or that is the last byte
// of the data (its follower is still unknown).
inline std::uint32_t find_zero_pair_portable(const std::uint8_t* data, std::uint32_t from, std::uint32_t length)
{
    while (from < length) {
        const void* hit = std::memchr(data + from, 0, length - from);
        if (hit == nullptr) {
            return length;
        }
        const auto index = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(hit) - data);
        if (index + 1 == length || data[index + 1] == 0) {
            return index;
        }
        // data[index + 1] is not zero, so no pair starts there either.
        from = index + 2;
    }
    return length;
}

// The first byte that is not zero.
inline std::uint32_t find_non_zero_portable(const std::uint8_t* data, std::uint32_t from, std::uint32_t length)
{
    while (from + 8 <= length) {
        std::uint64_t word;
        std::memcpy(&word, data + from, sizeof word);
        if (word != 0) {
            break;
        }
        from += 8;
    }
    while (from < length && data[from] == 0) {
        ++from;
    }
    return from;
}

// The zero bytes at the end of the data. A packet of stuffing is all zeros: eight
// bytes at a time.
inline std::uint32_t count_trailing_zeros_portable(const std::uint8_t* data, std::uint32_t length)
{
    std::uint32_t end = length;
    while (end >= 8) {
        std::uint64_t word;
        std::memcpy(&word, data + end - 8, sizeof word);
        if (word != 0) {
            break;
        }
        end -= 8;
    }
    while (end > 0 && data[end - 1] == 0) {
        --end;
    }
    return length - end;
}

// Whether every byte is zero, in one pass without a branch per step: a payload inside
// a stuffing region mostly is.
inline bool all_zero_portable(const std::uint8_t* data, std::uint32_t length)
{
    std::uint64_t bits = 0;
    std::uint32_t from = 0;
    for (; from + 8 <= length; from += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + from, sizeof word);
        bits |= word;
    }
    for (; from < length; ++from) {
        bits |= data[from];
    }
    return bits == 0;
}

#if VINDREL_HAVE_SSE2

// One bit for each of the 64 bytes at `data`: set where the byte is zero.
inline std::uint64_t zero_bits_sse2(const std::uint8_t* data)
{
    const __m128i zero = _mm_setzero_si128();
    std::uint64_t bits = 0;
    for (int block = 0; block < 4; ++block) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * block));
        bits |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero))))
                << (16 * block);
    }
    return bits;
}

inline std::uint32_t find_zero_pair_sse2(const std::uint8_t* data, std::uint32_t from, std::uint32_t length)
{
    // Long stretches: the zero bytes of 64 bytes as one mask, where a pair is a bit
    // whose next bit is set too. The last byte's follower lies outside, so each step
    // settles 63 bytes.
    while (length - from >= 64) {
        const std::uint64_t zeros = zero_bits_sse2(data + from);
        const std::uint64_t pairs = zeros & (zeros >> 1);
        if (pairs != 0) {
            return from + static_cast<std::uint32_t>(std::countr_zero(pairs));
        }
        from += 63;
    }
    if (length >= 64 && from < length) {
        // The rest in one step over the final 64 bytes, with the pairs already looked
        // at shifted out; the last byte has no follower here. A packet's payload ends
        // so every time, and each extra step there would cost a branch.
        const std::uint32_t base = length - 64;
        const std::uint64_t zeros = zero_bits_sse2(data + base);
        const std::uint64_t pairs = (zeros & (zeros >> 1)) >> (from - base);
        if (pairs != 0) {
            return from + static_cast<std::uint32_t>(std::countr_zero(pairs));
        }
        return (zeros >> 63) != 0 ? length - 1 : length;
    }
    const __m128i zero = _mm_setzero_si128();
    // Each step compares 16 bytes with their followers, so it needs 17 bytes.
    while (length - from >= 17) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from + 1));
        const __m128i pairs = _mm_and_si128(_mm_cmpeq_epi8(here, zero), _mm_cmpeq_epi8(next, zero));
        const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(pairs));
        if (mask != 0) {
            return from + static_cast<std::uint32_t>(std::countr_zero(mask));
        }
        from += 16;
    }
    // The last pairs: one step over the final 17 bytes, with the pairs already looked at
    // shifted out. A call into memchr for a dozen bytes would cost more than the step.
    if (length >= 17 && length - from >= 2) {
        const std::uint32_t base = length - 17;
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + base));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + base + 1));
        const __m128i pairs = _mm_and_si128(_mm_cmpeq_epi8(here, zero), _mm_cmpeq_epi8(next, zero));
        const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(pairs)) >> (from - base);
        if (mask != 0) {
            return from + static_cast<std::uint32_t>(std::countr_zero(mask));
        }
        from = length - 1;
    }
    if (from + 1 == length) {
        return data[from] == 0 ? from : length;
    }
    return find_zero_pair_portable(data, from, length);
}

inline std::uint32_t find_non_zero_sse2(const std::uint8_t* data, std::uint32_t from, std::uint32_t length)
{
    const __m128i zero = _mm_setzero_si128();
    while (length - from >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
        const auto zeros = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, zero)));
        if (zeros != 0xFFFF) {
            return from + static_cast<std::uint32_t>(std::countr_zero(~zeros));
        }
        from += 16;
    }
    return find_non_zero_portable(data, from, length);
}

inline std::uint32_t count_trailing_zeros_sse2(const std::uint8_t* data, std::uint32_t length)
{
    const __m128i zero = _mm_setzero_si128();
    std::uint32_t end = length;
    while (end >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + end - 16));
        const auto zeros = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, zero)));
        if (zeros != 0xFFFF) {
            // The last byte is the mask's highest bit: the zeros end where its ones do.
            return length - end + static_cast<std::uint32_t>(std::countl_one(zeros << 16));
        }
        end -= 16;
    }
    return length - end + count_trailing_zeros_portable(data, end);
}

inline bool all_zero_sse2(const std::uint8_t* data, std::uint32_t length)
{
    __m128i bits = _mm_setzero_si128();
    std::uint32_t from = 0;
    for (; from + 16 <= length; from += 16) {
        bits = _mm_or_si128(bits, _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from)));
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(bits, _mm_setzero_si128())) == 0xFFFF &&
           all_zero_portable(data + from, length - from);
}

inline std::uint32_t find_zero_pair(const std::uint8_t* data, std::uint32_t from, std::uint32_t length)
{
    return find_zero_pair_sse2(data, from, length);
}

inline bool all_zero(const std::uint8_t* data, std::uint32_t length) { return all_zero_sse2(data, length); }

inline std::uint32_t find_non_zero(const std::uint8_t* data, std::uint32_t from, std::uint32_t length)
{
    return find_non_zero_sse2(data, from, length);
}

inline std::uint32_t count_trailing_zeros(const std::uint8_t* data, std::uint32_t length)
{
    return count_trailing_zeros_sse2(data, length);
}

#else

inline std::uint32_t find_zero_pair(const std::uint8_t* data, std::uint32_t from, std::uint32_t length)
{
    return find_zero_pair_portable(data, from, length);
}

inline bool all_zero(const std::uint8_t* data, std::uint32_t length) { return all_zero_portable(data, length); }

inline std::uint32_t find_non_zero(const std::uint8_t* data, std::uint32_t from, std::uint32_t length)
{
    return find_non_zero_portable(data, from, length);
}

inline std::uint32_t count_trailing_zeros(const std::uint8_t* data, std::uint32_t length)
{
    return count_trailing_zeros_portable(data, length);
}

#endif

} // namespace vindrel
