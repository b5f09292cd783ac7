/*
 * Chooses the escape replacer for the connection's dialect number and runs the escape parser over
 * a query with it. The UTF-8 form is the wide form converted, so the two cannot differ in what
 * they rewrite.
 */
#include "Driver/Utils/KDialectReplacer.h"

#include "Driver/Utils/KLegacyReplacer.h"
#include "Driver/Utils/KStandardReplacer.h"

namespace Drovo::Kevra
{
    std::unique_ptr<Support::ODBCEscaper::IReplacer> MakeDialectReplacer(const KConnectionSettings& in_settings)
    {
        if (1 == in_settings.m_sqlDialect)
        {
            return std::make_unique<KStandardReplacer>(in_settings.m_useWVarChar, in_settings.m_isOdbc3);
        }
        return std::make_unique<KLegacyReplacer>();
    }

    Support::drovo_wstring TranslateEscapesToNative(const KConnectionSettings& in_settings,
                                                    const Support::drovo_wstring& in_query)
    {
        // Replacer and parser are made anew for this one query; the replacer has to stay alive
        // until Apply returns.
        const std::unique_ptr<Support::ODBCEscaper::IReplacer> replacer = MakeDialectReplacer(in_settings);
        Support::ODBCEscaper escaper;
        return escaper.Apply(*replacer, in_query);
    }

    std::string TranslateEscapes(const KConnectionSettings& in_settings, const Support::drovo_wstring& in_query)
    {
        return TranslateEscapesToNative(in_settings, in_query).GetAsUTF8();
    }
}
