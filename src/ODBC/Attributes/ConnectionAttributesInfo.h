// ConnectionAttributesInfo: the value type of every standard connection attribute, and which of
// them the ODBC layer keeps itself (local) or only reports (read-only). Constant data.
#ifndef DROVO_ODBC_ATTRIBUTES_CONNECTIONATTRIBUTESINFO_H
#define DROVO_ODBC_ATTRIBUTES_CONNECTIONATTRIBUTESINFO_H

#include "Support/AttributeData.h"

#include <cstdint>

namespace Drovo::ODBC
{
    class ConnectionAttributesInfo
    {
    public:
        // The attribute's type; an attribute without one raises ErrorException "UnknownAttribute"
        // (HY000, ODBC component).
        static Support::AttributeType GetAttributeType(std::int32_t in_attribute);

        static bool IsODBCAttribute(std::int32_t in_attribute);
        // SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE, SQL_ATTR_ASYNC_ENABLE, SQL_ATTR_METADATA_ID,
        // SQL_ATTR_RESET_CONNECTION.
        static bool IsLocalAttribute(std::int32_t in_attribute);
        // SQL_ATTR_AUTO_IPD, SQL_ATTR_CONNECTION_DEAD.
        static bool IsReadOnlyAttribute(std::int32_t in_attribute);
    };
}

#endif
