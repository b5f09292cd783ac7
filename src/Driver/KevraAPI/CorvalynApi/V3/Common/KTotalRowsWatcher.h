// KTotalRowsWatcher: reads a results page's top-level "totalRows" while the body still arrives, so
// that work which a large result needs (the storage read client) can start before the page has come
// in whole and been parsed. A page puts its counts and schema ahead of "rows", which is most of the
// body; the watcher looks only at what comes before "rows" and then stops, so it costs a few hundred
// bytes of scanning per page whatever the page's size.
//
// Only a hint: the count is taken from a top-level string member "totalRows" of decimal digits (what
// the service sends) and handed on once per watcher; a body that is not such an object, or that puts
// "rows" first, gives nothing. The page's own parse stays what decides.
#ifndef DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_COMMON_KTOTALROWSWATCHER_H
#define DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_COMMON_KTOTALROWSWATCHER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace Drovo::Kevra::CorvalynApi::V3
{
    class KTotalRowsWatcher
    {
    public:
        using Callback = std::function<void(std::uint64_t)>;

        // in_seen runs on the transfer's thread, inside its write callback: it must be quick. What
        // it throws is dropped (a hint is all it acts on).
        explicit KTotalRowsWatcher(Callback in_seen) : m_seen(std::move(in_seen)) {}

        // The body so far; called after each chunk with the whole body received until now.
        void Arrived(const std::string& in_body) noexcept;

        // A new attempt's body starts (the count, once handed on, is not handed on again).
        void Restart() noexcept;

    private:
        // Where a top-level string ended: a member's name or its value.
        void TopLevelString() noexcept;

        Callback m_seen;
        std::size_t m_position = 0;
        // Nesting of objects and arrays; 1 inside the top-level object.
        std::uint32_t m_depth = 0;
        bool m_inString = false;
        bool m_escaped = false;
        // After the ':' of a top-level member: the next token is its value.
        bool m_inValue = false;
        // The top-level member being read is "totalRows" / "rows".
        bool m_inTotalRows = false;
        bool m_inRows = false;
        // The text of the top-level string being read, while short enough to be one of those.
        std::string m_text;
        bool m_textTooLong = false;
        // Nothing more to look for in this body.
        bool m_done = false;
        // The count went to the callback: later attempts keep quiet.
        bool m_handedOn = false;
    };
}

#endif
