/*
 * Computes seeded 64-bit hashes of column values. Each Hash method answers the seed for a null
 * pointer, checks the length where the type fixes it, brings the value into a form in which equal
 * values have equal bytes, and passes those bytes to HashBytes. Integers, typed holders and binary
 * data are hashed as they lie in memory, while exact numerics go through a text key and character
 * data through a trimmer. SetSeed has to be called before the first Hash, since results under
 * different seeds do not match.
 */
#include "DSI/Client/DSIHashers.h"

#include "Support/DrovoAbort.h"
#include "Support/PlatformAbstraction/RightTrimmer.h"
#include "Support/TypedDataWrapper/MurmurHash3.h"
#include "Support/TypedDataWrapper/ZIVDate.h"
#include "Support/TypedDataWrapper/ZIVDayHourInterval.h"
#include "Support/TypedDataWrapper/ZIVDayMinuteInterval.h"
#include "Support/TypedDataWrapper/ZIVDaySecondInterval.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"
#include "Support/TypedDataWrapper/ZIVGuid.h"
#include "Support/TypedDataWrapper/ZIVHourMinuteInterval.h"
#include "Support/TypedDataWrapper/ZIVHourSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVMinuteSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSingleFieldInterval.h"
#include "Support/TypedDataWrapper/ZIVTime.h"
#include "Support/TypedDataWrapper/ZIVTimestamp.h"
#include "Support/TypedDataWrapper/ZIVYearMonthInterval.h"

using namespace Drovo::Support;

namespace Drovo::DSI
{
    // The hashed holders have the layouts that the type descriptors record.
    static_assert(sizeof(ZIVDate) == 6);
    static_assert(sizeof(ZIVTime) == 12);
    static_assert(sizeof(ZIVTimestamp) == 16);
    static_assert(sizeof(ZIVGuid) == 20);
    static_assert(sizeof(ZIVSingleFieldInterval) == 8);
    static_assert(sizeof(ZIVYearMonthInterval) == 12);
    static_assert(sizeof(ZIVDayHourInterval) == 12);
    static_assert(sizeof(ZIVDayMinuteInterval) == 16);
    static_assert(sizeof(ZIVDaySecondInterval) == 24);
    static_assert(sizeof(ZIVHourMinuteInterval) == 12);
    static_assert(sizeof(ZIVHourSecondInterval) == 20);
    static_assert(sizeof(ZIVMinuteSecondInterval) == 16);
    static_assert(sizeof(ZIVSecondInterval) == 12);
    // This holder is not hashed as raw bytes; its size serves as the length check in
    // ExactNumericHasher::Hash.
    static_assert(sizeof(ZIVExactNumericType) == 68);

    // The single place where the seed enters the computation, so all hashers here give the same
    // result for the same bytes and seed.
    std::uint64_t DSISeededHasher::HashBytes(const void* in_bytes, std::size_t in_length) const
    {
        return MurmurHash3_x64_128_First(in_bytes, in_length, m_seed);
    }

    template <std::size_t N>
    std::uint64_t IntegerTypeHasher<N>::Hash(const void* in_value, std::uint32_t in_length)
    {
        if (nullptr == in_value)
        {
            // With seed 7 a null value hashes to 7. The length is not looked at, so any length may
            // accompany a null.
            return m_seed;
        }
        // A wrong length means that the hasher does not fit the column, and reading N bytes could
        // then run past the value.
        if (N != in_length)
        {
            DROVO_ABORT("Invalid length for IntegerTypeHasher");
        }
        return HashBytes(in_value, N);
    }

    template <typename T>
    std::uint64_t FixedLenTypeHasher<T>::Hash(const void* in_value, std::uint32_t in_length)
    {
        if (nullptr == in_value)
        {
            return m_seed;
        }
        if (sizeof(T) != in_length)
        {
            DROVO_ABORT("Invalid length for FixedLenTypeHasher");
        }
        // The whole object is hashed, so two holders agree only if all their bytes do.
        return HashBytes(in_value, sizeof(T));
    }

    // The template bodies are in this file and the header merely declares them, so a new width or
    // holder type needs its own line here or its users will not link.
    template class IntegerTypeHasher<1>;
    template class IntegerTypeHasher<2>;
    template class IntegerTypeHasher<4>;
    template class IntegerTypeHasher<8>;
    template class FixedLenTypeHasher<ZIVDate>;
    template class FixedLenTypeHasher<ZIVTime>;
    template class FixedLenTypeHasher<ZIVTimestamp>;
    template class FixedLenTypeHasher<ZIVGuid>;
    template class FixedLenTypeHasher<ZIVSingleFieldInterval>;
    template class FixedLenTypeHasher<ZIVYearMonthInterval>;
    template class FixedLenTypeHasher<ZIVDayHourInterval>;
    template class FixedLenTypeHasher<ZIVDayMinuteInterval>;
    template class FixedLenTypeHasher<ZIVDaySecondInterval>;
    template class FixedLenTypeHasher<ZIVHourMinuteInterval>;
    template class FixedLenTypeHasher<ZIVHourSecondInterval>;
    template class FixedLenTypeHasher<ZIVMinuteSecondInterval>;
    template class FixedLenTypeHasher<ZIVSecondInterval>;

    std::uint64_t ExactNumericHasher::Hash(const void* in_value, std::uint32_t in_length)
    {
        if (nullptr == in_value)
        {
            return m_seed;
        }
        if (sizeof(ZIVExactNumericType) != in_length)
        {
            DROVO_ABORT("Invalid length for ExactNumericHasher");
        }
        // The canonical text drops trailing fraction zeros, so equal values of different scale agree.
        char key[ZIVExactNumericType::MAX_CHAR_KEY_LENGTH + 1];
        const std::int32_t length = static_cast<const ZIVExactNumericType*>(in_value)->ToCharKey(key);
        // Only the characters that ToCharKey reports are hashed; the rest of the buffer is
        // uninitialized and must stay out.
        return HashBytes(key, static_cast<std::size_t>(length));
    }

    std::uint64_t DSIBinaryHasher::Hash(const void* in_value, std::uint32_t in_length)
    {
        if (nullptr == in_value)
        {
            return m_seed;
        }
        // Any length is accepted. A non-null pointer with length 0 is an empty value, not a null
        // one, and goes through HashBytes.
        return HashBytes(in_value, in_length);
    }

    DSIBinaryHasherWithRightTrimmer::DSIBinaryHasherWithRightTrimmer(EncodingType in_encoding)
    {
        DROVO_ASSERT(in_encoding != ENC_INVALID);
        m_trimmer = RightTrimmer::Create(in_encoding);
    }

    // Defined here because the header only forward-declares RightTrimmer, and unique_ptr needs the
    // complete type to delete it.
    DSIBinaryHasherWithRightTrimmer::~DSIBinaryHasherWithRightTrimmer() = default;

    std::uint64_t DSIBinaryHasherWithRightTrimmer::Hash(const void* in_value, std::uint32_t in_length)
    {
        if (nullptr == in_value)
        {
            return m_seed;
        }
        // In a single-byte encoding "ab" followed by two blanks goes from length 4 to 2 and hashes
        // like "ab". The result may point into the trimmer's own buffer, so it is hashed before
        // another trim, and one hasher must not be shared between threads at the same time.
        const RightTrimmer::Result trimmed = m_trimmer->RightTrim(in_value, in_length);
        return HashBytes(trimmed.first, trimmed.second);
    }
}
