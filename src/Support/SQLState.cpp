/*
 * Turns diagnostic states, C strings and std::strings into five-character SQLSTATE values. One
 * constant table, indexed by state, serves both the text lookup and the constructor from a state,
 * and compile-time checks tie its size and order to the enumeration. The std::string constructor
 * trims and clips into a padded buffer, then passes that to the C string constructor.
 */
#include "Support/SQLState.h"

#include "Support/DrovoAbort.h"
#include "Support/drovotools.h"

#include <array>
#include <cstring>
#include <string_view>

namespace Drovo::Support
{
    namespace
    {

        // Indexed by DiagState; the states are numbered in ascending SQLSTATE order.
        constexpr std::array<const char*, DIAG_STATE_COUNT> s_sqlStates = {
            // 0 - 14: warnings
            "01000", "01001", "01002", "01003", "01004", "01006", "01007", "01S00", "01S01", "01S02", "01S05", "01S06",
            "01S07", "01S08", "01S09",
            // 15 - 20
            "07001", "07002", "07005", "07006", "07009", "07S01",
            // 21 - 26
            "08001", "08002", "08003", "08004", "08007", "08S01",
            // 27 - 29
            "21000", "21S01", "21S02",
            // 30 - 40
            "22001", "22002", "22003", "22007", "22008", "22012", "22015", "22018", "22019", "22025", "22026",
            // 41 - 54
            "23000", "24000", "25000", "25S01", "25S02", "25S03", "28000", "34000", "3C000", "3D000", "3F000", "40001",
            "40002", "40003",
            // 55 - 62
            "42000", "42S01", "42S02", "42S11", "42S12", "42S21", "42S22", "44000",
            // 63 - 103
            "HY000", "HY001", "HY003", "HY004", "HY007", "HY008", "HY009", "HY010", "HY011", "HY012", "HY013", "HY014",
            "HY015", "HY016", "HY017", "HY018", "HY019", "HY020", "HY021", "HY024", "HY090", "HY091", "HY092", "HY095",
            "HY096", "HY097", "HY098", "HY099", "HY100", "HY101", "HY103", "HY104", "HY105", "HY106", "HY107", "HY109",
            "HY110", "HY111", "HYC00", "HYT00", "HYT01",
            // 104 - 106
            "IM007", "IM008", "IM009"};

        // Pins the number of states: a new one needs its own table entry, since an entry left out
        // would be a null pointer.
        static_assert(s_sqlStates.size() == 107);

        // The strict comparison also rejects duplicates. Digits sort before capitals in ASCII, so
        // "01007" comes before "01S00".
        constexpr bool IsSortedAndWellFormed()
        {
            for (std::size_t i = 0; i < s_sqlStates.size(); ++i)
            {
                if (std::string_view(s_sqlStates[i]).size() != 5)
                {
                    return false;
                }
                if ((0 < i) && !(std::string_view(s_sqlStates[i - 1]) < std::string_view(s_sqlStates[i])))
                {
                    return false;
                }
            }
            return true;
        }
        static_assert(IsSortedAndWellFormed(), "SQLSTATEs must be five characters in ascending order");
        // Sorting alone would not notice an enumerator that slipped by one, so a few states are
        // matched to their texts.
        static_assert(std::string_view(s_sqlStates[DIAG_GENERAL_ERROR]) == "HY000");
        static_assert(std::string_view(s_sqlStates[DIAG_OPER_CANCELED]) == "HY008");
        static_assert(std::string_view(s_sqlStates[DIAG_INVALID_ATTR_VAL]) == "HY024");
        static_assert(std::string_view(s_sqlStates[DIAG_OPTL_FEAT_NOT_IMPLD]) == "HYC00");
        // The boundary between warnings and errors falls between index 14 and index 15.
        static_assert(std::string_view(s_sqlStates[LAST_WARNING]) == "01S09");
        static_assert(std::string_view(s_sqlStates[FIRST_ERROR]) == "07001");

        // Must hold before a state is used as an index, since the array's operator[] need not
        // check bounds.
        bool IsValidState(DiagState in_diagState)
        {
            return ((FIRST_WARNING <= in_diagState) && (LAST_WARNING >= in_diagState)) ||
                   ((FIRST_ERROR <= in_diagState) && (LAST_ERROR >= in_diagState));
        }

        constexpr char s_whiteSpace[] = " \v\n\t\r\f";

    } // namespace

    // The result points to a string literal, so it stays valid and the caller must not free it.
    const char* GetSQLStateText(DiagState in_diagState)
    {
        DROVO_ASSERT_NAMED("GetSQLStateText", IsValidState(in_diagState));
        return s_sqlStates[static_cast<std::size_t>(in_diagState)];
    }

    SQLState::SQLState(const char* in_sqlState)
    {
        DROVO_ASSERT_NAMED("SQLState::SQLState", in_sqlState);

        // Never read past the end of a short text: measure at most five
        // characters, and pad what is missing as the std::string form does.
        const std::size_t length = ::strnlen(in_sqlState, 5);
        // The zeros go in first so that a shorter copy leaves the padding behind: "42" has length
        // 2 and gives "42000".
        std::memcpy(m_state, "00000", 5);
        std::memcpy(m_state, in_sqlState, length);
        m_state[5] = '\0';
    }

    SQLState::SQLState(DiagState in_diagState)
    {
        DROVO_ASSERT_NAMED("SQLState::SQLState", ((FIRST_WARNING <= in_diagState) && (LAST_WARNING >= in_diagState)) ||
                                                     ((FIRST_ERROR <= in_diagState) && (LAST_ERROR >= in_diagState)));
        std::memcpy(m_state, s_sqlStates[static_cast<std::size_t>(in_diagState)], 5);
        m_state[5] = '\0';
    }

    // A NUL inside the string is not trimmed as white space; the C string constructor stops at it,
    // so 'H', 'Y', NUL, 'A', 'B' ends as "HY000".
    SQLState::SQLState(const std::string& in_sqlState)
    {
        char buffer[6] = {'0', '0', '0', '0', '0', '\0'};
        const std::size_t first = in_sqlState.find_first_not_of(s_whiteSpace);
        if (std::string::npos != first)
        {
            // Cannot be npos, since a character to keep was already found. For " 42S02\n" first is
            // 1 and last is 5, so the length is 5.
            const std::size_t last = in_sqlState.find_last_not_of(s_whiteSpace);
            std::size_t length = last - first + 1;
            // Clipping keeps buffer[5] as the terminator: "HY0001" becomes "HY000".
            if (length > 5)
            {
                length = 5;
            }
            drovo_memcpy(buffer, sizeof(buffer), in_sqlState.data() + first, length);
        }
        *this = SQLState(static_cast<const char*>(buffer));
    }

    // A padded "00000" counts as set, because the digit '0' is not NUL.
    bool SQLState::IsSet() const
    {
        for (char c : m_state)
        {
            if ('\0' != c)
            {
                return true;
            }
        }
        return false;
    }

    // The empty state and "00000" also give true, so a true result alone does not prove an error.
    bool SQLState::IsNotWarning() const
    {
        return !(('0' == m_state[0]) && ('1' == m_state[1]));
    }

} // namespace Drovo::Support
