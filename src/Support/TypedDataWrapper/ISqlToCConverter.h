// ISqlToCConverter: converts one SQL value (an SqlData) into an application buffer described by
// an SqlCData. A NULL source sets the target's null flag and converts nothing. Data problems are
// never thrown: Convert returns a ConversionResult owned by the caller (empty when the value
// converted cleanly), which the caller checks with the row and column it knows. Made by
// SqlConverterFactory; one converter serves any number of values of its type pair.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_ISQLTOCCONVERTER_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_ISQLTOCCONVERTER_H

#include "Support/AutoPtr.h"

namespace Drovo::Support
{
    class ConversionResult;
    class SqlCData;
    class SqlData;

    class ISqlToCConverter
    {
    public:
        virtual ~ISqlToCConverter();

        virtual AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlCData& io_target) = 0;
    };
}

#endif
