/*
 * Cuts interval text into unsigned fields and adds or subtracts fractional seconds as scaled
 * integers. Text is handled in two steps: FindSeparators records where the separators stand, and
 * ConvertSlices takes those positions with their count and parses what lies between them.
 * FindSeparators can return -1 or fewer positions than there are separators, so its result needs
 * checking before it serves as that unsigned count. The fraction functions check the precision and
 * then take their scale from drovo_pow10. No state is kept between calls.
 */
#include "Support/TypedDataWrapper/DataTypeUtilities.h"

#include "Support/DrovoAbort.h"
#include "Support/TypedDataWrapper/NumberConverter.h"

namespace Drovo::Support
{
    namespace
    {
        // The index is the exponent. 10^19 is the last entry because 10^20 does not fit in 64
        // unsigned bits.
        constexpr std::uint64_t POWERS_OF_TEN[] = {
            1ull,
            10ull,
            100ull,
            1000ull,
            10000ull,
            100000ull,
            1000000ull,
            10000000ull,
            100000000ull,
            1000000000ull,
            10000000000ull,
            100000000000ull,
            1000000000000ull,
            10000000000000ull,
            100000000000000ull,
            1000000000000000ull,
            10000000000000000ull,
            100000000000000000ull,
            1000000000000000000ull,
            10000000000000000000ull,
        };
        static_assert(20 == sizeof(POWERS_OF_TEN) / sizeof(POWERS_OF_TEN[0]), "10^0 to 10^19");

        void AssertFractionPrecision(std::int16_t in_precision)
        {
            DROVO_ASSERT((0 <= in_precision) && (ZIV_INTERVAL_MAX_FRACTION_PRECISION >= in_precision));
        }
    }

    std::uint64_t drovo_pow10(std::int64_t in_exponent)
    {
        DROVO_ASSERT(0 <= in_exponent);
        // Clamping keeps the index inside the table, so an exponent of 25 yields 10^19 and not an
        // overflowed value.
        return (in_exponent > 19) ? POWERS_OF_TEN[19] : POWERS_OF_TEN[in_exponent];
    }

    std::uint64_t drovo_pow10(std::int32_t in_exponent)
    {
        return drovo_pow10(static_cast<std::int64_t>(in_exponent));
    }

    // One pass with a single expected separator at a time: for "1 2:3" and the separators " :" it
    // stores 1 and 3 and returns 2. For "1:2" it returns 0, because the colon is passed over while
    // the blank is still awaited.
    std::int32_t FindSeparators(const char* in_value, std::size_t in_length, const char* in_separators,
                                std::size_t* out_indices)
    {
        DROVO_ASSERT(in_value);
        DROVO_ASSERT(in_separators);
        DROVO_ASSERT(out_indices);
        if ('\0' == in_separators[0])
        {
            return -1;
        }
        std::int32_t found = 0;
        for (std::size_t i = 0; (i < in_length) && ('\0' != in_value[i]); ++i)
        {
            if (in_value[i] == in_separators[found])
            {
                DROVO_ASSERT(static_cast<std::size_t>(found) < ZIV_INTERVAL_MAX_SEPARATORS);
                out_indices[found] = i;
                ++found;
                // Stopping at the list's NUL keeps the next comparison from reading beyond
                // in_separators.
                if ('\0' == in_separators[found])
                {
                    break;
                }
            }
        }
        return found;
    }

    template <std::size_t N>
    void ConvertSlices(const char* in_source, std::size_t in_length, const std::size_t* in_indices,
                       std::size_t in_count, std::array<std::uint32_t, N>& out_fields)
    {
        DROVO_ASSERT(in_source);
        DROVO_ASSERT(in_indices);
        // in_count separators delimit in_count + 1 slices, so the count itself must still be a
        // valid field index.
        DROVO_ASSERT(N > in_count);

        std::size_t start = 0;
        for (std::size_t slice = 0; slice <= in_count; ++slice)
        {
            const std::size_t end = (slice < in_count) ? in_indices[slice] : in_length;
            // Rejects positions that are out of order or beyond the text before the unsigned end -
            // start can wrap. Two adjacent separators pass and give a slice of length 0.
            DROVO_ASSERT((start <= end) && (end <= in_length));
            out_fields[slice] = NumberConverter::ConvertStringToUInt32(in_source + start, end - start, true);
            start = end + 1;
        }
        for (std::size_t field = in_count + 1; field < N; ++field)
        {
            out_fields[field] = 0;
        }
    }

    // The template body is visible only in this source file, so other sources can link only
    // against the sizes instantiated here; a new N needs its own line.
    template void ConvertSlices<2>(const char*, std::size_t, const std::size_t*, std::size_t,
                                   std::array<std::uint32_t, 2>&);
    template void ConvertSlices<3>(const char*, std::size_t, const std::size_t*, std::size_t,
                                   std::array<std::uint32_t, 3>&);
    template void ConvertSlices<4>(const char*, std::size_t, const std::size_t*, std::size_t,
                                   std::array<std::uint32_t, 4>&);
    template void ConvertSlices<5>(const char*, std::size_t, const std::size_t*, std::size_t,
                                   std::array<std::uint32_t, 5>&);

    // At precision 3, 700 + 600 gives 1300: io_carry grows by 1 and 300 is returned. The carry is
    // added to what io_carry already holds, so the caller must initialise it. At precision 0 the
    // scale is 1 and the whole sum becomes carry.
    std::uint32_t AddFracSecs(std::uint32_t in_a, std::uint32_t in_b, std::int16_t in_precision,
                              std::uint64_t& io_carry)
    {
        AssertFractionPrecision(in_precision);
        const std::uint64_t scale = drovo_pow10(static_cast<std::int32_t>(in_precision));
        // Fractions are meant to lie below the scale; one that does not still carries whole
        // seconds rather than leaving a fraction of a second or more behind.
        const std::uint64_t sum = static_cast<std::uint64_t>(in_a) + in_b;
        io_carry += sum / scale;
        return static_cast<std::uint32_t>(sum % scale);
    }

    bool DiffFracSecs(std::uint64_t in_whole1, std::uint32_t in_fraction1, std::uint64_t in_whole2,
                      std::uint32_t in_fraction2, std::int16_t in_precision, std::uint64_t& out_whole,
                      std::uint32_t& out_fraction)
    {
        AssertFractionPrecision(in_precision);
        const std::uint64_t scale = drovo_pow10(static_cast<std::int32_t>(in_precision));
        // In units of the fraction; 128 bits hold any pair of 64-bit seconds and 32-bit fraction.
        const unsigned __int128 first = static_cast<unsigned __int128>(in_whole1) * scale + in_fraction1;
        const unsigned __int128 second = static_cast<unsigned __int128>(in_whole2) * scale + in_fraction2;
        // The order is settled first because the unsigned subtraction would wrap if the larger
        // value were taken from the smaller. Equal pairs return false with a zero difference.
        const bool secondLarger = second > first;
        const unsigned __int128 difference = secondLarger ? (second - first) : (first - second);
        // Dividing the scaled difference does the borrowing: at precision 3, 5 s 200 minus 3 s 900
        // is 5200 - 3900 = 1300, hence 1 s 300. With fractions below the scale the quotient fits
        // 64 bits.
        out_whole = static_cast<std::uint64_t>(difference / scale);
        out_fraction = static_cast<std::uint32_t>(difference % scale);
        return secondLarger;
    }
}
