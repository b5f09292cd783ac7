/*
 * Two conversions that refuse the ODBC numeric structure: each Convert ignores both of its holders
 * and goes straight to a shared helper that throws, so the target is left untouched.
 */
#include "Support/TypedDataWrapper/SqlToSql/NumericStructConversions.h"

#include "Support/Exceptions/InvalidOperationException.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/drovo_wstring.h"

#include <vector>

namespace Drovo::Support
{
    namespace Impl
    {
        void ThrowNoNumericStructConversion(const char* in_unit, std::int32_t in_line)
        {
            DROVO_THROW(
                InvalidOperationException(SupportError(DV_ERR_INVALID_OPR),
                                          std::vector<drovo_wstring>{drovo_wstring("Convert"), drovo_wstring(in_unit),
                                                                     NumberConverter::ConvertInt32ToWString(in_line)}));
        }
    }

    void BitCvt<tagSQL_NUMERIC_STRUCT>::Convert(SqlData&, SqlData&)
    {
        // __LINE__ is expanded here and not in the helper, so the line in the exception tells
        // which Convert was called.
        Impl::ThrowNoNumericStructConversion("Support/TypedDataWrapper/Conversions/BitCvt", __LINE__);
    }

    void NumToSecondIntervalCvt<tagSQL_NUMERIC_STRUCT>::Convert(SqlData&, SqlData&)
    {
        Impl::ThrowNoNumericStructConversion("Support/TypedDataWrapper/Conversions/NumToSecondIntervalCvt", __LINE__);
    }
}
