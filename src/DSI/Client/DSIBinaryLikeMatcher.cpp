/*
 * Compiles a LIKE pattern into a list of steps and runs values through them. Create encodes the
 * symbols, strips escapes, merges neighbouring wildcards into groups and turns the groups and the
 * literals between them into exact, search and skip steps. Match walks the steps with a byte
 * position, returning to the latest search when a later literal does not fit, and hands the last
 * step to FinalRule, which also has to account for the rest of the value. Steps refer to literals
 * by offset into m_pattern, so the two must stay together unchanged.
 */
#include "DSI/Client/DSIBinaryLikeMatcher.h"

#include "Support/DrovoAbort.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"

#include <algorithm>
#include <cstring>

using namespace Drovo::Support;

namespace Drovo::DSI
{
    namespace
    {
        // A maximal run of adjacent wildcards: its byte span, its underscores, whether it has a "%".
        struct WildcardGroup
        {
            std::int32_t m_begin;
            std::int32_t m_end;
            std::int32_t m_underscores;
            bool m_isOpen;
        };

        std::vector<WildcardGroup> GroupWildcards(const std::vector<LikeWildcard>& in_wildcards, std::int32_t in_width)
        {
            // A "%" next to "_" matches what "_" next to "%" matches, and "%%" what "%" matches, so
            // a run is fully described by its underscore count and whether it is open.
            std::vector<WildcardGroup> groups;
            for (const LikeWildcard& wildcard : in_wildcards)
            {
                // Wildcards arrive in pattern order, so one that starts where the last group ends
                // extends it. For one-byte "%_a__" the groups are 0 to 2 with one underscore,
                // open, and 3 to 5 with two, not open.
                if (groups.empty() || (groups.back().m_end != wildcard.m_position))
                {
                    groups.push_back({wildcard.m_position, wildcard.m_position, 0, false});
                }
                WildcardGroup& group = groups.back();
                group.m_end = wildcard.m_position + in_width;
                switch (wildcard.m_kind)
                {
                    case LIKE_WILDCARD_PERCENT:
                        group.m_isOpen = true;
                        break;
                    case LIKE_WILDCARD_UNDERSCORE:
                        ++group.m_underscores;
                        break;
                }
            }
            return groups;
        }
    }

    AutoPtr<ILikeMatcher> DSIBinaryLikeMatcher::Create(const void* in_pattern, std::int32_t in_patternLength,
                                                       const void* in_escape, std::int32_t in_escapeLength,
                                                       EncodingType in_encoding)
    {
        const std::int32_t width = EncodingInfo::GetNumBytesInCodeUnit(in_encoding);
        const LikeBytes percent = Encode(drovo_wstring(u"%"), in_encoding);
        const LikeBytes underscore = Encode(drovo_wstring(u"_"), in_encoding);
        const LikeBytes space = Encode(drovo_wstring(u" "), in_encoding);

        LikeBytes pattern;
        if ((nullptr != in_pattern) && (0 < in_patternLength))
        {
            pattern.assign(static_cast<const std::uint8_t*>(in_pattern), static_cast<std::size_t>(in_patternLength));
        }
        LikeBytes escape;
        if ((nullptr != in_escape) && (0 < in_escapeLength))
        {
            escape.assign(static_cast<const std::uint8_t*>(in_escape), static_cast<std::size_t>(in_escapeLength));
        }

        std::vector<LikeWildcard> wildcards;
        FindIndexesInString(pattern, escape, wildcards, percent, underscore, width, in_encoding);
        const std::vector<WildcardGroup> groups = GroupWildcards(wildcards, width);
        const std::int32_t patternLength = static_cast<std::int32_t>(pattern.size());

        std::vector<LikeStep> steps;
        if (groups.empty())
        {
            // Without wildcards the whole pattern is one literal. An empty pattern gives a literal
            // of length 0, which FinalRule accepts for empty or all-blank values.
            steps.push_back({LIKE_STEP_EXACT, 0, patternLength, 0, -1});
        }
        else
        {
            // Index of the newest search step, which later skips and literals go back to; -1 while
            // the match is still anchored to the start of the value.
            std::int32_t lastSearch = -1;
            if (0 < groups.front().m_begin)
            {
                steps.push_back({LIKE_STEP_EXACT, 0, groups.front().m_begin, 0, -1});
            }
            // "%_a__" becomes skip 1, search "a", skip 2, and the last skip goes back to step 1,
            // the search.
            for (std::size_t index = 0; index < groups.size(); ++index)
            {
                const WildcardGroup& group = groups[index];
                const std::int32_t literalEnd = (index + 1 < groups.size()) ? groups[index + 1].m_begin : patternLength;
                const std::int32_t literalLength = literalEnd - group.m_end;
                if (0 < group.m_underscores)
                {
                    // Underscores are skipped before the search, so "%_a" and "_%a" compile alike:
                    // one code unit is passed over, then the nearest "a" is sought.
                    steps.push_back({LIKE_STEP_SKIP, 0, 0, group.m_underscores, lastSearch});
                }
                if (group.m_isOpen)
                {
                    // The literal can be empty only in the last group, since a wildcard directly
                    // after the group would have joined it. The search itself gets no backtrack:
                    // if it finds nothing from the earliest start, a later start finds nothing
                    // either.
                    steps.push_back({LIKE_STEP_SEARCH, group.m_end, literalLength, 0, -1});
                    lastSearch = static_cast<std::int32_t>(steps.size()) - 1;
                }
                else if (0 < literalLength)
                {
                    steps.push_back({LIKE_STEP_EXACT, group.m_end, literalLength, 0, lastSearch});
                }
            }
        }

        return AutoPtr<ILikeMatcher>(new DSIBinaryLikeMatcher(std::move(steps), width, in_encoding, percent, underscore,
                                                              space, std::move(pattern)));
    }

    DSIBinaryLikeMatcher::DSIBinaryLikeMatcher(std::vector<LikeStep> in_steps, std::int32_t in_width,
                                               EncodingType in_encoding, const LikeBytes& in_percent,
                                               const LikeBytes& in_underscore, const LikeBytes& in_space,
                                               LikeBytes in_pattern)
        : DSIBinaryLikeHelper(in_encoding, in_percent, in_underscore, in_space, in_width), m_steps(std::move(in_steps)),
          m_codeUnitWidth(in_width), m_pattern(std::move(in_pattern))
    {
        // Match takes the size minus 1 as its last index, which would wrap for an empty list.
        DROVO_ASSERT(!m_steps.empty());
    }

    // in_to is the last offset where the whole literal still fits; callers work it out as the
    // value length minus the literal length, having checked that it is not below in_from.
    std::int32_t DSIBinaryLikeMatcher::FindLiteral(const LikeStep& in_step, const std::uint8_t* in_value,
                                                   std::int32_t in_from, std::int32_t in_to, bool in_last) const
    {
        // Candidates are whole code units from in_from; the caller keeps in_from on a unit boundary.
        const std::uint8_t* const literal = m_pattern.data() + in_step.m_literalOffset;
        if (in_last)
        {
            // Rounds down to a code-unit boundary counted from in_from: with width 2, from 0 and
            // to 5, the scan starts at 4.
            const std::int32_t steps = (in_to - in_from) / m_codeUnitWidth;
            for (std::int32_t position = in_from + steps * m_codeUnitWidth; position >= in_from;
                 position -= m_codeUnitWidth)
            {
                if (0 == CompareBytes(in_value + position, literal, in_step.m_literalLength))
                {
                    return position;
                }
            }
            return -1;
        }
        for (std::int32_t position = in_from; position <= in_to; position += m_codeUnitWidth)
        {
            if (0 == CompareBytes(in_value + position, literal, in_step.m_literalLength))
            {
                return position;
            }
        }
        return -1;
    }

    // Decides the match at the last step: unless the pattern ends in "%", what the step consumes
    // must be followed by nothing or by padding alone.
    bool DSIBinaryLikeMatcher::FinalRule(const LikeStep& in_step, const std::uint8_t* in_value, std::int32_t in_length,
                                         std::int32_t in_position) const
    {
        const std::int32_t literalLength = in_step.m_literalLength;
        switch (in_step.m_kind)
        {
            case LIKE_STEP_EXACT:
            {
                // Blanks in the pattern are not optional: "a " does not match "a", because 1 byte
                // is left for a 2-byte literal.
                if ((0 < literalLength) &&
                    ((in_length - in_position < literalLength) ||
                     (0 !=
                      CompareBytes(in_value + in_position, m_pattern.data() + in_step.m_literalOffset, literalLength))))
                {
                    return false;
                }
                const std::int32_t end = in_position + literalLength;
                return (end == in_length) || IsPadding(in_value + end, in_length - end);
            }
            case LIKE_STEP_SEARCH:
            {
                // The pattern ends in "%", so any rest is accepted.
                if (0 == literalLength)
                {
                    return true;
                }
                if (in_length - in_position < literalLength)
                {
                    return false;
                }
                // The last occurrence is enough: the rest after an earlier one contains the rest
                // after it, so if the later rest is not blank, neither is the earlier. "%a" on
                // "aba " finds 2 and leaves one blank.
                const std::int32_t found = FindLiteral(in_step, in_value, in_position, in_length - literalLength, true);
                if (0 > found)
                {
                    return false;
                }
                const std::int32_t end = found + literalLength;
                return IsPadding(in_value + end, in_length - end);
            }
            case LIKE_STEP_SKIP:
            {
                // Widened to 64 bits because count times width can exceed 32 bits before the check
                // against the length.
                const std::int64_t end = static_cast<std::int64_t>(in_position) +
                                         static_cast<std::int64_t>(in_step.m_count) * m_codeUnitWidth;
                if (end > in_length)
                {
                    return false;
                }
                const std::int32_t skipped = static_cast<std::int32_t>(end);
                return (skipped == in_length) || IsPadding(in_value + skipped, in_length - skipped);
            }
        }
        DROVO_INVALID_ENUM(in_step.m_kind);
    }

    bool DSIBinaryLikeMatcher::Match(const void* in_value, std::int32_t in_length) const
    {
        static const std::uint8_t s_empty = 0;
        // A null value is matched as an empty one, and pointing at a real byte keeps the address
        // arithmetic below valid.
        const std::uint8_t* const value = (nullptr == in_value) ? &s_empty : static_cast<const std::uint8_t*>(in_value);
        const std::int32_t length = (nullptr == in_value) ? 0 : std::max(in_length, 0);
        const std::size_t lastStep = m_steps.size() - 1;

        std::int32_t position = 0;
        std::size_t index = 0;
        bool isRetry = false;
        // Where the latest search step found its literal: every backtrack index names the latest
        // search step before the failing step, so one slot is enough.
        std::int32_t lastFound = -1;

        // Each retry moves the same search at least one code unit forward, and a search never
        // hands back to an earlier one, so the loop ends.
        for (;;)
        {
            const LikeStep& step = m_steps[index];
            if (index == lastStep)
            {
                if (FinalRule(step, value, length, position))
                {
                    return true;
                }
                // A last skip step backtracks as a last literal does: "%a_" must still match "aab",
                // whose first "a" leaves a non-blank rest.
                if ((LIKE_STEP_SEARCH != step.m_kind) && (0 <= step.m_backtrack))
                {
                    // position is left as it is, because the retried search starts from lastFound
                    // instead.
                    index = static_cast<std::size_t>(step.m_backtrack);
                    isRetry = true;
                    continue;
                }
                // A last search that fails is final, since an earlier search moved forward would
                // only leave it less of the value.
                return false;
            }

            switch (step.m_kind)
            {
                case LIKE_STEP_EXACT:
                    if ((length - position >= step.m_literalLength) &&
                        (0 ==
                         CompareBytes(value + position, m_pattern.data() + step.m_literalOffset, step.m_literalLength)))
                    {
                        position += step.m_literalLength;
                        ++index;
                    }
                    else if (0 > step.m_backtrack)
                    {
                        return false;
                    }
                    else
                    {
                        // "%a_b%" on "aaxb": "a" is found at 0, the skip reaches 2, and "x" is not
                        // "b". The search resumes at 1, finds "a" there, the skip reaches 3 and
                        // "b" fits.
                        index = static_cast<std::size_t>(step.m_backtrack);
                        isRetry = true;
                    }
                    break;
                case LIKE_STEP_SEARCH:
                {
                    // A retry starts one code unit after the previous find: every start up to it
                    // would find the same place again.
                    const std::int32_t start = isRetry ? (lastFound + m_codeUnitWidth) : position;
                    isRetry = false;
                    if (length - start < step.m_literalLength)
                    {
                        return false;
                    }
                    const std::int32_t found = FindLiteral(step, value, start, length - step.m_literalLength, false);
                    if (0 > found)
                    {
                        return false;
                    }
                    lastFound = found;
                    position = found + step.m_literalLength;
                    ++index;
                    break;
                }
                case LIKE_STEP_SKIP:
                {
                    const std::int64_t end =
                        static_cast<std::int64_t>(position) + static_cast<std::int64_t>(step.m_count) * m_codeUnitWidth;
                    // No backtrack here: a later find would push the end even further past the
                    // value.
                    if (end > length)
                    {
                        return false;
                    }
                    position = static_cast<std::int32_t>(end);
                    ++index;
                    break;
                }
            }
        }
    }
}
