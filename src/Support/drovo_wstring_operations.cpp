// drovo_wstring: comparison, search, editing, access, writable buffers, regular expressions,
// repetition, joining and tokenising. All indices count UTF-16 code units.
#include "Support/drovo_wstring.h"

#include "Support/Drovo.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Support/Immortal.h"

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace Drovo::Support
{
    namespace
    {
        // "Unknown" is the initial value and means not yet worked out, so IsTurkishLocale replaces
        // it with one of the other two on its first call.
        constexpr std::int32_t LOCALE_LANGUAGE_UNKNOWN = 0;
        constexpr std::int32_t LOCALE_LANGUAGE_TURKEY = 1;
        constexpr std::int32_t LOCALE_LANGUAGE_OTHER = 2;

        // Worked out on first use and never recomputed; two threads may both store the same answer.
        std::atomic<std::int32_t> g_localeLanguage{LOCALE_LANGUAGE_UNKNOWN};

        constexpr std::size_t DROVO_SIZE_MAX = std::numeric_limits<std::size_t>::max();
        constexpr std::int32_t DROVO_INT32_MAX = std::numeric_limits<std::int32_t>::max();

        constexpr char16_t SPACE = u' ';
        constexpr char16_t TAB = u'\t';

        // Reduces ICU's signed results to exactly -1, 0 or 1, which is what every Compare form
        // promises its callers.
        std::int32_t Sign(std::int32_t in_value)
        {
            return (in_value < 0) ? -1 : ((in_value > 0) ? 1 : 0);
        }

        // "i" followed by COMBINING DOT ABOVE: what full case folding makes of U+0130.
        const icu::UnicodeString& GetDottedISequence()
        {
            // The object is created with new and held by reference, so no destructor runs for it
            // at exit and code running late in shutdown can still fold strings. Being a
            // function-local static, it is also built on first use if some other static
            // initialiser asks for it earlier.
            static const icu::UnicodeString& s_dottedI =
                *new const icu::UnicodeString(icu::UnicodeString::fromUTF8("\x69\xCC\x87"));
            return s_dottedI;
        }

        const icu::UnicodeString& GetDottedIReplacement()
        {
            static const icu::UnicodeString& s_i = *new const icu::UnicodeString(u"i");
            return s_i;
        }

        // Built while the library loads, before any other thread can call in.
        [[maybe_unused]] const icu::UnicodeString& s_dottedIAtLoad = GetDottedISequence();
        [[maybe_unused]] const icu::UnicodeString& s_dottedIReplacementAtLoad = GetDottedIReplacement();

        std::uint32_t GetCaseFoldOptions()
        {
            return drovo_wstring::IsTurkishLocale() ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT;
        }

        // Rejects a value cast into the enum from elsewhere. Without it, DoCaseInsensitiveCompare
        // would treat any unknown mode as full folding, because it tests for CASE_FOLD_LOCALE
        // alone.
        void CheckCaseFoldMode(CaseFoldMode in_mode)
        {
            if ((CASE_FOLD_LOCALE != in_mode) && (CASE_FOLD_FULL != in_mode))
            {
                DROVO_INVALID_ENUM(in_mode);
            }
        }

        // Full folding, then "i + U+0307" read as "i", so that U+0130 meets i and I everywhere.
        icu::UnicodeString FoldFully(const icu::UnicodeString& in_string, std::int32_t in_length)
        {
            // Works on a copy, so the caller's string keeps its case. The cut to in_length happens
            // before folding, because folding can change the length: the single unit U+0130
            // becomes two units and then shrinks to "i" again.
            icu::UnicodeString folded(in_string, 0, in_length);
            folded.foldCase(U_FOLD_CASE_DEFAULT);
            folded.findAndReplace(GetDottedISequence(), GetDottedIReplacement());
            // A failed allocation inside the ICU calls leaves the string bogus instead of
            // throwing, so it has to be looked for here before the result is compared.
            if (folded.isBogus())
            {
                drovo_report_alloc_failure();
            }
            return folded;
        }

        // The returned reference is to ICU's own locale object. The default locale is asked for on
        // every call, unlike the answer IsTurkishLocale keeps.
        const icu::Locale& GetCaseMapLocale(CaseMapLocale in_locale)
        {
            switch (in_locale)
            {
                case CASE_MAP_DEFAULT_LOCALE:
                    return icu::Locale::getDefault();
                case CASE_MAP_US_ENGLISH:
                    return icu::Locale::getUS();
            }
            // Reached only with a value outside the enum. No return follows, so the macro must not
            // come back.
            DROVO_INVALID_ENUM(in_locale);
        }

        // Has to run after each ICU call that takes a status, before its result is used. ICU
        // warnings count as success and pass. The exception is given the pattern, while the name
        // of the ICU error goes to the trace line.
        void CheckForICUError(UErrorCode in_status, const drovo_wstring& in_pattern)
        {
            if (U_SUCCESS(in_status))
            {
                return;
            }
            DROVO_TR4CE(1, "ICURegexError = %s", u_errorName(in_status));
            const std::vector<drovo_wstring> parameters{in_pattern};
            DROVO_THROW(MakeError(SupportMessage::ICURegexError, parameters));
        }

        // Stops on a null string first, since the range test needs the length. The length itself
        // is not a valid index, so an empty string has no valid index at all.
        void CheckIndex(const icu::UnicodeString* in_string, std::int32_t in_index)
        {
            if (nullptr == in_string)
            {
                DROVO_ABORT("Object is NULL");
            }
            if ((in_index < 0) || (in_index >= in_string->length()))
            {
                DROVO_ABORT("Index %d not in valid range [0, %d)", in_index, in_string->length());
            }
        }

        bool IsBlank(char16_t in_unit)
        {
            return (SPACE == in_unit) || (TAB == in_unit);
        }
    }

    // ---- Comparison ----

    bool operator==(const drovo_wstring& in_left, const drovo_wstring& in_right)
    {
        // With at least one side null, the two pointers are equal only when both are null. Null
        // and the empty string are therefore different values.
        if ((nullptr == in_left.m_string) || (nullptr == in_right.m_string))
        {
            return in_left.m_string == in_right.m_string;
        }
        return *in_left.m_string == *in_right.m_string;
    }

    bool operator!=(const drovo_wstring& in_left, const drovo_wstring& in_right)
    {
        return !(in_left == in_right);
    }

    // The ordering that the other three relational operators are derived from, so a change here
    // changes them all. Null sorts below everything else, and the right side is tested first so
    // that null < null is false.
    bool operator<(const drovo_wstring& in_left, const drovo_wstring& in_right)
    {
        if (nullptr == in_right.m_string)
        {
            return false;
        }
        if (nullptr == in_left.m_string)
        {
            return true;
        }
        // ICU compares UTF-16 code units, not code points. A character above U+FFFF starts with a
        // unit in D800..DBFF and so sorts below U+E000..U+FFFF.
        return *in_left.m_string < *in_right.m_string;
    }

    bool operator<=(const drovo_wstring& in_left, const drovo_wstring& in_right)
    {
        return !(in_right < in_left);
    }

    bool operator>(const drovo_wstring& in_left, const drovo_wstring& in_right)
    {
        return in_right < in_left;
    }

    bool operator>=(const drovo_wstring& in_left, const drovo_wstring& in_right)
    {
        return !(in_left < in_right);
    }

// The null rule shared by every Compare form; true when it decided.
#define DROVO_COMPARE_NULLS(in_other)                                                                                  \
    if (nullptr == m_string)                                                                                           \
    {                                                                                                                  \
        return (nullptr == (in_other).m_string) ? 0 : -1;                                                              \
    }                                                                                                                  \
    if (nullptr == (in_other).m_string)                                                                                \
    {                                                                                                                  \
        return 1;                                                                                                      \
    }

    std::int32_t drovo_wstring::Compare(const drovo_wstring& in_other, bool in_caseSensitive) const
    {
        // The macro returns from this function itself when either side is null, so both pointers
        // can be dereferenced below it. The other Compare forms depend on it in the same way.
        DROVO_COMPARE_NULLS(in_other)
        if (in_caseSensitive)
        {
            return Sign(m_string->compare(*in_other.m_string));
        }
        return DoCaseInsensitiveCompare(in_other, CASE_FOLD_LOCALE);
    }

    // The type of the second argument selects the meaning: Compare(x, 1) compares one unit of this
    // string, while Compare(x, true) compares whole strings. Only this side is cut, so "abc"
    // against "ab" with length 2 gives 0, but "ab" against "abc" with length 2 gives -1.
    std::int32_t drovo_wstring::Compare(const drovo_wstring& in_other, std::int32_t in_length) const
    {
        DROVO_COMPARE_NULLS(in_other)
        return Sign(m_string->compare(0, in_length, *in_other.m_string));
    }

    std::int32_t drovo_wstring::Compare(const drovo_wstring& in_other, std::int32_t in_start,
                                        std::int32_t in_length) const
    {
        DROVO_COMPARE_NULLS(in_other)
        return Sign(m_string->compare(in_start, in_length, *in_other.m_string));
    }

    // The flag changes more than case handling. With length 2, "ab" against "abc" gives -1 when
    // case-sensitive, because the other side is taken whole, but 0 when case-insensitive, because
    // both sides are cut to two units.
    std::int32_t drovo_wstring::Compare(const drovo_wstring& in_other, std::int32_t in_length,
                                        bool in_caseSensitive) const
    {
        DROVO_COMPARE_NULLS(in_other)
        if (in_caseSensitive)
        {
            return Sign(m_string->compare(0, in_length, *in_other.m_string));
        }
        return DoCaseInsensitiveCompare(in_other, in_length, CASE_FOLD_LOCALE);
    }

    std::int32_t drovo_wstring::Compare(const drovo_wstring& in_other, std::int32_t in_length,
                                        CaseFoldMode in_mode) const
    {
        DROVO_COMPARE_NULLS(in_other)
        return DoCaseInsensitiveCompare(in_other, in_length, in_mode);
    }

    std::int32_t drovo_wstring::Compare(const drovo_wstring& in_other, CaseFoldMode in_mode) const
    {
        DROVO_COMPARE_NULLS(in_other)
        return DoCaseInsensitiveCompare(in_other, in_mode);
    }

#undef DROVO_COMPARE_NULLS

    bool drovo_wstring::IsEqual(const drovo_wstring& in_other, bool in_caseSensitive) const
    {
        // Nulls are settled before the comparison, as DoCaseInsensitiveCompare stops the process
        // on a null operand.
        if ((nullptr == m_string) || (nullptr == in_other.m_string))
        {
            return m_string == in_other.m_string;
        }
        if (in_caseSensitive)
        {
            return *m_string == *in_other.m_string;
        }
        return 0 == DoCaseInsensitiveCompare(in_other, CASE_FOLD_LOCALE);
    }

    bool drovo_wstring::IsEqualIgnoreCase(const drovo_wstring& in_other, CaseFoldMode in_mode) const
    {
        if ((nullptr == m_string) || (nullptr == in_other.m_string))
        {
            return m_string == in_other.m_string;
        }
        return 0 == DoCaseInsensitiveCompare(in_other, in_mode);
    }

    std::int32_t drovo_wstring::DoCaseInsensitiveCompare(const drovo_wstring& in_string, CaseFoldMode in_mode) const
    {
        DROVO_ASSERT(m_string);
        DROVO_ASSERT(in_string.m_string);
        CheckCaseFoldMode(in_mode);
        if (CASE_FOLD_LOCALE == in_mode)
        {
            // Locale mode lets ICU fold while it compares. Full mode needs folded copies of both
            // sides, because the extra replacement of "i + U+0307" has to be applied before
            // comparing.
            return Sign(m_string->caseCompare(*in_string.m_string, GetCaseFoldOptions()));
        }
        const icu::UnicodeString left = FoldFully(*m_string, m_string->length());
        const icu::UnicodeString right = FoldFully(*in_string.m_string, in_string.m_string->length());
        return Sign(left.compare(right));
    }

    std::int32_t drovo_wstring::DoCaseInsensitiveCompare(const drovo_wstring& in_string, std::int32_t in_length,
                                                         CaseFoldMode in_mode) const
    {
        DROVO_ASSERT(m_string);
        DROVO_ASSERT(in_string.m_string);
        CheckCaseFoldMode(in_mode);
        if (CASE_FOLD_LOCALE == in_mode)
        {
            // Both sides are limited to the same number of units, so "AB1" and "ab2" are equal for
            // length 2. ICU pins the length when a string is shorter.
            return Sign(m_string->caseCompare(0, in_length, *in_string.m_string, 0, in_length, GetCaseFoldOptions()));
        }
        const icu::UnicodeString left = FoldFully(*m_string, in_length);
        const icu::UnicodeString right = FoldFully(*in_string.m_string, in_length);
        return Sign(left.compare(right));
    }

    bool drovo_wstring::IsTurkishLocale()
    {
        // The answer is kept for the life of the process, so changing ICU's default locale after
        // the first call does not affect later comparisons. No lock is needed, because a repeated
        // computation ends in storing a plain number.
        std::int32_t language = g_localeLanguage.load(std::memory_order_acquire);
        if (LOCALE_LANGUAGE_UNKNOWN == language)
        {
            const char* code = icu::Locale::getDefault().getLanguage();
            const bool isTurkic = (0 == std::strcmp(code, "tr")) || (0 == std::strcmp(code, "az"));
            language = isTurkic ? LOCALE_LANGUAGE_TURKEY : LOCALE_LANGUAGE_OTHER;
            g_localeLanguage.store(language, std::memory_order_release);
        }
        DROVO_ASSERT((LOCALE_LANGUAGE_TURKEY == language) || (LOCALE_LANGUAGE_OTHER == language));
        return LOCALE_LANGUAGE_TURKEY == language;
    }

    // ---- Search ----

    std::int32_t drovo_wstring::Find(const drovo_wstring& in_other, std::int32_t in_start) const
    {
        if ((nullptr == m_string) || (nullptr == in_other.m_string))
        {
            return DROVO_NPOS;
        }
        // The result is passed on unchanged, so ICU's -1 for "no match" has to be the value of
        // DROVO_NPOS, which Tokenize tests for. An empty search text is never found.
        return m_string->indexOf(*in_other.m_string, in_start);
    }

    std::int32_t drovo_wstring::FindLast(const drovo_wstring& in_other, std::int32_t in_start) const
    {
        if ((nullptr == m_string) || (nullptr == in_other.m_string))
        {
            return DROVO_NPOS;
        }
        // in_start is the lower limit of the search, not the place to search backwards from as
        // with std::u16string::rfind. In "abab", looking for "ab" from 1 gives 2.
        return m_string->lastIndexOf(*in_other.m_string, in_start);
    }

    std::int32_t drovo_wstring::FindFirstNotOf(const drovo_wstring& in_set, std::int32_t in_start) const
    {
        if ((nullptr == m_string) || (nullptr == in_set.m_string))
        {
            return DROVO_NPOS;
        }
        const std::int32_t length = m_string->length();
        // Pinning keeps the loop inside the string. A start at or past the end leaves nothing to
        // look at and gives DROVO_NPOS.
        const std::int32_t start = (in_start < 0) ? 0 : ((in_start > length) ? length : in_start);
        for (std::int32_t index = start; index < length; ++index)
        {
            // A negative result means the unit is not in the set. For "abca" and the set "ab" the
            // answer is 2; an empty set contains nothing, so the start index itself is returned if
            // it lies inside the string.
            if (in_set.m_string->indexOf(m_string->charAt(index)) < 0)
            {
                return index;
            }
        }
        return DROVO_NPOS;
    }

    bool drovo_wstring::StartsWith(const drovo_wstring& in_other) const
    {
        if ((nullptr == m_string) || (nullptr == in_other.m_string))
        {
            return false;
        }
        // An empty prefix matches every non-null string, whereas a null prefix has already given
        // false.
        return m_string->startsWith(*in_other.m_string);
    }

    // ---- Editing ----

    void drovo_wstring::Replace(const drovo_wstring& in_find, const drovo_wstring& in_replacement)
    {
        if ((nullptr == m_string) || (nullptr == in_find.m_string) || (nullptr == in_replacement.m_string) ||
            in_find.m_string->isEmpty())
        {
            return;
        }
        // The search goes on behind the inserted text, so a replacement containing the search text
        // does not loop: replacing "a" with "aa" in "aba" gives "aabaa".
        m_string->findAndReplace(*in_find.m_string, *in_replacement.m_string);
    }

    void drovo_wstring::Replace(std::int32_t in_start, std::int32_t in_length, char16_t in_unit)
    {
        if (nullptr != m_string)
        {
            // The whole range gives way to a single unit, not one per replaced unit: "abcd" with
            // start 1, length 2 and 'x' becomes "axd". A length of 0 inserts the unit.
            m_string->replace(in_start, in_length, in_unit);
        }
    }

    void drovo_wstring::Insert(std::int32_t in_index, const drovo_wstring& in_other)
    {
        // Checked before the null test on this string, so a null argument stops the process even
        // when there is nothing to insert into.
        DROVO_ASSERT(in_other.m_string);
        if (nullptr != m_string)
        {
            m_string->insert(in_index, *in_other.m_string);
        }
    }

    void drovo_wstring::Remove(std::int32_t in_start, std::int32_t in_length)
    {
        if (nullptr != m_string)
        {
            // Removing everything leaves the empty string, not null; SetNull is the way to null.
            m_string->remove(in_start, in_length);
        }
    }

    void drovo_wstring::Trim()
    {
        if (nullptr != m_string)
        {
            m_string->trim();
        }
    }

    void drovo_wstring::TrimLeft()
    {
        if (nullptr == m_string)
        {
            return;
        }
        // Counts the blanks first and removes them in one step, so the remaining text is moved at
        // most once. A string of blanks alone ends up empty, not null.
        std::int32_t count = 0;
        const std::int32_t length = m_string->length();
        while ((count < length) && IsBlank(m_string->charAt(count)))
        {
            ++count;
        }
        m_string->remove(0, count);
    }

    void drovo_wstring::TrimRight()
    {
        if (nullptr == m_string)
        {
            return;
        }
        // end is the length to keep and stays above 0 whenever end - 1 is read. For "ab" followed
        // by a space and a tab it goes from 4 to 2.
        std::int32_t end = m_string->length();
        while ((end > 0) && IsBlank(m_string->charAt(end - 1)))
        {
            --end;
        }
        m_string->truncate(end);
    }

    bool drovo_wstring::PadTrailing(std::int32_t in_targetLength, char16_t in_padUnit)
    {
        // A null string becomes empty even when the target length is 0 and nothing is added.
        if (nullptr == m_string)
        {
            m_string = drovo_check_alloc(new icu::UnicodeString());
        }
        // The target is the total length in units, not the number to add: "ab" padded to 4 with
        // '0' becomes "ab00". A string already that long is left as it is and the result is false.
        return m_string->padTrailing(in_targetLength, in_padUnit);
    }

    void drovo_wstring::TruncateAtNul(std::int32_t in_start)
    {
        if (nullptr == m_string)
        {
            return;
        }
        const std::int32_t nul = m_string->indexOf(static_cast<char16_t>(0), in_start);
        if (nul >= 0)
        {
            m_string->truncate(nul);
        }
    }

    void drovo_wstring::ToLower(CaseMapLocale in_locale)
    {
        // The locale is resolved before the null test, so an invalid enum value is caught even
        // when the string is null.
        const icu::Locale& locale = GetCaseMapLocale(in_locale);
        if (nullptr != m_string)
        {
            m_string->toLower(locale);
        }
    }

    void drovo_wstring::ToUpper(CaseMapLocale in_locale)
    {
        const icu::Locale& locale = GetCaseMapLocale(in_locale);
        if (nullptr != m_string)
        {
            // The length can change: a German sharp s becomes "SS". Indices and lengths taken
            // before the call may no longer fit.
            m_string->toUpper(locale);
        }
    }

    drovo_wstring& drovo_wstring::operator+=(const drovo_wstring& in_other)
    {
        // Tested first so that adding null to null leaves null.
        if (nullptr == in_other.m_string)
        {
            return *this;
        }
        if (nullptr == m_string)
        {
            *this = in_other;
            return *this;
        }
        m_string->append(*in_other.m_string);
        // ICU marks the string bogus when it cannot grow it. The string is made null before the
        // failure is reported, so no bogus value stays behind in the object.
        if (m_string->isBogus())
        {
            SetNull();
            drovo_report_alloc_failure();
        }
        return *this;
    }

    // ---- New strings ----

    drovo_wstring drovo_wstring::Substr(std::int32_t in_start) const
    {
        drovo_wstring result;
        if (nullptr != m_string)
        {
            // A non-null source gives a non-null result: "abc" from 5 is pinned to the end and
            // gives the empty string.
            result.m_string = drovo_check_alloc(new icu::UnicodeString(*m_string, in_start));
        }
        return result;
    }

    drovo_wstring drovo_wstring::Substr(std::int32_t in_start, std::int32_t in_length) const
    {
        drovo_wstring result;
        if (nullptr != m_string)
        {
            result.m_string = drovo_check_alloc(new icu::UnicodeString(*m_string, in_start, in_length));
        }
        return result;
    }

    drovo_wstring operator+(const drovo_wstring& in_left, const drovo_wstring& in_right)
    {
        drovo_wstring result(in_left);
        // When the left side is null, the append turns the result into a copy of the right side;
        // two nulls give null.
        result += in_right;
        return result;
    }

    drovo_wstring operator+(const std::string& in_left, const drovo_wstring& in_right)
    {
        // The explicit conversion selects the operator for two drovo_wstring operands; without it
        // this function would call itself. The left text is read in the application encoding.
        return drovo_wstring(in_left) + in_right;
    }

    drovo_wstring operator+(const char* in_left, const drovo_wstring& in_right)
    {
        return drovo_wstring(in_left) + in_right;
    }

    drovo_wstring operator+(const char16_t* in_left, const drovo_wstring& in_right)
    {
        return drovo_wstring(in_left) + in_right;
    }

    drovo_wstring drovo_wstring::Repeat(std::size_t in_repeatCount) const
    {
        drovo_wstring result;
        if (nullptr == m_string)
        {
            return result;
        }
        const std::size_t toRepeatbytes = static_cast<std::size_t>(GetLengthInBytes());
        if ((0 == toRepeatbytes) || (0 == in_repeatCount))
        {
            result.m_string = drovo_check_alloc(new icu::UnicodeString());
            return result;
        }
        // Proves, before multiplying, that the total size fits in int32. For "ab", which is 4
        // bytes, 2147483647 / 4 is 536870911, so a count of up to 536870910 is accepted. The
        // division relies on the zero size having been handled above.
        DROVO_ASSERT(DROVO_INT32_MAX / (toRepeatbytes) > in_repeatCount);

        const std::size_t unitBytes = toRepeatbytes;
        const std::int32_t totalBytes = static_cast<std::int32_t>(unitBytes * in_repeatCount);
        // Byte pointer, because offsets and sizes below are in bytes. The null result becomes a
        // string open for writing here and must be released before it is returned.
        char* dest = reinterpret_cast<char*>(result.GetWritableBuffer(totalBytes));
        const char16_t* source = m_string->getBuffer();
        for (std::size_t i = 0; i < in_repeatCount; ++i)
        {
            // The second argument is the room left in the target. Repeating "ab" three times
            // writes 4 bytes at offsets 0, 4 and 8, with 12, 8 and 4 bytes left.
            drovo_memcpy(dest + (i * unitBytes), static_cast<std::size_t>(totalBytes) - (i * unitBytes), source,
                         unitBytes);
        }
        result.ReleaseWritableBuffer(totalBytes);
        return result;
    }

    // Called by GetCombinedSize before each addition. The limit is tested by subtraction, because
    // a test on the sum could itself wrap around.
    void drovo_wstring::CheckJoinElementSize(std::size_t in_combinedSize, std::int32_t in_elementLength)
    {
        const std::size_t combinedSize = in_combinedSize;
        DROVO_ASSERT_NAMED("GetCombinedSize",
                           (DROVO_SIZE_MAX - combinedSize) >= static_cast<std::size_t>(in_elementLength));
    }

    // Each assertion guards the arithmetic after it, so their order matters. Three elements with 7
    // units in all and a separator of 2 units need 7 + 2 * 2 = 11 units, which is 22 bytes.
    std::int32_t drovo_wstring::GetJoinSizeInBytes(std::size_t in_combinedStrSize, std::size_t in_numElements,
                                                   std::int32_t in_separatorLength)
    {
        const std::size_t numElements = in_numElements;
        const std::size_t combinedStrSize = in_combinedStrSize;
        // Testing against the number of elements also covers the product below, which uses one
        // separator fewer.
        DROVO_ASSERT_NAMED("Join", (numElements == 0) || ((DROVO_SIZE_MAX / numElements) >=
                                                          static_cast<std::size_t>(in_separatorLength)));
        const std::size_t numSeparators = (0 == numElements) ? 0 : numElements - 1;
        const std::size_t combinedSepSize = static_cast<std::size_t>(in_separatorLength) * numSeparators;
        DROVO_ASSERT_NAMED("Join", (DROVO_SIZE_MAX - combinedStrSize) >= combinedSepSize);
        const std::size_t resultSize = combinedStrSize + combinedSepSize;
        DROVO_ASSERT_NAMED("Join", (DROVO_SIZE_MAX / 2) >= resultSize);
        const std::size_t resultSizeInBytes = resultSize * 2;
        // ICU lengths and the writable buffer calls take int32, which limits a joined string to
        // 1073741823 units.
        DROVO_ASSERT_NAMED("Join", resultSizeInBytes <= static_cast<std::size_t>(DROVO_INT32_MAX));
        return static_cast<std::int32_t>(resultSizeInBytes);
    }

    void drovo_wstring::AppendUnitsForJoin(char16_t* io_dest, std::size_t in_destSizeInUnits,
                                           std::size_t& io_offsetInUnits, const drovo_wstring& in_source)
    {
        const std::size_t units = static_cast<std::size_t>(in_source.GetLength());
        // Returns before m_string is touched, because a null source also has length 0. Null and
        // empty elements add no text to a join, though their separators are still written.
        if (0 == units)
        {
            return;
        }
        drovo_memcpy(io_dest + io_offsetInUnits, (in_destSizeInUnits - io_offsetInUnits) * sizeof(char16_t),
                     in_source.m_string->getBuffer(), units * sizeof(char16_t));
        // Join passes the same offset to every call, so this is what places the next piece
        // directly behind this one.
        io_offsetInUnits += units;
    }

    drovo_wstring drovo_wstring::Tokenize(std::int32_t& io_position, const drovo_wstring& in_delimiter) const
    {
        // Also ends a loop over the tokens: the -1 left by the last token comes back in as a
        // negative position and gives null. For "a," split on ",", the first call returns "a" with
        // position 2, which is the length, so the next call gives null and not an empty token.
        if ((nullptr == m_string) || (io_position < 0) || (io_position >= m_string->length()))
        {
            io_position = -1;
            return drovo_wstring();
        }

        const std::int32_t delimiterLength = in_delimiter.GetLength();
        // Starts from the empty string, not a null one, so a token without characters is still
        // non-null and can be told from the end.
        drovo_wstring token(GetEmptyString());
        std::int32_t current = io_position;
        for (;;)
        {
            const std::int32_t found = Find(in_delimiter, current);
            // A null or empty delimiter also lands here and gives the whole rest as one token.
            // Going on with a delimiter of length 0 could not move the position forward.
            if ((DROVO_NPOS == found) || (0 == delimiterLength))
            {
                token += Substr(current);
                io_position = -1;
                return token;
            }
            // A backslash right before the delimiter, inside this token, escapes it: the delimiter
            // joins the token once and the backslash is dropped.
            if ((found > current) && (u'\\' == m_string->charAt(found - 1)))
            {
                // In "a\,b,c" the first comma is at 2, so this adds "a" without the backslash,
                // then the comma, and goes on at 3. The next comma, at 4, is not escaped: "b" is
                // added, the token is "a,b" and the position becomes 5.
                token += Substr(current, found - 1 - current);
                token += in_delimiter;
                current = found + delimiterLength;
                continue;
            }
            token += Substr(current, found - current);
            io_position = found + delimiterLength;
            return token;
        }
    }

    // ---- Access ----

    std::int32_t drovo_wstring::GetLength() const
    {
        return (nullptr == m_string) ? 0 : m_string->length();
    }

    std::int32_t drovo_wstring::GetLengthInBytes() const
    {
        // Widened to 64 bits first, because doubling a length above 1073741823 would overflow
        // int32.
        return DROVO_NARROWING_CAST(std::int32_t, static_cast<std::int64_t>(GetLength()) * 2);
    }

    std::int32_t drovo_wstring::GetLengthInCodePoints() const
    {
        // A surrogate pair counts once: "a" followed by U+1F600 has length 3 but 2 code points.
        return (nullptr == m_string) ? 0 : m_string->countChar32();
    }

    std::int32_t drovo_wstring::GetCapacityInBytes() const
    {
        return (nullptr == m_string)
                   ? 0
                   : DROVO_NARROWING_CAST(std::int32_t, static_cast<std::int64_t>(m_string->getCapacity()) * 2);
    }

    char16_t drovo_wstring::CodeUnitAt(std::int32_t in_index) const
    {
        CheckIndex(m_string, in_index);
        return m_string->charAt(in_index);
    }

    std::int32_t drovo_wstring::Char32At(std::int32_t in_index) const
    {
        CheckIndex(m_string, in_index);
        // Either half of a surrogate pair gives the whole code point: both units of U+1F600 return
        // 0x1F600, where CodeUnitAt returns D83D and DE00.
        return m_string->char32At(in_index);
    }

    std::int32_t drovo_wstring::MoveIndex32(std::int32_t in_index, std::int32_t in_delta) const
    {
        CheckIndex(m_string, in_index);
        // The result may equal the length, which is one past the last valid index, so test it
        // before passing it to this or another index-checked method.
        return m_string->moveIndex32(in_index, in_delta);
    }

    bool drovo_wstring::IsAlpha(std::int32_t in_index) const
    {
        // Unlike Char32At, the index is not checked here: ICU returns U+FFFF for an index out of
        // range, which has none of these properties, so the answer is false. The three methods
        // below behave the same.
        return (nullptr != m_string) && u_isalpha(m_string->char32At(in_index));
    }

    bool drovo_wstring::IsAlnum(std::int32_t in_index) const
    {
        return (nullptr != m_string) && u_isalnum(m_string->char32At(in_index));
    }

    bool drovo_wstring::IsDigit(std::int32_t in_index) const
    {
        return (nullptr != m_string) && u_isdigit(m_string->char32At(in_index));
    }

    bool drovo_wstring::IsWhitespace(std::int32_t in_index) const
    {
        return (nullptr != m_string) && u_isWhitespace(m_string->char32At(in_index));
    }

    const char16_t* drovo_wstring::GetConstBuffer() const
    {
        // The text is not guaranteed to end in U+0000, so use it together with GetLength. The
        // pointer is good only until the string is next changed or destroyed.
        return (nullptr == m_string) ? nullptr : m_string->getBuffer();
    }

    // ---- Writable buffer ----

    namespace
    {
        // ICU returns null both when memory runs out and when the buffer is already open. Only the
        // first leaves the string bogus, which is how the two cases are told apart.
        char16_t* CheckWritableBuffer(char16_t* in_buffer, const icu::UnicodeString& in_string)
        {
            if (nullptr != in_buffer)
            {
                return in_buffer;
            }
            if (in_string.isBogus())
            {
                DROVO_THROW(std::bad_alloc());
            }
            DROVO_THROW(std::logic_error("drovo_wstring already open for writing."));
        }
    }

    char16_t* drovo_wstring::GetWritableBuffer(std::int32_t in_capacityInBytes)
    {
        DROVO_ASSERT(in_capacityInBytes >= 0);
        if (nullptr == m_string)
        {
            // The fill constructor reserves the capacity without adding characters.
            m_string = drovo_check_alloc(new icu::UnicodeString((in_capacityInBytes + 1) / 2, 0, 0));
        }
        // ICU counts capacity in units, so an odd byte is dropped here: 5 bytes ask for 2 units.
        // The string's length is 0 from this point until ReleaseWritableBuffer sets it.
        return CheckWritableBuffer(m_string->getBuffer(in_capacityInBytes / 2), *m_string);
    }

    char16_t* drovo_wstring::GetWritableBuffer()
    {
        if (nullptr == m_string)
        {
            return nullptr;
        }
        // -1 asks ICU to keep the current capacity.
        return CheckWritableBuffer(m_string->getBuffer(-1), *m_string);
    }

    void drovo_wstring::ReleaseWritableBuffer(std::int32_t in_lengthInBytes)
    {
        DROVO_ASSERT(m_string);
        // -1 makes ICU measure the text up to the first U+0000 within the capacity. Other lengths
        // are halved from bytes to units. Until this call the string cannot be read or edited
        // normally.
        m_string->releaseBuffer((DROVO_NTS == in_lengthInBytes) ? -1 : (in_lengthInBytes / 2));
    }

    // ---- Regular expressions ----

    bool drovo_wstring::RegexMatch(const drovo_wstring& in_pattern, std::int32_t& io_start, std::int32_t& out_length,
                                   std::uint32_t in_flags) const
    {
        // Unknown flags stop the process here, including DROVO_REGEX_REPLACE_FIRST, which has a
        // meaning only in RegexReplace.
        DROVO_ASSERT(!(in_flags & (~DROVO_REGEX_VALID_FLAGS)));
        DROVO_ASSERT(m_string);
        DROVO_ASSERT(in_pattern.m_string);

        UErrorCode status = U_ZERO_ERROR;
        icu::RegexMatcher matcher(*in_pattern.m_string, in_flags, status);
        CheckForICUError(status, in_pattern);
        // The matcher refers to this string without copying it, so the text must stay unchanged
        // while the matcher is in use.
        matcher.reset(*m_string);
        // A start below 0 or beyond the end sets an error status, which the next line turns into
        // an exception. The start does not cut the text: "^" still refers to the beginning of the
        // string, not to io_start.
        const bool found = matcher.find(io_start, status);
        CheckForICUError(status, in_pattern);
        if (!found)
        {
            return false;
        }
        const std::int32_t start = matcher.start(status);
        CheckForICUError(status, in_pattern);
        const std::int32_t end = matcher.end(status);
        CheckForICUError(status, in_pattern);
        // Both outputs are written only after every check has passed, so they keep their values on
        // no match or an exception. "b+" in "abbc" from 0 gives start 1 and length 2. A match can
        // have length 0, so a loop over matches must then step forward itself.
        io_start = start;
        out_length = end - start;
        return true;
    }

    void drovo_wstring::RegexReplace(const drovo_wstring& in_pattern, const drovo_wstring& in_replacement,
                                     std::uint32_t in_flags)
    {
        DROVO_ASSERT(m_string);
        DROVO_ASSERT(in_pattern.m_string);
        DROVO_ASSERT(in_replacement.m_string);

        UErrorCode status = U_ZERO_ERROR;
        // The mask keeps the replace-first bit, which is not an ICU flag, away from the matcher.
        icu::RegexMatcher matcher(*in_pattern.m_string, in_flags & DROVO_REGEX_VALID_FLAGS, status);
        CheckForICUError(status, in_pattern);
        matcher.reset(*m_string);
        // The result is built in a separate string, because the matcher still reads from this one.
        icu::UnicodeString result = (0 != (in_flags & DROVO_REGEX_REPLACE_FIRST))
                                        ? matcher.replaceFirst(*in_replacement.m_string, status)
                                        : matcher.replaceAll(*in_replacement.m_string, status);
        // Checked before the assignment, so a bad pattern or replacement leaves the string with
        // its old text.
        CheckForICUError(status, in_pattern);
        *m_string = result;
    }

    const drovo_wstring& drovo_wstring::GetEmptyString()
    {
        // Built once, on the first call, even when several threads arrive together. All callers
        // share the one object, so take a copy to edit, as Tokenize does.
        static const Support::Immortal<drovo_wstring> s_empty = []
        {
            drovo_wstring empty;
            // Set directly, because a default-constructed drovo_wstring is null and this one must
            // be empty but not null.
            empty.m_string = drovo_check_alloc(new icu::UnicodeString());
            return empty;
        }();
        return s_empty;
    }
}
