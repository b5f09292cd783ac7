// The diagnostic records of an ODBC handle, for assertion messages of the suites that call a
// driver through the unixODBC driver manager.
#ifndef DROVO_TESTS_TESTSUPPORT_ODBCDIAGNOSTICS_H
#define DROVO_TESTS_TESTSUPPORT_ODBCDIAGNOSTICS_H

#include <sql.h>

#include <string>
#include <vector>

namespace DrovoTest
{
    // Every record of a handle, each as "SQLSTATE message".
    inline std::vector<std::string> DiagnosticRecords(SQLSMALLINT in_type, SQLHANDLE in_handle)
    {
        std::vector<std::string> records;
        for (SQLSMALLINT number = 1;; ++number)
        {
            SQLCHAR state[6] = {};
            SQLINTEGER native = 0;
            SQLCHAR message[1024] = {};
            SQLSMALLINT length = 0;
            if (!SQL_SUCCEEDED(
                    SQLGetDiagRec(in_type, in_handle, number, state, &native, message, sizeof(message), &length)))
            {
                return records;
            }
            records.push_back(std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message));
        }
    }

    // The SQLSTATE of the first record; empty when there is none.
    inline std::string DiagnosticState(SQLSMALLINT in_type, SQLHANDLE in_handle)
    {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        return SQL_SUCCEEDED(SQLGetDiagRec(in_type, in_handle, 1, state, &native, nullptr, 0, &length))
                   ? std::string(reinterpret_cast<char*>(state))
                   : std::string();
    }

    // The same records, one per line.
    inline std::string DiagnosticText(SQLSMALLINT in_type, SQLHANDLE in_handle)
    {
        std::string text;
        for (const std::string& record : DiagnosticRecords(in_type, in_handle))
        {
            text += record + "\n";
        }
        return text;
    }
}

#endif
