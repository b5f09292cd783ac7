// SQLState: a five-character SQLSTATE value (plus NUL). Empty when every
// character is NUL; an exception's custom state overrides the state mapped
// from its DiagState when it is set.
#ifndef DROVO_SUPPORT_SQLSTATE_H
#define DROVO_SUPPORT_SQLSTATE_H

#include "Support/DiagState.h"

#include <string>

namespace Drovo::Support
{

    // The SQLSTATE text of a state in FIRST_WARNING..LAST_ERROR; any other value
    // ends the process.
    const char* GetSQLStateText(DiagState in_diagState);

    class SQLState
    {
    public:
        // The empty state.
        SQLState() = default;

        // Copies the first five characters of a NUL-terminated text. A null text
        // ends the process. A text shorter than five characters is never read past
        // its NUL: its characters are kept and the remainder is filled with '0',
        // as for the std::string form ("HY" gives "HY000", "" gives "00000").
        explicit SQLState(const char* in_sqlState);

        // The SQLSTATE of a state; a value outside the warnings and errors ends
        // the process.
        explicit SQLState(DiagState in_diagState);

        // Trims the six white-space characters, keeps at most five characters and
        // pads them with '0'; an empty or blank text gives "00000".
        explicit SQLState(const std::string& in_sqlState);

        // True when any character is not NUL.
        bool IsSet() const;

        // True unless the class is "01".
        bool IsNotWarning() const;

        // The five characters, NUL-terminated (empty text for the empty state).
        const char* GetState() const { return m_state; }

        bool operator==(const SQLState& in_other) const = default;

    private:
        char m_state[6] = {};
    };

} // namespace Drovo::Support

#endif
