// Which SQL types hold narrow and which hold wide character text; the character conversions
// pick their functor specializations by these.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_CHARACTERSQLTYPES_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_CHARACTERSQLTYPES_H

#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <cstdint>

namespace Drovo::Support
{
    // SQL CHAR, VARCHAR and LONGVARCHAR.
    constexpr bool IsNarrowCharSqlType(std::int32_t in_type)
    {
        return (ZIV_SQL_CHAR <= in_type) && (in_type <= ZIV_SQL_LONGVARCHAR);
    }

    // SQL WCHAR, WVARCHAR and WLONGVARCHAR.
    constexpr bool IsWideCharSqlType(std::int32_t in_type)
    {
        return (ZIV_SQL_WCHAR <= in_type) && (in_type <= ZIV_SQL_WLONGVARCHAR);
    }
}

#endif
