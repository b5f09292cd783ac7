#ifndef DROVO_SUPPORT_SAFEREGEX_H
#define DROVO_SUPPORT_SAFEREGEX_H

// One compiled ICU regular expression whose backtracking stack is capped, so that a pattern
// that backtracks without bound fails with an exception instead of exhausting the process.
//
// Every ICU call is checked the same way: an ICU allocation failure throws std::bad_alloc,
// any other ICU failure throws SupportException(DV_ERR_ICU) with the ICU function's name and
// ICU's error name as parameters; ICU warnings only reach the developer trace.
//
// ICU does not copy the searched text: the string given to SetText must stay alive and
// unchanged while Find and the group queries run on it. One object serves one thread at a time.

#include <cstdint>

struct URegularExpression;

namespace Drovo
{
    namespace Support
    {

        class drovo_wstring;

        class SafeRegex
        {
        public:
            // Bytes of backtracking stack that one match may use.
            static constexpr std::int32_t STACK_LIMIT = 1070000000;

            // Compiles a NUL-terminated pattern of invariant characters with the given ICU flags
            // (UREGEX_* values, passed unchanged) and caps its stack. An invalid pattern throws.
            SafeRegex(const char* in_pattern, std::uint32_t in_flags);

            // An independent duplicate of another expression (ICU clone, same stack limit).
            SafeRegex(const SafeRegex& in_other);

            SafeRegex& operator=(const SafeRegex&) = delete;

            ~SafeRegex();

            // Sets the text to search (by reference, see above).
            void SetText(const drovo_wstring& in_text);

            // Searches from a UTF-16 index; true when a match was found.
            bool Find(std::int32_t in_startIndex);

            // True when a match begins exactly at the UTF-16 index (the text before it stays visible to
            // look-behind assertions).
            bool LookingAt(std::int32_t in_startIndex);

            // UTF-16 start/end of a group of the last match (0 is the whole match); -1 when the group
            // took no part in it.
            std::int32_t GetGroupStart(std::int32_t in_group);
            std::int32_t GetGroupEnd(std::int32_t in_group);

            // True when the group took part in the last match.
            bool IsGroupMatched(std::int32_t in_group);
            bool HasGroup(std::int32_t in_group) { return IsGroupMatched(in_group); }

        private:
            URegularExpression* m_regex;
        };

    } // namespace Support
} // namespace Drovo

#endif
