// Helpers shared by the interval value types: the table of powers of ten, the splitting of
// interval text at its separators, and the arithmetic of fractions of a second.
//
// - drovo_pow10(e): 10^e for 0 <= e <= 19; larger exponents give 10^19; a negative exponent is a
//   broken invariant.
// - FindSeparators: positions of the given separator characters, found in order.
// - ConvertSlices<N>: parses the text between separators into N fields (strict decimal numbers);
//   a bad slice throws the number converter's exception.
// - AddFracSecs / DiffFracSecs: fraction arithmetic at a precision of 0..9 digits.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_DATATYPEUTILITIES_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_DATATYPEUTILITIES_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace Drovo::Support
{
    // Most digits a fraction of a second may carry.
    inline constexpr std::int16_t ZIV_INTERVAL_MAX_FRACTION_PRECISION = 9;

    // Largest leading field of a valid interval (nine digits).
    inline constexpr std::uint32_t ZIV_INTERVAL_MAX_LEADING_FIELD = 999999999u;

    // The value every field takes when a value is marked invalid.
    inline constexpr std::uint32_t ZIV_INTERVAL_INVALID_FIELD = 0xFFFFFFFFu;

    // Most separators any interval text has (day, hour, minute, second and fraction).
    inline constexpr std::size_t ZIV_INTERVAL_MAX_SEPARATORS = 4;

    std::uint64_t drovo_pow10(std::int32_t in_exponent);
    std::uint64_t drovo_pow10(std::int64_t in_exponent);

    // Scans in_value from position 0 for up to in_length characters, stopping at a NUL or once
    // every separator of in_separators (NUL-terminated, in order) has been found; each time the
    // character equals the next expected separator its position goes to out_indices (room for
    // ZIV_INTERVAL_MAX_SEPARATORS entries). Returns how many were found; -1 for an empty
    // separator list.
    std::int32_t FindSeparators(const char* in_value, std::size_t in_length, const char* in_separators,
                                std::size_t* out_indices);

    // Slice 0 is the text before in_indices[0], slice i the text between in_indices[i-1] and
    // in_indices[i], the last slice the text after the last separator up to in_length. Each slice
    // is parsed strictly as an unsigned 32-bit number into out_fields[i]; fields past the last
    // slice become 0. Requires non-null arguments and in_count < N. Instances: N = 2 to 5.
    template <std::size_t N>
    void ConvertSlices(const char* in_source, std::size_t in_length, const std::size_t* in_indices,
                       std::size_t in_count, std::array<std::uint32_t, N>& out_fields);

    // Returns (in_a + in_b) mod 10^in_precision and adds the whole seconds carried to io_carry.
    // in_precision must lie in 0..9.
    std::uint32_t AddFracSecs(std::uint32_t in_a, std::uint32_t in_b, std::int16_t in_precision,
                              std::uint64_t& io_carry);

    // Subtracts the smaller of two (whole seconds, fraction) pairs from the larger, borrowing
    // 10^in_precision from the whole seconds when needed; writes the difference and returns true
    // when the second pair was the larger. in_precision must lie in 0..9.
    bool DiffFracSecs(std::uint64_t in_whole1, std::uint32_t in_fraction1, std::uint64_t in_whole2,
                      std::uint32_t in_fraction2, std::int16_t in_precision, std::uint64_t& out_whole,
                      std::uint32_t& out_fraction);
}

#endif
