// The catalog argument a catalog function uses when the application passes a null catalog name.
#ifndef DROVO_ODBC_CATALOGFUNCTIONS_CATALOGFUNCTIONUTILITIES_H
#define DROVO_ODBC_CATALOGFUNCTIONS_CATALOGFUNCTIONUTILITIES_H

#include "Support/drovo_wstring.h"

#include <cstdint>

namespace Drovo::ODBC
{
    class Statement;

    class CatalogFunctionUtilities
    {
    public:
        // The driver semantics' default catalog for the function (the current catalog). When
        // the catalog argument is a pattern, the default is escaped so that it matches only
        // itself: escape characters doubled, then "%" and "_" escaped.
        static Support::drovo_wstring GetFilterForNullCatalog(std::int32_t in_catalogFunctionId,
                                                               Statement& in_statement, bool in_isPattern);

        // The escaping step alone, with the connection's search-pattern escape in_escape.
        static std::u16string EscapePattern(const std::u16string& in_text, const std::u16string& in_escape);
    };
}

#endif
