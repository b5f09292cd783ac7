/*
 * Wraps one ICU regular expression handle whose backtracking stack is capped, so that a costly
 * match ends in an exception instead of taking ever more memory. Construction compiles or clones
 * the pattern and sets the cap before the object can be used. After that the order is SetText,
 * then Find or LookingAt, then the group queries, which read the match state kept in the handle.
 * Each ICU call starts with a fresh status and hands it to one check that throws on failure.
 */
#include "Support/PlatformAbstraction/SafeRegex.h"

#include "Support/Drovo.h"
#include "Support/Exceptions/SupportExceptions.h"
#include "Support/drovo_wstring.h"

#include <unicode/uregex.h>
#include <unicode/utypes.h>

#include <new>
#include <vector>

namespace Drovo
{
    namespace Support
    {

        namespace
        {

            // The one way every ICU call of this unit is judged: memory errors become bad_alloc, other
            // failures a SupportException naming the call, warnings only reach the trace.
            void CheckICUStatus(UErrorCode in_status, const char* in_icuFunction, const char* in_function, int in_line)
            {
                // Must come before the general test, because U_FAILURE is true for this code as
                // well.
                if (U_MEMORY_ALLOCATION_ERROR == in_status)
                {
                    Impl::TraceThrowSite(in_function, __FILE__, in_line, "std::bad_alloc()");
                    throw std::bad_alloc();
                }
                if (U_FAILURE(in_status))
                {
                    Impl::TraceThrowSite(
                        in_function, __FILE__, in_line,
                        "SupportException(SupportError(DV_ERR_ICU), {in_icuFunction, u_errorName(in_status)})");
                    throw SupportException(SupportError(DV_ERR_ICU),
                                           std::vector<drovo_wstring>{drovo_wstring(in_icuFunction),
                                                                      drovo_wstring(u_errorName(in_status))});
                }
                // ICU's warnings are negative, success is zero and failures are positive.
                if (in_status < U_ZERO_ERROR)
                {
                    if (3 <= drovo_trace_verbosity())
                    {
                        drovo_trace(3, in_function, __FILE__, in_line, "%s() => %s", in_icuFunction,
                                    u_errorName(in_status));
                    }
                }
            }

            // Sets the limit that a match may not exceed; one that does fails with an ICU error,
            // which Find and LookingAt turn into a SupportException. in_function names the
            // constructor in the trace.
            void SetStackLimit(URegularExpression* io_regex, const char* in_function)
            {
                UErrorCode status = U_ZERO_ERROR;
                uregex_setStackLimit(io_regex, SafeRegex::STACK_LIMIT, &status);
                CheckICUStatus(status, "uregex_setStackLimit", in_function, __LINE__);
            }

            // Caps the stack of a freshly opened or cloned handle; on failure the handle is closed so that
            // nothing leaks from a construction that does not complete.
            void LimitOrClose(URegularExpression* io_regex, const char* in_function)
            {
                try
                {
                    SetStackLimit(io_regex, in_function);
                }
                catch (...)
                {
                    uregex_close(io_regex);
                    DROVO_TR4CE(1, "Rethrowing current exception");
                    throw;
                }
            }

        } // namespace

        SafeRegex::SafeRegex(const char* in_pattern, std::uint32_t in_flags) : m_regex(nullptr)
        {
            UErrorCode status = U_ZERO_ERROR;
            m_regex = uregex_openC(in_pattern, in_flags, nullptr, &status);
            // The handle must be closed before the check below throws: the destructor does not run
            // for an object whose constructor did not finish.
            if (U_FAILURE(status) && (nullptr != m_regex))
            {
                uregex_close(m_regex);
                m_regex = nullptr;
            }
            CheckICUStatus(status, "uregex_openC", __func__, __LINE__);
            DROVO_ASSERT(m_regex);
            LimitOrClose(m_regex, __func__);
        }

        // Copies the pattern and its flags only. ICU does not clone the text or the match
        // position, so the copy needs its own SetText before it can search.
        SafeRegex::SafeRegex(const SafeRegex& in_other) : m_regex(nullptr)
        {
            UErrorCode status = U_ZERO_ERROR;
            m_regex = uregex_clone(in_other.m_regex, &status);
            if (U_FAILURE(status) && (nullptr != m_regex))
            {
                uregex_close(m_regex);
                m_regex = nullptr;
            }
            CheckICUStatus(status, "uregex_clone", __func__, __LINE__);
            DROVO_ASSERT(m_regex);
            // A clone does not carry the matcher's stack limit over; the copy must be as safe as the
            // original.
            LimitOrClose(m_regex, __func__);
        }

        SafeRegex::~SafeRegex()
        {
            uregex_close(m_regex);
            m_regex = nullptr;
        }

        // ICU keeps a pointer to the text and does not copy it, so in_text must stay alive and
        // unchanged until the last search and group query on it.
        void SafeRegex::SetText(const drovo_wstring& in_text)
        {
            UErrorCode status = U_ZERO_ERROR;
            const char16_t* buffer = in_text.GetConstBuffer();
            // ICU rejects a null text even with length 0, so a string without a buffer is replaced
            // by this one. It is static because the handle goes on pointing to it after the call.
            static const UChar s_empty[1] = {0};
            uregex_setText(m_regex, (nullptr != buffer) ? reinterpret_cast<const UChar*>(buffer) : s_empty,
                           in_text.GetLength(), &status);
            CheckICUStatus(status, "uregex_setText", __func__, __LINE__);
        }

        // Searches from in_startIndex onwards and does not continue from the last match by itself.
        // For "ab" in "abab", Find(0) matches from 0 to 2, and Find(2), started at that end,
        // matches from 2 to 4. After an empty match the caller has to move the index on, or it
        // finds the same one again.
        bool SafeRegex::Find(std::int32_t in_startIndex)
        {
            UErrorCode status = U_ZERO_ERROR;
            const UBool found = uregex_find(m_regex, in_startIndex, &status);
            CheckICUStatus(status, "uregex_find", __func__, __LINE__);
            return found;
        }

        // The match has to begin exactly at in_startIndex but need not reach the end of the text,
        // whereas Find may begin later.
        bool SafeRegex::LookingAt(std::int32_t in_startIndex)
        {
            UErrorCode status = U_ZERO_ERROR;
            const UBool found = uregex_lookingAt(m_regex, in_startIndex, &status);
            CheckICUStatus(status, "uregex_lookingAt", __func__, __LINE__);
            return found;
        }

        // Group 0 is the whole match. The result is an index in UTF-16 units, or -1 for a group
        // that took no part in the match. Without a preceding successful match, or with a group
        // number the pattern lacks, ICU reports an error and this throws.
        std::int32_t SafeRegex::GetGroupStart(std::int32_t in_group)
        {
            UErrorCode status = U_ZERO_ERROR;
            const std::int32_t start = uregex_start(m_regex, in_group, &status);
            CheckICUStatus(status, "uregex_start", __func__, __LINE__);
            return start;
        }

        // Index just past the group's last unit, so end minus start is its length; an empty group
        // has both equal.
        std::int32_t SafeRegex::GetGroupEnd(std::int32_t in_group)
        {
            UErrorCode status = U_ZERO_ERROR;
            const std::int32_t end = uregex_end(m_regex, in_group, &status);
            CheckICUStatus(status, "uregex_end", __func__, __LINE__);
            return end;
        }

        // Tells a group that took no part from one that matched empty text, whose start is a real
        // index. For (a)|(b) on "b", group 1 starts at -1 and group 2 at 0.
        bool SafeRegex::IsGroupMatched(std::int32_t in_group)
        {
            return -1 != GetGroupStart(in_group);
        }

    } // namespace Support
} // namespace Drovo
