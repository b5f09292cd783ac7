/*
 * Scans a JSON body character by character while it grows and hands its top-level row count to a
 * callback before the body is complete. Arrived keeps its place and a small parser state in the
 * members, so a name, an escape or a number may be split between two chunks. It passes finished
 * top-level strings to TopLevelString, which tells names from values and runs the callback.
 * Restart must come before a new body is shown, because the saved position belongs to the old one.
 */
#include "Driver/KevraAPI/CorvalynApi/V3/Common/KTotalRowsWatcher.h"

#include <charconv>

namespace Drovo::Kevra::CorvalynApi::V3
{
    namespace
    {
        // Longer top-level strings cannot be one of the names looked for, nor a count.
        constexpr std::size_t MAX_WATCHED_TEXT = 24;
    }

    // Assigning a fresh watcher resets the whole scan state at once; only the callback and the
    // handed-on flag are carried over.
    void KTotalRowsWatcher::Restart() noexcept
    {
        const bool handedOn = m_handedOn;
        // Taken out first, because the assignment below replaces m_seen too.
        Callback seen = std::move(m_seen);
        *this = KTotalRowsWatcher(std::move(seen));
        m_handedOn = handedOn;
    }

    void KTotalRowsWatcher::Arrived(const std::string& in_body) noexcept
    {
        // Goes on where the last chunk ended, so no byte is scanned twice although the whole body
        // is passed in each time.
        for (; !m_done && (m_position < in_body.size()); ++m_position)
        {
            const char c = in_body[m_position];
            if (m_inString)
            {
                if (m_escaped)
                {
                    // A name or count never holds an escape.
                    m_escaped = false;
                    m_textTooLong = true;
                }
                else if ('\\' == c)
                {
                    // The next character belongs to the escape, so an escaped quote does not end
                    // the string, even when it comes with the next chunk.
                    m_escaped = true;
                }
                else if ('"' == c)
                {
                    m_inString = false;
                    if (1 == m_depth)
                    {
                        TopLevelString();
                    }
                }
                else if ((1 == m_depth) && !m_textTooLong)
                {
                    // The largest 64-bit count has 20 digits, so a valid one fits.
                    if (m_text.size() < MAX_WATCHED_TEXT)
                    {
                        m_text.push_back(c);
                    }
                    else
                    {
                        m_textTooLong = true;
                    }
                }
                continue;
            }
            switch (c)
            {
            case '"':
                m_inString = true;
                m_text.clear();
                m_textTooLong = false;
                break;
            case '{':
            case '[':
                if ((0 == m_depth) && ('{' != c))
                {
                    m_done = true;
                }
                else if ((1 == m_depth) && m_inValue && m_inRows)
                {
                    // The rows come: the counts, if any, came before them.
                    m_done = true;
                }
                ++m_depth;
                break;
            case '}':
            case ']':
                // The top-level object ends here. Leaving before the decrement also keeps the
                // unsigned depth from wrapping below 0.
                if (m_depth <= 1)
                {
                    m_done = true;
                    break;
                }
                --m_depth;
                break;
            case ':':
                if (1 == m_depth)
                {
                    m_inValue = true;
                }
                break;
            case ',':
                if (1 == m_depth)
                {
                    m_inValue = false;
                    m_inTotalRows = false;
                    m_inRows = false;
                }
                break;
            case ' ':
            case '\t':
            case '\n':
            case '\r':
                break;
            default:
                if (0 == m_depth)
                {
                    // Not an object.
                    m_done = true;
                }
                break;
            }
        }
    }

    // For {"totalRows":"42"} the first call sets m_inTotalRows, the ':' then sets m_inValue, and
    // the second call hands on 42.
    void KTotalRowsWatcher::TopLevelString() noexcept
    {
        if (!m_inValue)
        {
            m_inTotalRows = !m_textTooLong && ("totalRows" == m_text);
            m_inRows = !m_textTooLong && ("rows" == m_text);
            return;
        }
        if (!m_inTotalRows || m_textTooLong || m_text.empty())
        {
            return;
        }
        // Set before the text is checked, so a malformed count ends the search as well.
        m_done = true;
        std::uint64_t total = 0;
        const char* const end = m_text.data() + m_text.size();
        const auto [last, error] = std::from_chars(m_text.data(), end, total);
        // The whole text must be one number: "12a" stops short of the end, and a value beyond 64
        // bits sets the error.
        if ((std::errc() != error) || (end != last) || m_handedOn)
        {
            return;
        }
        // Set before the call, so a callback that throws is not run again for a later attempt.
        m_handedOn = true;
        try
        {
            m_seen(total);
        }
        catch (...)
        {
            // Only a head start is lost; the page's own parse decides as always.
        }
    }
}
