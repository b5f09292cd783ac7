/*
 * Translates ODBC 3.x SQLSTATEs to their ODBC 2.x counterparts and supplies the class origin and
 * two general states. The translation is a binary search in a constant table whose length and
 * order are checked at compile time, so a bad edit to either stops the build. A state without an
 * entry passes through unchanged. GetPair exposes the same table by index.
 */
#include "ODBC/ODBCDiagnostics/SQLStateTranslator.h"

#include "Support/DrovoAbort.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace Drovo::ODBC
{
    namespace
    {
        // Both members point to string literals, which live as long as the program, so GetPair can
        // hand the pointers out without copying.
        struct StatePair
        {
            const char* m_odbc3;
            const char* m_odbc2;
        };

        // Sorted by ODBC 3.x state for binary search.
        constexpr StatePair STATE_MAP[] = {
            {"01000", "01000"}, {"01001", "01000"}, {"01002", "01002"}, {"01003", "01000"}, {"01004", "01004"},
            {"01006", "01006"}, {"01007", "01000"}, {"01S00", "01S00"}, {"01S01", "01S01"}, {"01S02", "01S02"},
            {"01S03", "01S03"}, {"01S04", "01S04"}, {"01S05", "01S05"}, {"01S06", "01000"}, {"01S07", "01000"},
            {"01S08", "01000"}, {"01S09", "01000"}, {"07001", "07001"}, {"07002", "S1000"}, {"07005", "24000"},
            {"07006", "07006"}, {"07009", "S1002"}, {"07S01", "S1000"}, {"08001", "08001"}, {"08002", "08002"},
            {"08003", "08003"}, {"08004", "08004"}, {"08007", "08007"}, {"08S01", "08S01"}, {"21000", "21000"},
            {"21S01", "21S01"}, {"21S02", "21S02"}, {"22001", "22001"}, {"22002", "S1000"}, {"22003", "22003"},
            {"22005", "22005"}, {"22007", "S1000"}, {"22008", "22008"}, {"22012", "22012"}, {"22015", "S1000"},
            {"22018", "22005"}, {"22019", "S1000"}, {"22025", "S1000"}, {"22026", "22026"}, {"23000", "23000"},
            {"24000", "24000"}, {"25000", "25000"}, {"25S01", "S1000"}, {"25S02", "S1000"}, {"25S03", "S1000"},
            {"28000", "28000"}, {"34000", "34000"}, {"37000", "37000"}, {"3C000", "3C000"}, {"3D000", "S1000"},
            {"3F000", "S1000"}, {"40001", "40001"}, {"40003", "S1000"}, {"42000", "37000"}, {"42S01", "S0001"},
            {"42S02", "S0002"}, {"42S11", "S0011"}, {"42S12", "S0012"}, {"42S21", "S0021"}, {"42S22", "S0022"},
            {"44000", "S1000"}, {"70100", "70100"}, {"HY000", "S1000"}, {"HY001", "S1001"}, {"HY003", "S1003"},
            {"HY004", "S1004"}, {"HY007", "S1000"}, {"HY008", "S1008"}, {"HY009", "S1009"}, {"HY010", "S1010"},
            {"HY011", "S1011"}, {"HY012", "S1012"}, {"HY013", "S1000"}, {"HY014", "S1000"}, {"HY015", "S1015"},
            {"HY016", "S1000"}, {"HY017", "S1000"}, {"HY018", "S1000"}, {"HY019", "S1000"}, {"HY020", "S1000"},
            {"HY021", "S1000"}, {"HY024", "S1000"}, {"HY090", "S1090"}, {"HY091", "S1091"}, {"HY092", "S1092"},
            {"HY093", "S1093"}, {"HY095", "S1095"}, {"HY096", "S1096"}, {"HY097", "S1097"}, {"HY098", "S1098"},
            {"HY099", "S1099"}, {"HY100", "S1100"}, {"HY101", "S1101"}, {"HY103", "S1103"}, {"HY104", "S1104"},
            {"HY105", "S1105"}, {"HY106", "S1106"}, {"HY107", "S1107"}, {"HY109", "S1109"}, {"HY110", "S1110"},
            {"HY111", "S1111"}, {"HYC00", "S1C00"}, {"HYT00", "S1T00"}, {"HYT01", "S1T01"}, {"IM007", "IM007"},
            {"IM008", "IM008"}, {"IM009", "IM009"}, {"S1002", "S1002"}, {"S1094", "S1094"}, {"S1108", "S1108"},
            {"S1T00", "S1T00"},
        };
        // MAP_SIZE is declared with the class, so adding or removing a pair means changing it
        // there as well.
        static_assert(SQLStateTranslator::MAP_SIZE == sizeof(STATE_MAP) / sizeof(STATE_MAP[0]));

        // Strict order also rules out duplicate keys, which would leave one of two pairs
        // unreachable by the search. The comparison is by character, with digits before letters:
        // "01007" comes before "01S00", and "37000" before "3C000".
        constexpr bool IsStrictlySorted()
        {
            for (std::size_t i = 1; i < SQLStateTranslator::MAP_SIZE; ++i)
            {
                if (!(std::string_view(STATE_MAP[i - 1].m_odbc3) < std::string_view(STATE_MAP[i].m_odbc3)))
                {
                    return false;
                }
            }
            return true;
        }
        static_assert(IsStrictlySorted());
    }

    // Several 3.x states can share one 2.x state, so the result cannot be mapped back: "01001" and
    // "01003" both become "01000". Others have a counterpart of their own, as "42S02" becomes
    // "S0002".
    Support::SQLState SQLStateTranslator::ToODBC2State(const Support::SQLState& in_state)
    {
        const std::string_view key(in_state.GetState());
        const StatePair* end = std::end(STATE_MAP);
        const StatePair* it = std::lower_bound(std::begin(STATE_MAP), end, key,
                                               [](const StatePair& in_pair, std::string_view in_key)
                                               { return std::string_view(in_pair.m_odbc3) < in_key; });
        // lower_bound gives the first entry not less than the key, which need not be a match:
        // "01S10" would land on "07001". The end check comes first because a key above the last
        // entry leaves nothing to dereference.
        if ((end != it) && (key == it->m_odbc3))
        {
            return Support::SQLState(it->m_odbc2);
        }
        return in_state;
    }

    const char* SQLStateTranslator::GetClassOrigin(const Support::SQLState& in_state)
    {
        // Looks at the first two characters alone, so "IM007" is ODBC, while "08S01" is ISO
        // although its subclass is listed as ODBC-defined.
        return (0 == std::strncmp(in_state.GetState(), "IM", 2)) ? CLASS_ORIGIN_ODBC : CLASS_ORIGIN_ISO;
    }

    const Support::SQLState& SQLStateTranslator::GetODBC2GeneralError()
    {
        // Created on the first call, which the language makes thread-safe, and never deleted, so
        // the reference stays valid even for code that runs during static destruction.
        static const Support::SQLState& s_state = *new const Support::SQLState("S1000");
        return s_state;
    }

    const Support::SQLState& SQLStateTranslator::GetGeneralWarning()
    {
        // Kept for the life of the process in the same way. "01000" maps to itself in the table,
        // so it serves both ODBC versions.
        static const Support::SQLState& s_state = *new const Support::SQLState("01000");
        return s_state;
    }

    void SQLStateTranslator::GetPair(std::size_t in_index, const char*& out_odbc3, const char*& out_odbc2)
    {
        // Valid indexes run from 0 to MAP_SIZE - 1; index 1, for example, gives "01001" and
        // "01000".
        DROVO_ASSERT(in_index < MAP_SIZE);
        out_odbc3 = STATE_MAP[in_index].m_odbc3;
        out_odbc2 = STATE_MAP[in_index].m_odbc2;
    }
}
