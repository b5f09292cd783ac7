// ODBCFunctionsHelper: the answers of SQLGetFunctions. One list of the functions the driver
// implements and one of the ODBC 2.x functions answered through their replacements give the
// 100-entry array of SQL_API_ALL_FUNCTIONS and the bitmap of SQL_API_ODBC3_ALL_FUNCTIONS, both
// constant data. The driver manager trusts the bitmap over the library's exports, so a function
// is reachable only when it is listed here.
#ifndef DROVO_ODBC_CONNECTION_ODBCFUNCTIONSHELPER_H
#define DROVO_ODBC_CONNECTION_ODBCFUNCTIONSHELPER_H

#include <cstddef>
#include <cstdint>

namespace Drovo::ODBC
{
    class ODBCFunctionsHelper
    {
    public:
        static constexpr std::size_t ODBC2_ARRAY_SIZE = 100;  // SQL_API_ALL_FUNCTIONS
        static constexpr std::size_t ODBC3_BITMAP_SIZE = 250; // SQL_API_ODBC3_ALL_FUNCTIONS_SIZE

        // Copies the SQL_API_ALL_FUNCTIONS array (SQL_TRUE/SQL_FALSE per function id below 100).
        static void GetFunctionsODBC2(std::uint16_t* io_supported);

        // Writes the SQL_API_ODBC3_ALL_FUNCTIONS bitmap; bits not set by the list are 0.
        static void GetFunctionsODBC3(std::uint16_t* io_supported);

        // SQL_TRUE or SQL_FALSE for one function id; ODBC 2.x ids are answered through their
        // replacement unless the application asked for ODBC 2 (in_odbcVersion 2).
        static void GetFunction(std::uint16_t in_functionId, std::uint16_t& out_supported, std::int32_t in_odbcVersion);

        // The whole answer of SQLGetFunctions for in_functionId: the bitmap, the array or one id's
        // SQL_TRUE/SQL_FALSE (as GetFunction) into out_supported. Reads nothing but the constant
        // tables; out_supported may be null (nothing is written).
        static void Answer(std::uint16_t in_functionId, std::uint16_t* out_supported, std::int32_t in_odbcVersion);

        // The implemented function ids, in table order (57 ids).
        static const std::uint16_t* GetSupportedList(std::size_t& out_count);
    };
}

#endif
