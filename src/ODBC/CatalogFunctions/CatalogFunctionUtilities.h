// The argument checks of the catalog functions, made before the data store is asked for a catalog
// result: null names where ODBC forbids them (HY009), names longer than the data source's maximum
// (HY090; a pattern argument counts its characters without "%" wildcards, an escape sequence as
// one), catalog or schema names for a data source without catalogs or schemas (HYC00) and
// variable-length bookmarks with a forward-only cursor (HYC00). The first failed check throws.
// Also: the catalog argument a catalog function uses when the application passes a null catalog
// name.
#ifndef DROVO_ODBC_CATALOGFUNCTIONS_CATALOGFUNCTIONUTILITIES_H
#define DROVO_ODBC_CATALOGFUNCTIONS_CATALOGFUNCTIONUTILITIES_H

#include "Support/Variant.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <vector>

namespace Drovo::ODBC
{
    class Statement;

    class CatalogFunctionUtilities
    {
    public:
        // in_isMetadataId: SQL_ATTR_METADATA_ID is on (names are identifiers, never patterns).
        static void ValidateParametersForCatalogFunction(Statement& in_statement, std::int32_t in_catalogFunctionId,
                                                         const std::vector<Support::Variant>& in_arguments,
                                                         bool in_isMetadataId);
        static void CheckOptionalFeaturesSupportedForCatalogFunction(Statement& in_statement,
                                                                     std::int32_t in_catalogFunctionId,
                                                                     const std::vector<Support::Variant>& in_arguments,
                                                                     bool in_isMetadataId);

        // Characters of a search pattern other than "%", an escape sequence counting as one;
        // 22019 "InvalidArgumentValue" unless the escape is one character.
        static std::size_t GetPatternLength(const std::u16string& in_pattern, const std::u16string& in_escape);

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
