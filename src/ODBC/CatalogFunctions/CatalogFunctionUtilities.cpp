#include "ODBC/CatalogFunctions/CatalogFunctionUtilities.h"

#include "DSI/Core/ODBCSemantics.h"
#include "ODBC/Connection/Connection.h"
#include "ODBC/Driver/Driver.h"
#include "ODBC/Statement/Statement.h"
#include "Support/AttributeData.h"
#include "Support/Drovo.h"

#include <sqlext.h>

namespace Drovo::ODBC
{
    namespace
    {
        void ReplaceAll(std::u16string& io_text, const std::u16string& in_find, const std::u16string& in_replacement)
        {
            std::size_t position = 0;
            while (std::u16string::npos != (position = io_text.find(in_find, position)))
            {
                io_text.replace(position, in_find.size(), in_replacement);
                position += in_replacement.size();
            }
        }
    }

    std::u16string CatalogFunctionUtilities::EscapePattern(const std::u16string& in_text,
                                                           const std::u16string& in_escape)
    {
        std::u16string result = in_text;
        // Doubling first: the escapes added for "%" and "_" must not be doubled again.
        ReplaceAll(result, in_escape, in_escape + in_escape);
        ReplaceAll(result, u"%", in_escape + u"%");
        ReplaceAll(result, u"_", in_escape + u"_");
        return result;
    }

    Support::drovo_wstring CatalogFunctionUtilities::GetFilterForNullCatalog(std::int32_t in_catalogFunctionId,
                                                                            Statement& in_statement,
                                                                            bool in_isPattern)
    {
        const Support::drovo_wstring filter = Driver::GetDriver()->GetSemantics().GetNullCatalogFilter(
            static_cast<std::uint16_t>(in_catalogFunctionId), &in_statement.GetDSIStatement());
        if (filter.IsNull() || (0 == filter.GetLength()) || !in_isPattern)
        {
            return filter;
        }
        const Support::AttributeData* escapeCharAttr =
            in_statement.GetParentConnection()->GetInfoProperty(SQL_SEARCH_PATTERN_ESCAPE);
        DROVO_ASSERT(escapeCharAttr);
        const Support::drovo_wstring* escapeChar = escapeCharAttr->GetWStringValue();
        DROVO_ASSERT(escapeChar);
        return Support::drovo_wstring(
            EscapePattern(filter.GetAsPlatformWString(), escapeChar->GetAsPlatformWString()));
    }
}
