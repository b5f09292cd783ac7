// ISqlToSqlConverter: converts one SQL value into another SQL type (SqlData to SqlData). A NULL
// source sets the target's null flag and converts nothing. Same result contract as
// ISqlToCConverter: a ConversionResult owned by the caller, or empty.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_ISQLTOSQLCONVERTER_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_ISQLTOSQLCONVERTER_H

#include "Support/AutoPtr.h"

namespace Drovo::Support
{
    class ConversionResult;
    class SqlData;

    class ISqlToSqlConverter
    {
    public:
        virtual ~ISqlToSqlConverter();

        virtual AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlData& io_target) = 0;
    };
}

#endif
