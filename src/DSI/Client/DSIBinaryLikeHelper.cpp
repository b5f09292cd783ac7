/*
 * Prepares LIKE patterns and supplies the byte comparisons that matching rests on. Encode turns
 * text into bytes of the target encoding, and FindIndexesInString uses encoded symbols to drop
 * escapes and record where live wildcards stand. Both are static and can run before a matcher
 * exists, since its constructor takes their results. IsPadding later checks the tail of a value
 * against the stored space. Positions and lengths are in bytes, while scanning moves one code unit
 * at a time.
 */
#include "DSI/Client/DSIBinaryLikeHelper.h"

#include "DSI/Messages/DSIMessages.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/LocalizableDiagnostic.h"
#include "Support/PlatformAbstraction/IWStringConverter.h"
#include "Support/PlatformAbstraction/Platform.h"

#include <cstring>

using namespace Drovo::Support;

namespace Drovo::DSI
{
    namespace
    {
        // The size check comes first, so a unit that would run past the end is a mismatch and
        // compare is not given an out-of-range position.
        bool SameUnit(const LikeBytes& in_bytes, std::size_t in_position, const LikeBytes& in_unit)
        {
            return (in_position + in_unit.size() <= in_bytes.size()) &&
                   (0 == in_bytes.compare(in_position, in_unit.size(), in_unit));
        }
    }

    DSIBinaryLikeHelper::DSIBinaryLikeHelper(EncodingType in_encoding, const LikeBytes& in_percent,
                                             const LikeBytes& in_underscore, const LikeBytes& in_space,
                                             std::int32_t in_width)
        : DSIBinaryCollator(in_encoding), m_encoding(in_encoding), m_percent(in_percent), m_underscore(in_underscore),
          m_space(in_space), m_width(in_width)
    {
        // DSIBinaryLikeMatcher divides by this same width and advances its loops by it, so 0 would
        // divide by zero or never end.
        DROVO_ASSERT(0 < m_width);
    }

    LikeBytes DSIBinaryLikeHelper::Encode(const drovo_wstring& in_text, EncodingType in_encoding)
    {
        Platform* const platform = Platform::GetPlatform();
        IWStringConverter* const converter = (nullptr == platform) ? nullptr : platform->GetWStringConverter();
        DROVO_ASSERT(converter);
        const std::int32_t length = converter->GetLengthAsEncoding(in_text, in_encoding);
        LikeBytes bytes(static_cast<std::size_t>(length), 0);
        if (0 < length)
        {
            bool isTruncated = false;
            const std::int32_t written =
                converter->ConvertFromWString(in_text, bytes.data(), length, in_encoding, isTruncated);
            DROVO_ASSERT(!isTruncated);
            // Keeps only the bytes reported as written, and never grows the buffer past the
            // computed length.
            bytes.resize(static_cast<std::size_t>(std::min(written, length)));
        }
        return bytes;
    }

    void DSIBinaryLikeHelper::FindIndexesInString(LikeBytes& io_pattern, const LikeBytes& in_escape,
                                                  std::vector<LikeWildcard>& out_wildcards, const LikeBytes& in_percent,
                                                  const LikeBytes& in_underscore, std::int32_t in_width,
                                                  EncodingType in_encoding)
    {
        const std::size_t width = static_cast<std::size_t>(in_width);
        // Marks by byte position which characters were escaped; just the first byte of a code unit
        // is set and read.
        std::vector<bool> escaped(io_pattern.size(), false);
        if (!in_escape.empty())
        {
            if ((in_escape.size() != width) || (in_escape == in_percent) || (in_escape == in_underscore))
            {
                drovo_wstring escapeText;
                escapeText.Assign(in_escape.data(), static_cast<std::int32_t>(in_escape.size()), in_encoding);
                DROVO_THROW(Support::MakeError(DSIMessage::InvalidEscapeChar, std::vector<drovo_wstring>{escapeText}));
            }

            // Candidates are whole code units: an escape never straddles two characters.
            std::vector<std::size_t> escapes;
            // The whole pattern is checked before it is rewritten, so a throw leaves io_pattern
            // and out_wildcards untouched.
            std::size_t position = 0;
            while (position + width <= io_pattern.size())
            {
                if (!SameUnit(io_pattern, position, in_escape))
                {
                    position += width;
                    continue;
                }
                const std::size_t next = position + width;
                if (!(SameUnit(io_pattern, next, in_escape) || SameUnit(io_pattern, next, in_percent) ||
                      SameUnit(io_pattern, next, in_underscore)))
                {
                    DROVO_THROW(Support::MakeError(DSIMessage::InvalidEscapeSequence));
                }
                escapes.push_back(position);
                // Stepping over the escaped character too keeps a doubled escape from starting a
                // new pair: with escape "!", "!!%" is a literal "!" followed by a live "%".
                position += 2 * width;
            }

            // With one-byte units and escape "!", "a!%b%" gives escapes {1}: "a" is copied, "%"
            // lands at 1 and is marked, source becomes 3, and "b%" follows. The result is "a%b%",
            // where only the "%" at 3 is reported below.
            LikeBytes unescaped;
            unescaped.reserve(io_pattern.size());
            std::vector<bool> unescapedMarks;
            unescapedMarks.reserve(io_pattern.size());
            std::size_t source = 0;
            for (const std::size_t escape : escapes)
            {
                unescaped.append(io_pattern, source, escape - source);
                unescapedMarks.resize(unescaped.size(), false);
                // The escaped character lands where the escape was, shifted by earlier removals.
                const std::size_t escapedAt = unescaped.size();
                unescaped.append(io_pattern, escape + width, width);
                unescapedMarks.resize(unescaped.size(), false);
                unescapedMarks[escapedAt] = true;
                source = escape + 2 * width;
            }
            unescaped.append(io_pattern, source, LikeBytes::npos);
            unescapedMarks.resize(unescaped.size(), false);
            io_pattern.swap(unescaped);
            escaped.swap(unescapedMarks);
        }

        // Leftover bytes too few for a code unit stay in the pattern but cannot be wildcards.
        for (std::size_t position = 0; position + width <= io_pattern.size(); position += width)
        {
            if (escaped[position])
            {
                continue;
            }
            if (SameUnit(io_pattern, position, in_percent))
            {
                out_wildcards.push_back({static_cast<std::int32_t>(position), LIKE_WILDCARD_PERCENT});
            }
            else if (SameUnit(io_pattern, position, in_underscore))
            {
                out_wildcards.push_back({static_cast<std::int32_t>(position), LIKE_WILDCARD_UNDERSCORE});
            }
        }
    }

    std::int32_t DSIBinaryLikeHelper::CompareBytes(const std::uint8_t* in_left, const std::uint8_t* in_right,
                                                   std::int32_t in_length)
    {
        // A length of 0 or less counts as equal without the pointers being read.
        return (0 >= in_length) ? 0 : std::memcmp(in_left, in_right, static_cast<std::size_t>(in_length));
    }

    bool DSIBinaryLikeHelper::IsPadding(const std::uint8_t* in_bytes, std::int32_t in_length) const
    {
        const std::int32_t unit = static_cast<std::int32_t>(m_space.size());
        // A tail that is not a whole number of spaces long cannot be padding, such as 3 bytes with
        // a 2-byte space. The unit is tested first because it is the divisor; with no encoded
        // space, just an empty tail passes.
        if ((0 == unit) || (0 != (in_length % unit)))
        {
            return 0 == in_length;
        }
        for (std::int32_t offset = 0; offset < in_length; offset += unit)
        {
            if (0 != std::memcmp(in_bytes + offset, m_space.data(), m_space.size()))
            {
                return false;
            }
        }
        return true;
    }
}
