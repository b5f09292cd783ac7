/*
 * Tells a caller which ODBC functions are implemented, from constant tables alone. At compile time
 * the implemented ids and the ODBC 2.x ids are folded into a 100-entry array, and the implemented
 * ids by themselves into a bitmap. Answer picks the reply by the id asked for: the bitmap, the
 * array, or a single flag that GetFunction looks up in the lists. The replies share those lists,
 * so a function is added in SUPPORTED and the array and the bitmap follow.
 */
#include "ODBC/Connection/ODBCFunctionsHelper.h"

#include "Support/DrovoAbort.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace Drovo::ODBC
{
    namespace
    {
        // What the library exports, less SQLSetPos, which every state refuses (no positioned
        // operations). SQLDataSources and SQLDrivers are the driver manager's own: the library
        // exports neither, and announcing them would send a driver manager that trusts the answer to
        // a symbol that is not there.
        constexpr std::uint16_t SUPPORTED[] = {
            SQL_API_SQLALLOCHANDLE,    SQL_API_SQLBINDCOL,
            SQL_API_SQLBINDPARAMETER,  SQL_API_SQLBROWSECONNECT,
            SQL_API_SQLCANCEL,         SQL_API_SQLCLOSECURSOR,
            SQL_API_SQLCOLATTRIBUTE,   SQL_API_SQLCOLUMNPRIVILEGES,
            SQL_API_SQLCOLUMNS,        SQL_API_SQLCONNECT,
            SQL_API_SQLCOPYDESC,       SQL_API_SQLDESCRIBECOL,
            SQL_API_SQLDESCRIBEPARAM,  SQL_API_SQLDISCONNECT,
            SQL_API_SQLDRIVERCONNECT,  SQL_API_SQLENDTRAN,
            SQL_API_SQLEXECDIRECT,     SQL_API_SQLEXECUTE,
            SQL_API_SQLEXTENDEDFETCH,  SQL_API_SQLFETCH,
            SQL_API_SQLFETCHSCROLL,    SQL_API_SQLFOREIGNKEYS,
            SQL_API_SQLFREEHANDLE,     SQL_API_SQLFREESTMT,
            SQL_API_SQLGETCONNECTATTR, SQL_API_SQLGETCURSORNAME,
            SQL_API_SQLGETDATA,        SQL_API_SQLGETDESCFIELD,
            SQL_API_SQLGETDESCREC,     SQL_API_SQLGETDIAGFIELD,
            SQL_API_SQLGETDIAGREC,     SQL_API_SQLGETENVATTR,
            SQL_API_SQLGETFUNCTIONS,   SQL_API_SQLGETINFO,
            SQL_API_SQLGETSTMTATTR,    SQL_API_SQLGETTYPEINFO,
            SQL_API_SQLMORERESULTS,    SQL_API_SQLNATIVESQL,
            SQL_API_SQLNUMPARAMS,      SQL_API_SQLNUMRESULTCOLS,
            SQL_API_SQLPARAMDATA,      SQL_API_SQLPREPARE,
            SQL_API_SQLPRIMARYKEYS,    SQL_API_SQLPROCEDURECOLUMNS,
            SQL_API_SQLPROCEDURES,     SQL_API_SQLPUTDATA,
            SQL_API_SQLROWCOUNT,       SQL_API_SQLSETCONNECTATTR,
            SQL_API_SQLSETCURSORNAME,  SQL_API_SQLSETDESCFIELD,
            SQL_API_SQLSETDESCREC,     SQL_API_SQLSETENVATTR,
            SQL_API_SQLSETSTMTATTR,    SQL_API_SQLSPECIALCOLUMNS,
            SQL_API_SQLSTATISTICS,     SQL_API_SQLTABLEPRIVILEGES,
            SQL_API_SQLTABLES,
        };
        // Guards the count that the header states for GetSupportedList; both change with the list.
        static_assert(57 == sizeof(SUPPORTED) / sizeof(SUPPORTED[0]));

        constexpr std::uint16_t ODBC2_FUNCTIONS[] = {
            SQL_API_SQLALLOCCONNECT,  SQL_API_SQLALLOCENV,         SQL_API_SQLALLOCSTMT,
            SQL_API_SQLBINDPARAMETER, SQL_API_SQLCOLATTRIBUTES,    SQL_API_SQLERROR,
            SQL_API_SQLFREECONNECT,   SQL_API_SQLFREEENV,          SQL_API_SQLFREESTMT,
            SQL_API_SQLSETPARAM,      SQL_API_SQLTRANSACT,         SQL_API_SQLGETCONNECTOPTION,
            SQL_API_SQLGETSTMTOPTION, SQL_API_SQLSETCONNECTOPTION, SQL_API_SQLSETSTMTOPTION,
            SQL_API_SQLPARAMOPTIONS,
        };
        static_assert(16 == sizeof(ODBC2_FUNCTIONS) / sizeof(ODBC2_FUNCTIONS[0]));

        struct Replacement
        {
            std::uint16_t m_odbc2;
            std::uint16_t m_odbc3;
        };

        // SQLBindParameter has no row, which is why 15 rows face 16 ids: SUPPORTED holds it, and
        // GetFunction answers from there before it looks here.
        constexpr Replacement REPLACEMENTS[] = {
            {SQL_API_SQLALLOCCONNECT, SQL_API_SQLALLOCHANDLE},
            {SQL_API_SQLALLOCENV, SQL_API_SQLALLOCHANDLE},
            {SQL_API_SQLALLOCSTMT, SQL_API_SQLALLOCHANDLE},
            {SQL_API_SQLCOLATTRIBUTES, SQL_API_SQLCOLATTRIBUTE},
            {SQL_API_SQLERROR, SQL_API_SQLGETDIAGREC},
            {SQL_API_SQLFREECONNECT, SQL_API_SQLFREEHANDLE},
            {SQL_API_SQLFREEENV, SQL_API_SQLFREEHANDLE},
            {SQL_API_SQLFREESTMT, SQL_API_SQLFREEHANDLE},
            {SQL_API_SQLSETPARAM, SQL_API_SQLBINDPARAMETER},
            {SQL_API_SQLTRANSACT, SQL_API_SQLENDTRAN},
            {SQL_API_SQLGETCONNECTOPTION, SQL_API_SQLGETCONNECTATTR},
            {SQL_API_SQLGETSTMTOPTION, SQL_API_SQLGETSTMTATTR},
            {SQL_API_SQLSETCONNECTOPTION, SQL_API_SQLSETCONNECTATTR},
            {SQL_API_SQLSETSTMTOPTION, SQL_API_SQLSETSTMTATTR},
            {SQL_API_SQLPARAMOPTIONS, SQL_API_SQLSETSTMTATTR},
        };
        static_assert(15 == sizeof(REPLACEMENTS) / sizeof(REPLACEMENTS[0]));

        template <std::size_t N>
        constexpr bool Contains(const std::uint16_t (&in_list)[N], std::uint16_t in_id)
        {
            for (std::uint16_t id : in_list)
            {
                if (id == in_id)
                {
                    return true;
                }
            }
            return false;
        }

        // Entry i of the array is the flag of function id i. Ids of 100 and above, such as
        // SQLAllocHandle's 1001, have no entry and are passed over in the first loop. The second
        // loop has no such test: an id out of range there would stop the constant evaluation and
        // so the build.
        constexpr std::array<std::uint16_t, ODBCFunctionsHelper::ODBC2_ARRAY_SIZE> BuildOdbc2Array()
        {
            std::array<std::uint16_t, ODBCFunctionsHelper::ODBC2_ARRAY_SIZE> result{};
            for (std::uint16_t id : SUPPORTED)
            {
                if (id < ODBCFunctionsHelper::ODBC2_ARRAY_SIZE)
                {
                    result[id] = SQL_TRUE;
                }
            }
            for (std::uint16_t id : ODBC2_FUNCTIONS)
            {
                result[id] = SQL_TRUE;
            }
            return result;
        }

        // Word id / 16 holds the flag in bit id % 16. SQLAllocHandle, 1001, lands in word 62 (1001
        // >> 4), bit 9 (1001 & 15). ODBC2_FUNCTIONS is left out, so an id found in that list alone
        // stays 0 here. The 250 words cover ids up to 3999.
        constexpr std::array<std::uint16_t, ODBCFunctionsHelper::ODBC3_BITMAP_SIZE> BuildOdbc3Bitmap()
        {
            std::array<std::uint16_t, ODBCFunctionsHelper::ODBC3_BITMAP_SIZE> result{};
            for (std::uint16_t id : SUPPORTED)
            {
                result[id >> 4] = static_cast<std::uint16_t>(result[id >> 4] | (1u << (id & 0xF)));
            }
            return result;
        }

        constexpr std::array<std::uint16_t, ODBCFunctionsHelper::ODBC2_ARRAY_SIZE> ODBC2_ARRAY = BuildOdbc2Array();
        constexpr std::array<std::uint16_t, ODBCFunctionsHelper::ODBC3_BITMAP_SIZE> ODBC3_BITMAP = BuildOdbc3Bitmap();

        // A caller sizes its buffer by the ODBC header's constant, while GetFunctionsODBC3 writes
        // ODBC3_BITMAP_SIZE words; were they to differ, the copy would overrun the buffer or leave
        // part of it unset.
        static_assert(SQL_API_ODBC3_ALL_FUNCTIONS_SIZE == ODBCFunctionsHelper::ODBC3_BITMAP_SIZE);
        // The library exports no SQLCancelHandle: announcing it would send the driver manager to a
        // symbol that is not there.
        static_assert(!SQL_FUNC_EXISTS(ODBC3_BITMAP.data(), SQL_API_SQLCANCELHANDLE));
    }

    // Copies 100 values whatever the caller passed, so the buffer must have room for them all.
    void ODBCFunctionsHelper::GetFunctionsODBC2(std::uint16_t* io_supported)
    {
        DROVO_ASSERT(io_supported);
        std::memcpy(io_supported, ODBC2_ARRAY.data(), sizeof(ODBC2_ARRAY));
    }

    // Needs room for 250 words, more than twice what GetFunctionsODBC2 writes.
    void ODBCFunctionsHelper::GetFunctionsODBC3(std::uint16_t* io_supported)
    {
        DROVO_ASSERT(io_supported);
        std::memcpy(io_supported, ODBC3_BITMAP.data(), sizeof(ODBC3_BITMAP));
    }

    void ODBCFunctionsHelper::GetFunction(std::uint16_t in_functionId, std::uint16_t& out_supported,
                                          std::int32_t in_odbcVersion)
    {
        // An id in both lists, such as SQLFreeStmt's, is settled here for any ODBC version, before
        // the replacement rule is reached.
        if (Contains(SUPPORTED, in_functionId))
        {
            out_supported = SQL_TRUE;
            return;
        }
        if (Contains(ODBC2_FUNCTIONS, in_functionId))
        {
            if (SQL_OV_ODBC2 == in_odbcVersion)
            {
                out_supported = SQL_TRUE;
                return;
            }
            // SQLError asked for by an ODBC 3 application maps to SQLGetDiagRec, which SUPPORTED
            // holds, so the answer is SQL_TRUE. Were a replacement dropped from SUPPORTED, the old
            // function would turn to SQL_FALSE with it.
            const Replacement* end = std::end(REPLACEMENTS);
            const Replacement* it = std::find_if(std::begin(REPLACEMENTS), end,
                                                 [in_functionId](const Replacement& in_entry)
                                                 { return in_entry.m_odbc2 == in_functionId; });
            out_supported = ((end != it) && Contains(SUPPORTED, it->m_odbc3)) ? SQL_TRUE : SQL_FALSE;
            return;
        }
        out_supported = SQL_FALSE;
    }

    void ODBCFunctionsHelper::Answer(std::uint16_t in_functionId, std::uint16_t* out_supported,
                                     std::int32_t in_odbcVersion)
    {
        if (nullptr == out_supported)
        {
            return;
        }
        // These two ids ask for a whole table and must be caught before GetFunction, which would
        // look them up as functions and write one value. The id also sets how much room the caller
        // needs: 250 words, 100 words or one.
        if (SQL_API_ODBC3_ALL_FUNCTIONS == in_functionId)
        {
            GetFunctionsODBC3(out_supported);
        }
        else if (SQL_API_ALL_FUNCTIONS == in_functionId)
        {
            GetFunctionsODBC2(out_supported);
        }
        else
        {
            GetFunction(in_functionId, *out_supported, in_odbcVersion);
        }
    }

    const std::uint16_t* ODBCFunctionsHelper::GetSupportedList(std::size_t& out_count)
    {
        // The pointer returned is to the constant table itself: it stays good for the whole run
        // and is not the caller's to free.
        out_count = sizeof(SUPPORTED) / sizeof(SUPPORTED[0]);
        return SUPPORTED;
    }
}
