// StatementAttributesInfo: the value type of every ODBC statement attribute (31) and the
// groups that decide where the statement keeps each one: in its own store (local), as a property
// of the data-store statement, in a descriptor header field, as the choice of descriptor; which
// are read-only; and which may be replaced by a supported value with warning 01S02. Constant data.
#ifndef DROVO_ODBC_ATTRIBUTES_STATEMENTATTRIBUTESINFO_H
#define DROVO_ODBC_ATTRIBUTES_STATEMENTATTRIBUTESINFO_H

#include "Support/AttributeData.h"

#include <cstddef>
#include <cstdint>

namespace Drovo::ODBC
{
    class StatementAttributesInfo
    {
    public:
        static constexpr std::size_t ATTRIBUTE_COUNT = 31;

        // The attribute's type; an attribute without one raises ErrorException "UnknownAttribute"
        // (HY000, ODBC component).
        static Support::AttributeType GetAttributeType(std::int32_t in_attribute);

        static bool IsODBCAttribute(std::int32_t in_attribute);
        static bool IsLocalAttribute(std::int32_t in_attribute);
        static bool IsDSIAttribute(std::int32_t in_attribute);
        static bool IsReadOnlyAttribute(std::int32_t in_attribute);
        static bool IsDescriptorHeaderAttribute(std::int32_t in_attribute);
        static bool IsDescriptorHandleAttribute(std::int32_t in_attribute);
        static bool IsSubstitutableAttribute(std::int32_t in_attribute);

        // The local attributes (also the ones whose connection-level value is a default for new
        // statements) and the data-store attributes, in table order.
        static const std::int32_t* GetLocalAttributes(std::size_t& out_count);
        static const std::int32_t* GetDSIAttributes(std::size_t& out_count);
    };
}

#endif
