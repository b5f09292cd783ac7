// The in-place trimmers (one template over the unit width and byte order) and the copying
// trimmer for every encoding in which a blank is not a fixed code unit.
#include "Support/PlatformAbstraction/RightTrimmer.h"

#include "Support/Drovo.h"
#include "Support/PlatformAbstraction/IWStringConverter.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/drovo_wstring.h"

#include <array>
#include <cstddef>
#include <string>

namespace Drovo::Support
{
    namespace
    {
        // Scans whole units of in_Width bytes backwards from the last one; no copy.
        template <std::size_t in_Width, bool in_BigEndian>
        class InPlaceRightTrimmer final : public RightTrimmer
        {
        public:
            // Moves only the end: the returned pointer is the input pointer, so the result lives
            // as long as the caller's data. Text made up of blanks alone gives that pointer with a
            // length of 0.
            Result RightTrim(const void* in_data, std::uint32_t in_lengthInBytes) override
            {
                if (nullptr == in_data)
                {
                    return Result(nullptr, 0);
                }
                const unsigned char* bytes = static_cast<const unsigned char*>(in_data);
                // A partial unit at the end is left out of the count and so of the result: 7 bytes
                // of UTF-16 are 3 units, and at most 6 bytes come back.
                std::uint32_t units = in_lengthInBytes / in_Width;
                // The count is tested first, so that no unit before the start of the data is read.
                while ((0 < units) && IsBlank(bytes + ((units - 1) * in_Width)))
                {
                    --units;
                }
                return Result(in_data, static_cast<std::uint32_t>(units * in_Width));
            }

        private:
            // Compares the whole unit, not single bytes. In UTF-16 little-endian the bytes 20 00
            // make 0x0020, a blank, while 20 09 make 0x0920, which is a letter and must stay. Half
            // of a surrogate pair is never equal to a blank, so a pair is not split.
            static bool IsBlank(const unsigned char* in_unit)
            {
                std::uint32_t value = 0;
                for (std::size_t i = 0; i < in_Width; ++i)
                {
                    // Visits the most significant byte first: index 0 upwards for big-endian, the
                    // last index downwards for little-endian. With a width of 1 both give index 0.
                    const std::size_t byteIndex = in_BigEndian ? i : (in_Width - 1 - i);
                    // At most four bytes are shifted in, which just fills the 32 bits. Reading by
                    // bytes also means the data need not be aligned.
                    value = (value << 8) | in_unit[byteIndex];
                }
                return (0x20 == value) || (0x09 == value);
            }
        };

        using SingleByteRightTrimmer = InPlaceRightTrimmer<1, false>;
        using UTF16LERightTrimmer = InPlaceRightTrimmer<2, false>;
        using UTF16BERightTrimmer = InPlaceRightTrimmer<2, true>;
        using UTF32LERightTrimmer = InPlaceRightTrimmer<4, false>;
        using UTF32BERightTrimmer = InPlaceRightTrimmer<4, true>;

        // Decodes, trims the string and encodes again into a buffer that only grows.
        class CopyingRightTrimmer final : public RightTrimmer
        {
        public:
            // The converter is looked up once, here. A trimmer built while there is none keeps
            // using the string type's own conversion for its whole life.
            explicit CopyingRightTrimmer(EncodingType in_encoding)
                : m_converter(GetPlatformConverter()), m_workString(), m_capacity(0), m_buffer(),
                  m_encoding(in_encoding)
            {
            }

            // The result points into m_buffer, not into the input, because the text is written
            // again after trimming. The next call may overwrite or replace that buffer.
            Result RightTrim(const void* in_data, std::uint32_t in_lengthInBytes) override
            {
                if ((nullptr == in_data) || (0 == in_lengthInBytes))
                {
                    // Returns early with the caller's own pointer; neither the work string nor the
                    // buffer is touched.
                    return Result(in_data, 0);
                }
                // The conversions take signed 32-bit lengths, while the interface passes an
                // unsigned one.
                const std::int32_t length = DROVO_NARROWING_CAST(std::int32_t, in_lengthInBytes);
                if (nullptr != m_converter)
                {
                    m_converter->ConvertToWString(in_data, length, m_encoding, m_workString);
                }
                else
                {
                    m_workString.Assign(in_data, length, m_encoding);
                }
                m_workString.TrimRight();

                // Sized by the untrimmed input, before the encoded length is known. Inputs of 10,
                // 4 and 12 bytes allocate for the first and the third only.
                if (m_capacity < in_lengthInBytes)
                {
                    // Allocated before the capacity is updated, so that if the allocation throws,
                    // the old buffer and its size still belong together.
                    m_buffer = std::make_unique<char[]>(in_lengthInBytes);
                    m_capacity = in_lengthInBytes;
                }

                bool truncated = false;
                std::int32_t written = 0;
                if (nullptr != m_converter)
                {
                    // The limit passed is the input length, not the capacity, which may be larger
                    // after an earlier call.
                    written =
                        m_converter->ConvertFromWString(m_workString, m_buffer.get(), length, m_encoding, truncated);
                }
                else
                {
                    const std::string encoded = m_workString.GetAsAnsiString(m_encoding);
                    // This path encodes into a temporary string first, so the size is checked
                    // before the copy; if it did not fit, nothing would be copied and the written
                    // length would stay 0.
                    truncated = encoded.size() > in_lengthInBytes;
                    if (!truncated)
                    {
                        drovo_memcpy(m_buffer.get(), static_cast<std::size_t>(m_capacity), encoded.data(),
                                     encoded.size());
                        written = static_cast<std::int32_t>(encoded.size());
                    }
                }
                // The trimmed text never needs more bytes than the untrimmed input.
                DROVO_ASSERT(!truncated);
                return Result(m_buffer.get(), static_cast<std::uint32_t>(written));
            }

        private:
            // Accepts that no platform object exists yet and answers null, which sends RightTrim
            // down its second path.
            static IWStringConverter* GetPlatformConverter()
            {
                Platform* platform = Platform::GetPlatform();
                return (nullptr == platform) ? nullptr : platform->GetWStringConverter();
            }

            // Not owned; null before start-up, when the string type converts through ICU itself.
            IWStringConverter* m_converter;
            drovo_wstring m_workString;
            // Size of m_buffer in bytes. It must change together with the buffer, since the copy
            // in RightTrim relies on it as the bound.
            std::uint64_t m_capacity;
            std::unique_ptr<char[]> m_buffer;
            EncodingType m_encoding;
        };

        // Encodings whose blank is the byte 0x20 or 0x09 and whose other characters never contain
        // those bytes.
        constexpr std::array<bool, ENC_COUNT> SINGLE_BYTE_TRIMMABLE = []
        {
            // Starts out all false, so an encoding that no range names gets the copying trimmer,
            // which is slower but does not depend on byte values.
            std::array<bool, ENC_COUNT> table{};
            constexpr std::array<std::array<std::int32_t, 2>, 12> ranges = {{{0, 0},
                                                                             {5, 16},
                                                                             {20, 20},
                                                                             {29, 31},
                                                                             {33, 36},
                                                                             {40, 40},
                                                                             {54, 61},
                                                                             {68, 70},
                                                                             {82, 83},
                                                                             {85, 89},
                                                                             {-1, -1},
                                                                             {-1, -1}}};
            for (const auto& range : ranges)
            {
                // Both ends are included, so {5, 16} sets 12 entries. A row of -1 fails the first
                // test at once and sets nothing; it only fills up the fixed number of rows.
                for (std::int32_t value = range[0]; (0 <= value) && (value <= range[1]); ++value)
                {
                    // The table is computed at compile time, so an index beyond its end would stop
                    // the build.
                    table[static_cast<std::size_t>(value)] = true;
                }
            }
            return table;
        }();
        // Create checks its index against ENC_MAX, so the table must have an entry for every value
        // up to and including it.
        static_assert(SINGLE_BYTE_TRIMMABLE.size() == static_cast<std::size_t>(ENC_MAX) + 1);
    }

    std::unique_ptr<RightTrimmer> RightTrimmer::Create(EncodingType in_encoding)
    {
        // Only the wide encodings are decided here, as their unit width and byte order select the
        // template. The other labels, and values without a label, go on to the table.
        switch (in_encoding)
        {
            case ENC_UTF16_LE:
                return std::make_unique<UTF16LERightTrimmer>();
            case ENC_UTF16_BE:
                return std::make_unique<UTF16BERightTrimmer>();
            case ENC_UTF32_LE:
                return std::make_unique<UTF32LERightTrimmer>();
            case ENC_UTF32_BE:
                return std::make_unique<UTF32BERightTrimmer>();
            case ENC_INVALID:
            case ENC_UTF8:
            case ENC_LATIN1:
            case ENC_CP1252:
            case ENC_US_ASCII:
            case ENC_MAX:
                break;
        }
        // As an unsigned number a negative value becomes very large, so the one upper bound below
        // rejects it too. That test must stay ahead of the table access.
        const std::uint32_t index = static_cast<std::uint32_t>(in_encoding);
        if ((index <= static_cast<std::uint32_t>(ENC_MAX)) && SINGLE_BYTE_TRIMMABLE[index])
        {
            return std::make_unique<SingleByteRightTrimmer>();
        }
        return std::make_unique<CopyingRightTrimmer>(in_encoding);
    }
}
