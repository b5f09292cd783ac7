// DSIBinaryLikeHelper: what binary LIKE matching needs to know about an encoding: the encoded
// "%", "_" and " " (one code unit each) and the code-unit width, plus the pattern preparation
// that strips escape characters and lists the remaining wildcards. It is a binary collator of
// the encoding; literals compare byte for byte at equal length, so no trimming applies there.
#ifndef DROVO_DSI_CLIENT_DSIBINARYLIKEHELPER_H
#define DROVO_DSI_CLIENT_DSIBINARYLIKEHELPER_H

#include "DSI/Client/DSIBinaryCollator.h"
#include "Support/EncodingType.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Drovo::DSI
{
    // Bytes of one encoded text.
    typedef std::basic_string<std::uint8_t> LikeBytes;

    enum LikeWildcardKind : std::int32_t
    {
        LIKE_WILDCARD_PERCENT = 0,
        LIKE_WILDCARD_UNDERSCORE = 1
    };

    struct LikeWildcard
    {
        // Byte position in the unescaped pattern.
        std::int32_t m_position;
        LikeWildcardKind m_kind;
    };

    class DSIBinaryLikeHelper : public DSIBinaryCollator
    {
    public:
        DSIBinaryLikeHelper(Support::EncodingType in_encoding, const LikeBytes& in_percent,
                            const LikeBytes& in_underscore, const LikeBytes& in_space, std::int32_t in_width);
        ~DSIBinaryLikeHelper() override = default;

        // Validates in_escape, removes the escape code units from io_pattern and appends the
        // unescaped wildcards to out_wildcards in pattern order. An escape that is not one code
        // unit, or that is "%" or "_", raises ErrorException 22019 "InvalidEscapeChar"; an
        // escape followed by anything but itself, "%" or "_" (or by nothing) raises 22025
        // "InvalidEscapeSequence". An empty escape removes nothing. in_encoding is the one of
        // every byte string here; the escape errors show the escape decoded with it.
        static void FindIndexesInString(LikeBytes& io_pattern, const LikeBytes& in_escape,
                                        std::vector<LikeWildcard>& out_wildcards, const LikeBytes& in_percent,
                                        const LikeBytes& in_underscore, std::int32_t in_width,
                                        Support::EncodingType in_encoding);

        // in_text in in_encoding through the platform's string converter (which must exist).
        static LikeBytes Encode(const Support::drovo_wstring& in_text, Support::EncodingType in_encoding);

        Support::EncodingType GetEncoding() const { return m_encoding; }
        std::int32_t GetCodeUnitWidth() const { return m_width; }

    protected:
        // Byte comparison of two strings of in_length bytes each: negative, 0 or positive.
        static std::int32_t CompareBytes(const std::uint8_t* in_left, const std::uint8_t* in_right,
                                         std::int32_t in_length);
        // True when the in_length bytes at in_bytes are whole encoded spaces (true when empty).
        bool IsPadding(const std::uint8_t* in_bytes, std::int32_t in_length) const;

        Support::EncodingType m_encoding;
        LikeBytes m_percent;
        LikeBytes m_underscore;
        LikeBytes m_space;
        std::int32_t m_width;
    };
}

#endif
