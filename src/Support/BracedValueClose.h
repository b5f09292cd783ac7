// Where a braced value of a settings text ends, for a reader that looks for many values of one text
// in order: the "}" that closes a value whose first character is at in_begin (right after its "{")
// is the last of the first run of an odd number of "}", as a parse reads "}}" as one; the end of the
// text when none does. The last answer is kept: a later in_begin within the run it searched finds
// the same close, so every character is read once however many values are asked for.
#ifndef DROVO_SUPPORT_BRACEDVALUECLOSE_H
#define DROVO_SUPPORT_BRACEDVALUECLOSE_H

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace Drovo::Support
{
    class BracedValueClose
    {
    public:
        explicit BracedValueClose(std::string_view in_text) : m_text(in_text) {}

        // in_begin follows a "{", so it never stands inside a run of "}".
        std::size_t At(std::size_t in_begin)
        {
            if (!m_known || (in_begin > m_close))
            {
                m_close = m_text.size();
                for (std::size_t at = m_text.find('}', in_begin); std::string_view::npos != at;
                     at = m_text.find('}', at))
                {
                    const std::size_t run = std::min(m_text.find_first_not_of('}', at), m_text.size()) - at;
                    if (1 == run % 2)
                    {
                        m_close = at + run - 1;
                        break;
                    }
                    at += run;
                }
                m_known = true;
            }
            return m_close;
        }

    private:
        std::string_view m_text;
        std::size_t m_close = 0;
        bool m_known = false;
    };
}

#endif
