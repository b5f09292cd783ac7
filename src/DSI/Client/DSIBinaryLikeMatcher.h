// DSIBinaryLikeMatcher: an ODBC search pattern ("%" any run, "_" one code unit, an optional
// escape making the next "%", "_" or escape literal) compiled once into steps, then matched byte
// for byte against values in the same encoding. Trailing spaces of a value are ignored; case is
// significant. Matching allocates nothing and never throws.
#ifndef DROVO_DSI_CLIENT_DSIBINARYLIKEMATCHER_H
#define DROVO_DSI_CLIENT_DSIBINARYLIKEMATCHER_H

#include "DSI/Client/DSIBinaryLikeHelper.h"
#include "DSI/Client/ILikeMatcher.h"
#include "Support/AutoPtr.h"

namespace Drovo::DSI
{
    enum LikeStepKind : std::int32_t
    {
        LIKE_STEP_EXACT = 0,  // the literal at the current position
        LIKE_STEP_SEARCH = 1, // the first occurrence of the literal from the current position
        LIKE_STEP_SKIP = 2    // a number of code units
    };

    struct LikeStep
    {
        LikeStepKind m_kind;
        // Offset into the matcher's unescaped pattern, and length in bytes.
        std::int32_t m_literalOffset;
        std::int32_t m_literalLength;
        // Code units to skip.
        std::int32_t m_count;
        // Step to go back to when this one fails, -1 for none.
        std::int32_t m_backtrack;
    };

    class DSIBinaryLikeMatcher : public ILikeMatcher, public DSIBinaryLikeHelper
    {
    public:
        // Compiles the pattern (bytes in in_encoding) with its escape (empty for none). Raises
        // the escape errors of DSIBinaryLikeHelper::FindIndexesInString. Owned by the caller.
        static Support::AutoPtr<ILikeMatcher> Create(const void* in_pattern, std::int32_t in_patternLength,
                                                     const void* in_escape, std::int32_t in_escapeLength,
                                                     Support::EncodingType in_encoding);

        DSIBinaryLikeMatcher(std::vector<LikeStep> in_steps, std::int32_t in_width, Support::EncodingType in_encoding,
                             const LikeBytes& in_percent, const LikeBytes& in_underscore, const LikeBytes& in_space,
                             LikeBytes in_pattern);
        ~DSIBinaryLikeMatcher() override = default;

        bool Match(const void* in_value, std::int32_t in_length) const override;

        const std::vector<LikeStep>& GetSteps() const { return m_steps; }

    private:
        bool FinalRule(const LikeStep& in_step, const std::uint8_t* in_value, std::int32_t in_length,
                       std::int32_t in_position) const;
        // First (or, with in_last, last) offset in [in_from, in_to] where the literal occurs; -1.
        std::int32_t FindLiteral(const LikeStep& in_step, const std::uint8_t* in_value, std::int32_t in_from,
                                 std::int32_t in_to, bool in_last) const;

        std::vector<LikeStep> m_steps;
        std::int32_t m_codeUnitWidth;
        LikeBytes m_pattern;
    };
}

#endif
