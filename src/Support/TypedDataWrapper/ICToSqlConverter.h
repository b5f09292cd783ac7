// ICToSqlConverter: converts one application value (an SqlCData, such as a bound parameter) into
// an SQL value (an SqlData). Same result contract as ISqlToCConverter: a ConversionResult owned by
// the caller, or empty; data problems are never thrown.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_ICTOSQLCONVERTER_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_ICTOSQLCONVERTER_H

#include "Support/AutoPtr.h"

namespace Drovo::Support
{
    class ConversionResult;
    class SqlCData;
    class SqlData;

    class ICToSqlConverter
    {
    public:
        virtual ~ICToSqlConverter();

        virtual AutoPtr<ConversionResult> Convert(SqlCData& in_source, SqlData& io_target) = 0;
    };
}

#endif
