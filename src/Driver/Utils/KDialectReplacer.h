// The escape translation of a query into the connection's SQL dialect: the standard-SQL replacer
// when "SQLDialect" is 1, the legacy one otherwise. Replacer errors (HY000) and the escape parser's
// own (42000 for nesting too deep) propagate to the caller, so the prepare fails.
#ifndef DROVO_DRIVER_UTILS_KDIALECTREPLACER_H
#define DROVO_DRIVER_UTILS_KDIALECTREPLACER_H

#include "Driver/Core/KConnectionSettings.h"
#include "Support/ODBCEscaper/ODBCEscaper.h"

#include <memory>
#include <string>

namespace Drovo::Kevra
{
    std::unique_ptr<Support::ODBCEscaper::IReplacer> MakeDialectReplacer(const KConnectionSettings& in_settings);

    // The query with every escape clause rewritten: what a prepare sends, and what SQLNativeSql shows.
    Support::drovo_wstring TranslateEscapesToNative(const KConnectionSettings& in_settings,
                                                    const Support::drovo_wstring& in_query);

    // The same, as UTF-8.
    std::string TranslateEscapes(const KConnectionSettings& in_settings, const Support::drovo_wstring& in_query);
}

#endif
