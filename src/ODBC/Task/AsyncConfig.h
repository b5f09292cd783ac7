// AsyncConfig: whether each ODBC function may run asynchronously, by function id (0 to 31; the
// ANSI and wide forms of a function share an id). Every function may, except SQLNumParams and
// SQLNumResultCols. The task dispatcher of each exported function reads it.
#ifndef DROVO_ODBC_TASK_ASYNCCONFIG_H
#define DROVO_ODBC_TASK_ASYNCCONFIG_H

#include <cstdint>

namespace Drovo::ODBC
{
    enum AsyncFunctionId : std::int32_t
    {
        ASYNC_SQLBROWSECONNECT = 0,
        ASYNC_SQLCOLATTRIBUTE = 1,
        ASYNC_SQLCOLUMNPRIVILEGES = 2,
        ASYNC_SQLCOLUMNS = 3,
        ASYNC_SQLCONNECT = 4,
        ASYNC_SQLDESCRIBECOL = 5,
        ASYNC_SQLDESCRIBEPARAM = 6,
        ASYNC_SQLDISCONNECT = 7,
        ASYNC_SQLDRIVERCONNECT = 8,
        ASYNC_SQLENDTRAN = 9,
        ASYNC_SQLEXECDIRECT = 10,
        ASYNC_SQLEXECUTE = 11,
        ASYNC_SQLFETCHSCROLL = 12,
        ASYNC_SQLFETCH = 13,
        ASYNC_SQLFOREIGNKEYS = 14,
        ASYNC_SQLGETDATA = 15,
        ASYNC_SQLGETTYPEINFO = 16,
        ASYNC_SQLMORERESULTS = 17,
        ASYNC_SQLNUMPARAMS = 18,
        ASYNC_SQLNUMRESULTCOLS = 19,
        ASYNC_SQLPARAMDATA = 20,
        ASYNC_SQLPREPARE = 21,
        ASYNC_SQLPRIMARYKEYS = 22,
        ASYNC_SQLPROCEDURECOLUMNS = 23,
        ASYNC_SQLPROCEDURES = 24,
        ASYNC_SQLPUTDATA = 25,
        ASYNC_UNUSED_26 = 26, // no function asks for it
        ASYNC_SQLSETPOS = 27,
        ASYNC_SQLSPECIALCOLUMNS = 28,
        ASYNC_SQLSTATISTICS = 29,
        ASYNC_SQLTABLEPRIVILEGES = 30,
        ASYNC_SQLTABLES = 31
    };

    class AsyncConfig
    {
    public:
        static constexpr std::int32_t MIN_ID = 0;
        static constexpr std::int32_t MAX_ID = 31;

        // Sets one function's flag. An id outside MIN_ID..MAX_ID ends the process.
        static void AllowAsync(std::int32_t in_functionID, bool in_allow);

        // True when the function may run asynchronously. An id outside MIN_ID..MAX_ID ends the
        // process.
        static bool IsAsyncAllowed(std::int32_t in_functionID);
    };
}

#endif
