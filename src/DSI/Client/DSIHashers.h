// The hashers of the standard value types. Each hashes its input with the first 64-bit half of
// MurmurHash3 x64 128 seeded with its seed (0 when made). A value of the wrong length for a fixed
// size hasher is a programming error (fatal).
// - IntegerTypeHasher<N>: integers of N bytes.
// - FixedLenTypeHasher<T>: the typed holders (dates, times, timestamps, GUIDs, intervals).
// - ExactNumericHasher: exact numerics by their canonical text, so 1.5 and 1.50 hash alike.
// - DSIBinaryHasher: byte strings as given.
// - DSIBinaryHasherWithRightTrimmer: character data of one encoding without trailing blanks.
#ifndef DROVO_DSI_CLIENT_DSIHASHERS_H
#define DROVO_DSI_CLIENT_DSIHASHERS_H

#include "DSI/Client/IHasher.h"
#include "Support/EncodingType.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Drovo::Support
{
    class RightTrimmer;
}

namespace Drovo::DSI
{
    // Holds the seed; Hash of a null value answers it.
    class DSISeededHasher : public IHasher
    {
    public:
        void SetSeed(std::uint32_t in_seed) override { m_seed = in_seed; }
        std::uint32_t GetSeed() const { return m_seed; }

    protected:
        // The hash of in_length bytes with the seed.
        std::uint64_t HashBytes(const void* in_bytes, std::size_t in_length) const;

        std::uint32_t m_seed = 0;
    };

    template <std::size_t N>
    class IntegerTypeHasher : public DSISeededHasher
    {
    public:
        std::uint64_t Hash(const void* in_value, std::uint32_t in_length) override;
    };

    // T is one of the ZIV holders; the value's length must be sizeof(T).
    template <typename T>
    class FixedLenTypeHasher : public DSISeededHasher
    {
    public:
        std::uint64_t Hash(const void* in_value, std::uint32_t in_length) override;
    };

    class ExactNumericHasher : public DSISeededHasher
    {
    public:
        std::uint64_t Hash(const void* in_value, std::uint32_t in_length) override;
    };

    class DSIBinaryHasher : public DSISeededHasher
    {
    public:
        std::uint64_t Hash(const void* in_value, std::uint32_t in_length) override;
    };

    class DSIBinaryHasherWithRightTrimmer : public DSISeededHasher
    {
    public:
        // in_encoding must not be ENC_INVALID (fatal).
        explicit DSIBinaryHasherWithRightTrimmer(Support::EncodingType in_encoding);
        ~DSIBinaryHasherWithRightTrimmer() override;

        std::uint64_t Hash(const void* in_value, std::uint32_t in_length) override;

    private:
        std::unique_ptr<Support::RightTrimmer> m_trimmer;
    };
}

#endif
