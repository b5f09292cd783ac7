// ParamValueConverter: converts one bound input value of a parameter set from the application's
// C buffer into the SQL value holder of its parameter source, with the ODBC rules for NULL,
// SQL_DEFAULT_PARAM, data at execution, SQL_NTS and length/indicator buffers. One C-to-SQL
// converter per parameter, made at its first value and reused for every set of the execution.
#ifndef DROVO_ODBC_QUERYMANAGER_PARAMVALUECONVERTER_H
#define DROVO_ODBC_QUERYMANAGER_PARAMVALUECONVERTER_H

#include "Support/AutoPtr.h"
#include "Support/TypedDataWrapper/ICToSqlConverter.h"

#include <sql.h>

#include <cstdint>
#include <vector>

namespace Drovo::DSI
{
    class IConnection;
}

namespace Drovo::Support
{
    class IWarningListener;
    class SqlCData;
    class SqlConverterFactory;
    class TypeConversionInfo;
}

namespace Drovo::ODBC
{
    class ExecuteParamSource;
    class Statement;

    class ParamValueConverter
    {
    public:
        explicit ParamValueConverter(Statement& in_statement);
        // Converters come from the data-store connection's factory; warnings go to the listener.
        ParamValueConverter(DSI::IConnection& in_connection, Support::IWarningListener& in_listener);
        ParamValueConverter(ParamValueConverter&&) = default;
        ~ParamValueConverter();

        // The pointers are positioned at the set's row. True when the value was converted into the
        // source's holder or marked as the default; false when it comes at execution time.
        bool ConvertValue(const SQLLEN* in_octetLength, const SQLLEN* in_indicator, Support::SqlCData& io_cData,
                          std::uint64_t in_setNumber, SQLUSMALLINT in_paramNumber, ExecuteParamSource& io_target);

        // Every cached converter dropped; one slot per parameter.
        void ResizeCache(SQLUSMALLINT in_paramCount);

        // HY009 "InvalidNullPointerInputParamConv" for the set (row) and parameter (column).
        [[noreturn]] static void ThrowInvalidUseOfNullPointerException(std::uint64_t in_setNumber,
                                                                       SQLUSMALLINT in_paramNumber);
        // The byte length a length buffer gives (SQL_NTS when it says so or is absent); HY090 for a
        // negative length or a positive one without data.
        static SQLLEN GetLengthOfSourceData(const void* in_data, const SQLLEN* in_octetLength,
                                            std::uint64_t in_setNumber, SQLUSMALLINT in_paramNumber);

    private:
        SQLLEN GetSourceTypeAndLength(const void* in_data, const SQLLEN* in_octetLength, std::uint64_t in_setNumber,
                                      SQLUSMALLINT in_paramNumber, Support::SqlCData& io_cData,
                                      ExecuteParamSource& io_target);

        std::vector<Support::AutoPtr<Support::ICToSqlConverter>> m_converters;
        Support::IWarningListener* m_listener;
        Support::SqlConverterFactory* m_factory;
        Support::TypeConversionInfo* m_conversionInfo;
    };
}

#endif
