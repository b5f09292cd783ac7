// A check for benchmark programs that call ODBC: a failed call becomes an exception carrying the
// handle's first diagnostic.
#ifndef DROVO_BENCH_ODBCCHECK_H
#define DROVO_BENCH_ODBCCHECK_H

#include <sql.h>
#include <sqlext.h>

#include <stdexcept>
#include <string>

namespace DrovoBench
{
    inline void Check(SQLRETURN in_rc, SQLSMALLINT in_type, SQLHANDLE in_handle, const char* in_what)
    {
        if (SQL_SUCCEEDED(in_rc))
        {
            return;
        }
        SQLCHAR state[6] = {};
        SQLCHAR text[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLGetDiagRec(in_type, in_handle, 1, state, &native, text, sizeof text, &length);
        throw std::runtime_error(std::string(in_what) + " failed: [" + reinterpret_cast<char*>(state) + "] " +
                                 reinterpret_cast<char*>(text));
    }
}

#endif
