// The dialect setting of the connection chooses the replacer of a prepare.
#include "Driver/Utils/KDialectReplacer.h"

#include "Support/Exceptions/ErrorException.h"

#include <gtest/gtest.h>

namespace Drovo::Kevra
{
    namespace
    {
        // One query carries a date literal, a function call and a parameter marker. Standard SQL
        // gets a DATE literal and MOD, legacy SQL a CAST and the % operator, and the marker passes
        // through untouched in both.
        TEST(KDialectReplacerTest, TheDialectSettingChoosesTheTranslation)
        {
            KConnectionSettings settings(true);
            const Support::drovo_wstring query(u"SELECT {d '2020-01-31'}, {fn MOD(a, b)} FROM t WHERE k = ?");

            settings.m_sqlDialect = 1;
            EXPECT_EQ("SELECT DATE '2020-01-31', MOD(a,b) FROM t WHERE k = ?", TranslateEscapes(settings, query));

            settings.m_sqlDialect = 0;
            EXPECT_EQ("SELECT CAST ('2020-01-31' AS DATE ), (a % b) FROM t WHERE k = ?",
                      TranslateEscapes(settings, query));
        }

        TEST(KDialectReplacerTest, TheStandardReplacerTakesTheConnectionsFlags)
        {
            // Built for ODBC 2 with wide strings, so the converter accepts the names SQL_DATE and
            // SQL_WVARCHAR.
            KConnectionSettings odbc2(false);
            odbc2.m_useWVarChar = true;
            EXPECT_EQ("SELECT CAST(x AS DATE), CAST(y AS STRING)",
                      TranslateEscapes(odbc2, Support::drovo_wstring(
                                                  u"SELECT {fn CONVERT(x, SQL_DATE)}, {fn CONVERT(y, SQL_WVARCHAR)}")));
            // With wide strings switched on, SQL_VARCHAR is not an accepted target and raises an
            // error instead of being treated as STRING.
            EXPECT_THROW(TranslateEscapes(odbc2, Support::drovo_wstring(u"SELECT {fn CONVERT(y, SQL_VARCHAR)}")),
                         Support::ErrorException);
        }

        // Braces inside a quoted string are data, not an escape clause, and the non-ASCII letter
        // must survive the round trip through the wide string.
        TEST(KDialectReplacerTest, TextWithoutClausesIsUnchangedInEitherDialect)
        {
            for (const std::int32_t dialect : {0, 1})
            {
                KConnectionSettings settings(true);
                settings.m_sqlDialect = dialect;
                EXPECT_EQ("SELECT 'é{fn x}' FROM `p.d.t`",
                          TranslateEscapes(settings,
                                           Support::drovo_wstring::CreateFromUTF8("SELECT 'é{fn x}' FROM `p.d.t`")));
            }
        }
    }
}
