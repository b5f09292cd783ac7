// Look-ups over the attribute tables of the connection and the statement: each keeps its facts as
// constexpr arrays in its source and asks through these.
#ifndef DROVO_ODBC_ATTRIBUTES_ATTRIBUTETABLE_H
#define DROVO_ODBC_ATTRIBUTES_ATTRIBUTETABLE_H

#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/AttributeData.h"
#include "Support/Exceptions/SupportExceptions.h"

#include <cstddef>
#include <cstdint>

namespace Drovo::ODBC::AttributeTable
{
    struct TypeRow
    {
        std::int32_t m_attribute;
        Support::AttributeType m_type;
    };

    template <std::size_t N>
    const TypeRow* FindType(const TypeRow (&in_rows)[N], std::int32_t in_attribute)
    {
        for (const TypeRow& row : in_rows)
        {
            if (row.m_attribute == in_attribute)
            {
                return &row;
            }
        }
        return nullptr;
    }

    // An attribute missing from the table is a general error with message key "UnknownAttribute".
    template <std::size_t N>
    Support::AttributeType GetType(const TypeRow (&in_rows)[N], std::int32_t in_attribute)
    {
        const TypeRow* row = FindType(in_rows, in_attribute);
        if (nullptr == row)
        {
            DROVO_THROW(MakeError(ODBCMessage::UnknownAttribute));
        }
        return row->m_type;
    }

    template <std::size_t N>
    bool Contains(const std::int32_t (&in_set)[N], std::int32_t in_attribute)
    {
        for (std::int32_t attribute : in_set)
        {
            if (attribute == in_attribute)
            {
                return true;
            }
        }
        return false;
    }
}

#endif
