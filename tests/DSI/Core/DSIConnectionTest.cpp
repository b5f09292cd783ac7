// The data-store connection base: every property default (type and value), the property
// utilities, property rules (current catalog, supported values), reset, locale and data source
// name, the setting checks behind connecting, the old-form refusals and the per-connection type
// services.
#include "DSI/DSIDriverTestSupport.h"
#include "DSI/DSITestSupport.h"
#include "DSI/Exceptions/DSIExceptionUtilities.h"
#include "DSI/Exceptions/InvalidCatalogException.h"
#include "DSI/Properties/DSIConnProperties.h"
#include "DSI/Properties/DSIPropertyUtilities.h"
#include "Support/AttributeData.h"
#include "Support/PlatformAbstraction/ICUUtils.h"
#include "Support/TypedDataWrapper/SqlCDataPool.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"

#include <gtest/gtest.h>

using namespace Drovo::DSI;
using namespace Drovo::DSI::TestSupport;
using Drovo::Support::AttributeData;
using Drovo::Support::drovo_wstring;
using Drovo::Support::Variant;

namespace
{
    class DSIConnectionTest : public DataStoreFixture
    {
    protected:
        // Turning a property of any type into UTF-8 text lets one table hold numbers and strings
        // alike, so an integer 0 is compared as "0".
        std::string Text(std::int32_t in_key) { return m_connection->GetProperty(in_key)->ToString().GetAsUTF8(); }
    };

    TEST_F(DSIConnectionTest, EveryKeyHasADefaultOfItsTableType)
    {
        // Walking the key table instead of a fixed list means that a key added there without a
        // default, or with one of another type, fails here.
        for (std::int32_t key : DSIConnProperties::GetAllPropertyKeys())
        {
            SCOPED_TRACE(DSIConnProperties::GetPropertyName(key).GetAsUTF8());
            EXPECT_EQ(DSIConnProperties::GetPropertyType(key), m_connection->GetProperty(key)->GetAttributeType());
        }
        // The second argument false makes a connection without the default properties.
        Drovo::Support::AutoPtr<TestConnection> bare(new TestConnection(m_environment.Get(), false));
        // Reading a property that was not set throws instead of returning null, so callers such as
        // Text can use the result without a check.
        EXPECT_THROW(bare->GetProperty(DSI_CONN_AUTOCOMMIT), DSIException);
    }

    TEST_F(DSIConnectionTest, DefaultValuesSample)
    {
        struct Row
        {
            std::int32_t m_key;
            const char* m_text;
        };
        // The values are in decimal because they are compared as text. The table does not show a
        // property's type; the test above checks that.
        const Row rows[] = {{DSI_CONN_ACCESS_MODE, "0"},
                            {DSI_CONN_AUTOCOMMIT, "1"},
                            {DSI_CONN_ALTER_TABLE, "256"},
                            {DSI_CONN_SQL92_RELATIONAL_JOIN_OPERATORS, "346"},
                            {DSI_CONN_PACKET_SIZE, "4096"},
                            {DSI_CONN_SQL92_PREDICATES, "16135"},
                            {DSI_CONN_DATETIME_LITERALS, "65535"},
                            {DSI_CONN_STRING_FUNCTIONS, "491519"},
                            {DSI_CONN_TIMEDATE_FUNCTIONS, "1048575"},
                            {DSI_CONN_SUPPORTED_SQL_DATE_CONVERSIONS, "14847745"},
                            {DSI_CONN_SUPPORTED_SQL_BIT_CONVERSIONS, "14974975"},
                            {DSI_CONN_SUPPORTED_SQL_GUID_CONVERSIONS, "31461121"},
                            {DSI_CONN_SUPPORTED_SQL_WVARCHAR_CONVERSIONS, "33554431"},
                            {DSI_CONN_NUMERIC_FUNCTIONS, "16777215"},
                            {DSI_CONN_MAX_IDENTIFIER_LEN, "255"},
                            {DSI_CONN_MAX_SCHEMA_NAME_LEN, "256"},
                            {DSI_CONN_IDENTIFIER_CASE, "4"},
                            {DSI_CONN_QUOTED_IDENTIFIER_CASE, "3"},
                            {DSI_CONN_GROUP_BY, "2"},
                            {DSI_CONN_NULL_COLLATION, "1"},
                            {DSI_CONN_ODBC_SQL_CONFORMANCE, "1"},
                            {DSI_CONN_REFRESH_MODEL, "1"},
                            {DSI_CONN_ANSI_APP, "0"},
                            {DSI_CONN_QUIET_MODE, "0"},
                            {DSI_CONN_CATALOG_NAME_SEPARATOR, "."},
                            {DSI_CONN_DBMS_VER, "00.00.0000"},
                            {DSI_CONN_OUTER_JOINS, "F"},
                            {DSI_CONN_DBMS_NAME, "TEXT"},
                            {DSI_CONN_MULT_RESULT_SETS, "N"},
                            {DSI_CONN_MULTIPLE_ACTIVE_TXN, "Y"},
                            {DSI_CONN_CATALOG_TERM, "catalog"},
                            {DSI_CONN_SCHEMA_TERM, "schema"},
                            {DSI_CONN_TABLE_TERM, "table"},
                            {DSI_CONN_PROCEDURE_TERM, ""},
                            {DSI_CONN_PROCEDURES, "N"},
                            {DSI_CONN_CURRENT_CATALOG, ""},
                            {DSI_CONN_IDENTIFIER_QUOTE_CHAR, "\""},
                            {DSI_CONN_SEARCH_PATTERN_ESCAPE, "\\"},
                            {DSI_CONN_CONNECTION_STRING, ""},
                            {DSI_CONN_TXN_CAPABLE, "0"},
                            {DSI_CONN_DRIVER_VER, "10.02.1027"},
                            {DSI_CONN_DRIVER_NAME, ""},
                            {DSI_CONN_TRUNCATE_NUMSTRING_ZERO, "1"},
                            {DSI_CONN_KEEP_NUMSTRING_LEADING_ZERO, "0"},
                            {DSI_CONN_WIDE_STRING_DATA_ENCODING, "1"}};
        for (const Row& row : rows)
        {
            SCOPED_TRACE(DSIConnProperties::GetPropertyName(row.m_key).GetAsUTF8());
            EXPECT_EQ(row.m_text, Text(row.m_key));
        }
        // The two encodings depend on the process and on the driver, so they are compared with
        // their source and not with a fixed number.
        EXPECT_EQ(drovo_wstring::GetAppCharEncoding(),
                  m_connection->GetProperty(DSI_CONN_APP_CHAR_ENCODING)->GetInt16Value());
        EXPECT_EQ(m_driver->GetProperty(DSI_DRIVER_DEFAULT_CHAR_ENCODING)->GetInt16Value(),
                  m_connection->GetProperty(DSI_CONN_STRING_DATA_ENCODING)->GetInt16Value());
    }

    TEST_F(DSIConnectionTest, CollationSequenceNamesTheWideEncodingAndBinary)
    {
        // With an encoding name X the property must read "X_BINARY". If no name is known, it is
        // plain "BINARY" with no leading underscore.
        const std::string encoding = Drovo::Support::ICUUtils::GetEncoding(drovo_wstring::GetDatabaseWCharEncoding());
        EXPECT_EQ(encoding.empty() ? "BINARY" : encoding + "_BINARY", Text(DSI_CONN_COLLATION_SEQ));
    }

    TEST_F(DSIConnectionTest, DriverValuesAreCopiedWhenTheConnectionIsMade)
    {
        // The driver is changed after the fixture made its connection and before the local one is
        // made, which is what separates the two results below.
        m_driver->SetProperty(DSI_DRIVER_DRIVER_NAME,
                              AttributeData::MakeNewAttributeDataFromWString(drovo_wstring(u"libtest.so")));
        m_driver->SetProperty(DSI_DRIVER_KEEP_NUMSTRING_LEADING_ZERO, AttributeData::MakeNewAttributeDataFromUInt32(1));
        TestConnection connection(m_environment.Get());
        EXPECT_EQ("libtest.so", connection.GetProperty(DSI_CONN_DRIVER_NAME)->ToString().GetAsUTF8());
        EXPECT_TRUE(connection.KeepNumStringLeadingZero());
        // The older connection keeps the value it took at its own creation, so a driver change
        // does not reach connections that already exist.
        EXPECT_FALSE(m_connection->KeepNumStringLeadingZero());
    }

    TEST_F(DSIConnectionTest, NewConnectionSupportAnswers)
    {
        // The utilities work on the interface, so the same calls serve any connection class.
        IConnection* connection = m_connection.Get();
        EXPECT_TRUE(DSIPropertyUtilities::HasCatalogSupport(connection));
        EXPECT_TRUE(DSIPropertyUtilities::HasSchemaSupport(connection));
        // A new connection counts as read-only although its access mode default is 0, so the
        // access mode is not the sole source of this answer.
        EXPECT_TRUE(DSIPropertyUtilities::IsReadOnly(connection));
        EXPECT_FALSE(DSIPropertyUtilities::HasStoredProcedureSupport(connection));
        // This agrees with the default "0" of the transaction property in the table above.
        EXPECT_FALSE(DSIPropertyUtilities::HasTransactionSupport(connection));
    }

    TEST_F(DSIConnectionTest, PropertyUtilitiesSwitchTheirGroups)
    {
        IConnection* connection = m_connection.Get();
        // One call switches a whole group: the catalog name flag and the usage mask have to change
        // together, or callers would read contradictory answers.
        DSIPropertyUtilities::SetCatalogSupport(connection, false);
        EXPECT_FALSE(DSIPropertyUtilities::HasCatalogSupport(connection));
        EXPECT_EQ("N", Text(DSI_CONN_CATALOG_NAME));
        EXPECT_EQ("0", Text(DSI_CONN_CATALOG_USAGE));

        // Only the exact "N" means unsupported.
        DSIPropertyUtilities::SetCatalogSupport(connection, true);
        m_connection->SetProperty(DSI_CONN_CATALOG_NAME,
                                  AttributeData::MakeNewAttributeDataFromWString(drovo_wstring(u"n")));
        EXPECT_TRUE(DSIPropertyUtilities::HasCatalogSupport(connection));

        DSIPropertyUtilities::SetSchemaSupport(connection, false);
        EXPECT_FALSE(DSIPropertyUtilities::HasSchemaSupport(connection));
        // The default of 256 drops to 0 when schemas are switched off, so the limit cannot suggest
        // that a schema name is still accepted.
        EXPECT_EQ(0, m_connection->GetProperty(DSI_CONN_MAX_SCHEMA_NAME_LEN)->GetUInt16Value());

        DSIPropertyUtilities::SetStoredProcedureSupport(connection, true);
        EXPECT_TRUE(DSIPropertyUtilities::HasStoredProcedureSupport(connection));
        // Switching procedures on also fills in the term, which is empty by default.
        EXPECT_EQ("procedure", Text(DSI_CONN_PROCEDURE_TERM));

        DSIPropertyUtilities::SetReadOnly(connection, false);
        EXPECT_FALSE(DSIPropertyUtilities::IsReadOnly(connection));
        // The read-only state was just switched off, yet access mode 1 alone turns the answer back
        // to true. Either source is enough, so making a connection writable takes both.
        m_connection->SetProperty(DSI_CONN_ACCESS_MODE, AttributeData::MakeNewAttributeDataFromUInt32(1));
        EXPECT_TRUE(DSIPropertyUtilities::IsReadOnly(connection));

        DSIPropertyUtilities::SetTransactionSupport(connection, DSI_TC_ALL);
        EXPECT_TRUE(DSIPropertyUtilities::HasTransactionSupport(connection));
        // The level must be stored as a 16-bit value like the default, or readers that call the
        // typed getter would meet another type.
        EXPECT_EQ(Drovo::Support::ATTR_UINT16, m_connection->GetProperty(DSI_CONN_TXN_CAPABLE)->GetAttributeType());
    }

    TEST_F(DSIConnectionTest, TransactionLevelOutsideTheFiveIsFatal)
    {
        // The level is guarded by an assertion and not by an exception. The statement runs in a
        // child process, so the fixture's connection stays usable, and the text is matched against
        // what the child prints.
        EXPECT_DEATH(DSIPropertyUtilities::SetTransactionSupport(m_connection.Get(), 5), "DSI_TC_ALL == in_txnLevel");
    }

    TEST_F(DSIConnectionTest, MissingPropertyNamesTheProperty)
    {
        Drovo::Support::AutoPtr<TestConnection> bare(new TestConnection(m_environment.Get(), false));
        try
        {
            bare->GetProperty(DSI_CONN_AUTOCOMMIT);
            // Without this the test would pass when nothing is thrown.
            FAIL() << "no exception";
        }
        catch (const DSIException& e)
        {
            EXPECT_EQ(drovo_wstring(u"DSIConnPropNotFound"), e.GetMessageKeyOrText());
            // The count is asserted first because the next line indexes the list.
            ASSERT_EQ(1u, e.GetParameterTexts().size());
            // The message carries the symbolic name of the key and not its number.
            EXPECT_EQ(drovo_wstring(u"DSI_CONN_AUTOCOMMIT"), e.GetParameterTexts()[0]);
        }
    }

    TEST_F(DSIConnectionTest, RefusedCatalogKeepsTheOldOneExceptDuringReset)
    {
        // This value goes in before the script refuses anything, so there is an accepted catalog
        // to fall back on.
        m_connection->SetProperty(DSI_CONN_CURRENT_CATALOG,
                                  AttributeData::MakeNewAttributeDataFromWString(drovo_wstring(u"sales")));
        // The scripted connection now rejects this one name, and it stays rejected for the rest of
        // the test, including the reset.
        m_connection->Script().m_refusedCatalog = drovo_wstring(u"secret");
        try
        {
            m_connection->SetProperty(DSI_CONN_CURRENT_CATALOG,
                                      AttributeData::MakeNewAttributeDataFromWString(drovo_wstring(u"secret")));
            FAIL() << "no exception";
        }
        catch (const InvalidCatalogException& e)
        {
            // A refused catalog has its own diagnostic state, which differs from the general error
            // that most other failures here report.
            EXPECT_EQ(Drovo::Support::DIAG_INVALID_CATALOG_NAME, e.GetDiagState());
            EXPECT_EQ(drovo_wstring(u"InvalidCurrentCatalog"), e.GetMessageKeyOrText());
            ASSERT_EQ(1u, e.GetParameterTexts().size());
            EXPECT_EQ(drovo_wstring(u"secret"), e.GetParameterTexts()[0]);
        }
        // The failed call must leave the property as it was, so a caller can catch the exception
        // and go on with the previous catalog.
        EXPECT_EQ("sales", Text(DSI_CONN_CURRENT_CATALOG));

        // While resetting, the check is skipped.
        m_connection->Script().m_onReset = [](TestConnection& io_connection)
        {
            // The same name that was refused above is set from inside the reset hook.
            io_connection.SetProperty(DSI_CONN_CURRENT_CATALOG,
                                      AttributeData::MakeNewAttributeDataFromWString(drovo_wstring(u"secret")));
        };
        m_connection->Reset();
        // This also fixes the order within a reset: if the defaults were written after the hook,
        // the empty default would have replaced this name.
        EXPECT_EQ("secret", Text(DSI_CONN_CURRENT_CATALOG));
    }

    TEST_F(DSIConnectionTest, ResetRestoresDefaultsAndCallsDoReset)
    {
        // Both properties are moved away from their defaults, "1" and "TEXT", so the checks below
        // cannot pass by accident.
        m_connection->SetProperty(DSI_CONN_AUTOCOMMIT, AttributeData::MakeNewAttributeDataFromUInt32(0));
        m_connection->SetProperty(DSI_CONN_DBMS_NAME,
                                  AttributeData::MakeNewAttributeDataFromWString(drovo_wstring(u"Corvalyn")));
        m_connection->Reset();
        // The driver's own hook runs exactly once for one reset.
        EXPECT_EQ(1, m_connection->Script().m_resets);
        EXPECT_EQ("1", Text(DSI_CONN_AUTOCOMMIT));
        EXPECT_EQ("TEXT", Text(DSI_CONN_DBMS_NAME));
    }

    TEST_F(DSIConnectionTest, ResetThatThrowsCanBeRepeated)
    {
        // The hook throws from the middle of the reset, while the connection is marked as being
        // reset.
        m_connection->Script().m_onReset = [](TestConnection&)
        {
            DROVO_THROW(DSIException(drovo_wstring(u"GenErr1")));
        };
        EXPECT_THROW(m_connection->Reset(), DSIException);
        // The hook has to be removed, otherwise the second reset would throw as well.
        m_connection->Script().m_onReset = nullptr;
        // If the mark survived the exception, this call would hit the assertion that guards
        // against nested resets.
        m_connection->Reset();
        // Both attempts are counted, the failed one included.
        EXPECT_EQ(2, m_connection->Script().m_resets);
    }

    TEST_F(DSIConnectionTest, ResetFromWithinDoResetIsFatal)
    {
        // A driver that resets again from its own hook would recurse, because each inner reset
        // would run the hook once more.
        m_connection->Script().m_onReset = [](TestConnection& io_connection)
        {
            io_connection.Reset();
        };
        // The pattern is the text of the asserted condition, so renaming that member means
        // changing this string.
        EXPECT_DEATH(m_connection->Reset(), "!m_isBeingReset");
    }

    TEST_F(DSIConnectionTest, IsValueSupportedOnlyLimitsAccessModeAndAutocommit)
    {
        struct Row
        {
            std::int32_t m_key;
            std::uint32_t m_value;
            bool m_isSupported;
        };
        // Autocommit takes 0 and 1 and refuses 2, and access mode refuses 7. The login timeout
        // stands for the keys without a limit, so even 9999 passes.
        const Row rows[] = {{DSI_CONN_AUTOCOMMIT, 0, true},      {DSI_CONN_AUTOCOMMIT, 1, true},
                            {DSI_CONN_AUTOCOMMIT, 2, false},     {DSI_CONN_ACCESS_MODE, 1, true},
                            {DSI_CONN_ACCESS_MODE, 7, false},    {DSI_CONN_LOGIN_TIMEOUT, 2, true},
                            {DSI_CONN_LOGIN_TIMEOUT, 9999, true}};
        for (const Row& row : rows)
        {
            // The check gets a bare pointer and the test keeps ownership, so the value is freed
            // here on each pass.
            Drovo::Support::AutoPtr<AttributeData> value(AttributeData::MakeNewAttributeDataFromUInt32(row.m_value));
            // The streamed key and value identify the failing row, as this loop sets no trace.
            EXPECT_EQ(row.m_isSupported, m_connection->IsValueSupported(row.m_key, value.Get()))
                << row.m_key << " " << row.m_value;
        }
        Drovo::Support::AutoPtr<AttributeData> two(AttributeData::MakeNewAttributeDataFromUInt32(2));
        // For a refused value the result is null, meaning that no substitute is offered; callers
        // have to test for it.
        EXPECT_EQ(nullptr, m_connection->GetSupportedPropertyValue(DSI_CONN_AUTOCOMMIT, two.Get()));
    }

    TEST_F(DSIConnectionTest, CopyPropertiesReplacesTheTargetWithClones)
    {
        DSIConnPropertyMap copy;
        // This entry stands for leftovers in a map that the caller uses again.
        copy.emplace(9999, AttributeData::MakeNewAttributeDataFromUInt32(1));
        m_connection->CopyProperties(copy);
        // The target is emptied first, so old entries do not mix with the copied ones.
        EXPECT_EQ(0u, copy.count(9999));
        EXPECT_EQ(DSIConnProperties::GetAllPropertyKeys().size(), copy.size());
        // Different addresses with equal contents, as the next line checks: later changes to the
        // copy do not reach the connection.
        EXPECT_NE(m_connection->GetProperty(DSI_CONN_DBMS_NAME), copy.at(DSI_CONN_DBMS_NAME).Get());
        EXPECT_EQ(*m_connection->GetProperty(DSI_CONN_DBMS_NAME), *copy.at(DSI_CONN_DBMS_NAME));
    }

    TEST_F(DSIConnectionTest, LocaleComesFromTheLocaleSettingOnce)
    {
        // The key is in lower case here and in upper case below, so both calls name the same
        // setting.
        m_connection->SetConnectionSetting(drovo_wstring(u"locale"), Variant(std::string("de-DE")));
        // The first request fixes the answer for this connection.
        EXPECT_EQ("de-DE", m_connection->GetLocale());
        m_connection->SetConnectionSetting(drovo_wstring(u"LOCALE"), Variant(std::string("fr-FR")));
        // The later setting is stored too late: once the locale has been asked for, it does not
        // follow the settings any more.
        EXPECT_EQ("de-DE", m_connection->GetLocale());
    }

    TEST_F(DSIConnectionTest, LocaleFallsBackToTheDriverLocale)
    {
        // The fixture's connection already exists at this point, so just the one made below can
        // pick up the new driver locale.
        m_settings.Set("DriverLocale", "ja-JP");
        TestConnection connection(m_environment.Get());
        EXPECT_EQ("ja-JP", connection.GetLocale());
        // The earlier connection still answers with the locale from before the change.
        EXPECT_EQ("en-US", m_connection->GetLocale());
    }

    TEST_F(DSIConnectionTest, DataSourceNameIsTheDsnSetting)
    {
        // Without a DSN setting the name is empty and no error is raised.
        EXPECT_EQ(drovo_wstring(u""), m_connection->GetDataSourceName());
        m_connection->SetConnectionSetting(drovo_wstring(u"Dsn"), Variant(drovo_wstring(u"Warehouse")));
        // The name follows the setting even though it was asked for before. Unlike the locale, the
        // first answer is not kept.
        EXPECT_EQ(drovo_wstring(u"Warehouse"), m_connection->GetDataSourceName());
    }

    TEST_F(DSIConnectionTest, SettingKeyMapAndCredentialKeys)
    {
        const auto& keys = m_connection->GetSettingKeyMap();
        ASSERT_EQ(1u, keys.size());
        // The map goes from an index to a key name, and the base connection lists just this one
        // setting.
        EXPECT_EQ(drovo_wstring(u"LOCALE"), keys.at(0));
        // The case of the key does not matter for user name and password.
        for (const char16_t* key : {u"UID", u"uid", u"Pwd"})
        {
            EXPECT_TRUE(m_connection->IsCredentialAttribute(drovo_wstring(key)));
            EXPECT_TRUE(m_connection->IsSensitiveAttribute(drovo_wstring(key)));
        }
        // The whole name has to match; starting with UID is not enough.
        EXPECT_FALSE(m_connection->IsSensitiveAttribute(drovo_wstring(u"UIDX")));
        EXPECT_FALSE(m_connection->IsCredentialAttribute(drovo_wstring(u"DSN")));
    }

    DSIConnSettingRequestMap MakeSettings(std::initializer_list<std::pair<const char16_t*, const char16_t*>> in_pairs)
    {
        // Keys in this map ignore case and emplace keeps the first entry, so of two pairs such as
        // "UID" and "uid" the second would be dropped.
        DSIConnSettingRequestMap settings;
        for (const auto& pair : in_pairs)
        {
            // Values go in as wide strings, which is why the tests read them back with the
            // wide-string getter.
            settings.emplace(drovo_wstring(pair.first), Variant(drovo_wstring(pair.second)));
        }
        return settings;
    }

    TEST(DSIConnectionSettingsTest, GetSettingFromMapIgnoresCase)
    {
        const DSIConnSettingRequestMap settings = MakeSettings({{u"Host", u"db.example"}});
        const Variant* value = nullptr;
        // On success the pointer refers to the found value. The test does not own it, so the
        // settings map must stay alive while it is used.
        ASSERT_TRUE(DSIConnection::GetSettingFromMap(drovo_wstring(u"HOST"), settings, value));
        EXPECT_EQ(drovo_wstring(u"db.example"), value->GetWStringValue());
        // A missing key is reported through the return value and does not throw.
        EXPECT_FALSE(DSIConnection::GetSettingFromMap(drovo_wstring(u"Port"), settings, value));
        // This overload takes a fallback instead of an output pointer, so the absent port comes
        // back as 443.
        EXPECT_EQ(drovo_wstring(u"443"),
                  DSIConnection::GetSettingFromMap(drovo_wstring(u"Port"), settings, Variant(drovo_wstring(u"443")))
                      .GetWStringValue());
    }

    TEST(DSIConnectionSettingsTest, RequiredSettingMissingIsAnAuthorizationError)
    {
        const DSIConnSettingRequestMap settings = MakeSettings({{u"UID", u"ann"}});
        // The setting was stored as UID and is found as uid.
        EXPECT_EQ(drovo_wstring(u"ann"),
                  DSIConnection::GetRequiredSetting(drovo_wstring(u"uid"), settings).GetWStringValue());
        try
        {
            // A missing required setting throws, in contrast to the lookups in the test above.
            DSIConnection::GetRequiredSetting(drovo_wstring(u"PWD"), settings);
            FAIL() << "no exception";
        }
        catch (const DSIException& e)
        {
            // The state reports a failed authorization, so an application sees the missing setting
            // as a login problem and not as an internal error.
            EXPECT_EQ(Drovo::Support::DIAG_INVALID_AUTH_SPEC, e.GetDiagState());
            EXPECT_EQ(drovo_wstring(u"DSIReqSettingNotFound"), e.GetMessageKeyOrText());
            ASSERT_EQ(1u, e.GetParameterTexts().size());
            // The parameter names the key that was asked for, so the message can tell the user
            // which setting to add.
            EXPECT_EQ(drovo_wstring(u"PWD"), e.GetParameterTexts()[0]);
        }
    }

    struct VerifyCase
    {
        // This becomes part of the generated test name, so it has to be unique in the list and
        // free of spaces and punctuation.
        const char* m_name;
        bool m_isRequired;
        const char16_t* m_presentValue; // null: the key is absent
        // When set, an empty value counts as present; an absent key does not become present
        // through it.
        bool m_allowEmpty;
        bool m_expectedPresent;
    };

    class DSIConnectionVerifyTest : public ::testing::TestWithParam<VerifyCase>
    {
    };

    TEST_P(DSIConnectionVerifyTest, PresentOrResponseEntry)
    {
        const VerifyCase& testCase = GetParam();
        // The key is spelled in three ways: "Warehouse" in the settings, "WAREHOUSE" in the old
        // response and "warehouse" in the call. Finding one entry at the end proves that case is
        // ignored in both maps.
        DSIConnSettingRequestMap settings;
        if (nullptr != testCase.m_presentValue)
        {
            settings.emplace(drovo_wstring(u"Warehouse"), Variant(drovo_wstring(testCase.m_presentValue)));
        }
        // This map collects what is reported back to the caller: one entry per setting, marked as
        // processed or describing what is still needed.
        DSIConnSettingResponseMap responses;
        // An older entry under the key is replaced.
        responses.emplace(drovo_wstring(u"WAREHOUSE"),
                          Drovo::Support::ConnectionSetting(Drovo::Support::SETTING_PROCESSED));
        // The list describes the values on offer. An allowed empty value passes without being in
        // it.
        const std::vector<Variant> accepted = {Variant(drovo_wstring(u"main")), Variant(drovo_wstring(u"spare"))};
        // Both functions take the same arguments and differ in how they mark a setting that is not
        // present, which lets one body test the two.
        const bool present = testCase.m_isRequired
                                 ? DSIConnection::VerifyRequiredSetting(drovo_wstring(u"warehouse"), settings, accepted,
                                                                        responses, testCase.m_allowEmpty)
                                 : DSIConnection::VerifyOptionalSetting(drovo_wstring(u"warehouse"), settings, accepted,
                                                                        responses, testCase.m_allowEmpty);
        EXPECT_EQ(testCase.m_expectedPresent, present);
        // A second entry under another spelling would make the size 2. The next line also needs
        // the map not to be empty.
        ASSERT_EQ(1u, responses.size());
        const Drovo::Support::ConnectionSetting& entry = responses.begin()->second;
        if (present)
        {
            // A setting that is present asks nothing of the user, so its entry carries no further
            // details to compare.
            EXPECT_TRUE(entry.IsProcessed());
            return;
        }
        // From here on the setting was missing or empty, and the entry must no longer be the
        // processed one put in above.
        EXPECT_EQ(testCase.m_isRequired, entry.IsRequired());
        EXPECT_EQ(!testCase.m_isRequired, entry.IsOptional());
        // The entry passes on whether an empty value would do, as given in the call.
        EXPECT_EQ(testCase.m_allowEmpty, entry.IsEmptyValueAccepted());
        // The label uses the spelling from the call and not the one from the replaced entry, since
        // the old key and the new one differ in case.
        EXPECT_EQ(drovo_wstring(u"warehouse"), entry.GetLabel());
        // The accepted values are listed in the order in which they were given.
        ASSERT_EQ(2u, entry.GetValues().size());
        EXPECT_EQ(drovo_wstring(u"main"), entry.GetValues()[0].GetWStringValue());
        EXPECT_EQ(drovo_wstring(u"spare"), entry.GetValues()[1].GetWStringValue());
    }

    // An empty value is tried with and without permission. RequiredEmpty ends with an open entry,
    // while RequiredEmptyAllowed ends as processed. OptionalAbsentAllowEmpty shows that a missing
    // key stays missing even where an empty value would be fine.
    INSTANTIATE_TEST_SUITE_P(Settings, DSIConnectionVerifyTest,
                             ::testing::Values(VerifyCase{"RequiredPresent", true, u"main", false, true},
                                               VerifyCase{"RequiredAbsent", true, nullptr, false, false},
                                               VerifyCase{"RequiredEmpty", true, u"", false, false},
                                               VerifyCase{"RequiredEmptyAllowed", true, u"", true, true},
                                               VerifyCase{"OptionalPresent", false, u"main", false, true},
                                               VerifyCase{"OptionalAbsentAllowEmpty", false, nullptr, true, false},
                                               VerifyCase{"OptionalEmpty", false, u"", false, false}),
                             [](const ::testing::TestParamInfo<VerifyCase>& in_info)
                             { return std::string(in_info.param.m_name); });

    TEST(DSIConnectionSettingsTest, VerifyWithoutAcceptedValuesAddsABareEntry)
    {
        DSIConnSettingResponseMap responses;
        // The accepted values and the empty flag are left to their defaults, and the settings are
        // empty, so the key is absent.
        EXPECT_FALSE(
            DSIConnection::VerifyRequiredSetting(drovo_wstring(u"UID"), DSIConnSettingRequestMap(), responses));
        ASSERT_EQ(1u, responses.count(drovo_wstring(u"UID")));
        // With no values passed in, the entry still exists but offers no choice, as suits free
        // text such as a user name.
        EXPECT_TRUE(responses.at(drovo_wstring(u"UID")).GetValues().empty());
        EXPECT_TRUE(responses.at(drovo_wstring(u"UID")).IsRequired());
    }

    // A connection that implements the old prompt form, as older drivers do.
    class OldPromptConnection : public TestConnection
    {
    public:
        using TestConnection::PromptDialog;
        using TestConnection::TestConnection;

        // Overriding this form alone would hide the newer overload of the same name; the using
        // declaration above keeps both callable on this class.
        bool PromptDialog(DSIConnSettingResponseMap&, DSIConnSettingRequestMap& io_connectionSettings, void*,
                          bool) override
        {
            // The password is written even when the answer is false, so the test can see whether
            // the caller throws that edit away.
            io_connectionSettings.insert_or_assign(drovo_wstring(u"PWD"), Variant(drovo_wstring(u"typed")));
            return m_answer;
        }

        // The test flips this between the two calls to play a cancelled and a confirmed prompt.
        bool m_answer = true;
    };

    TEST_F(DSIConnectionTest, NewPromptFormWritesBackOnlyWhenTheOldOneAccepts)
    {
        OldPromptConnection connection(m_environment.Get());
        DSIConnSettingResponseMap responses;
        ConnectionSettingsRequest request(MakeSettings({{u"UID", u"ann"}}));
        connection.m_answer = false;
        // The request object selects the newer form, which hands a map of the settings to the
        // override above.
        EXPECT_FALSE(connection.PromptDialog(responses, request, nullptr, false));
        // The override did insert a password, so the older form must have worked on a copy that
        // was dropped on refusal.
        EXPECT_EQ(0u, request.GetConnectionSettings().count(drovo_wstring(u"PWD")));
        connection.m_answer = true;
        EXPECT_TRUE(connection.PromptDialog(responses, request, nullptr, false));
        // After acceptance the edited settings reach the request, and the lookup in lower case
        // finds them.
        EXPECT_EQ(drovo_wstring(u"typed"), request.GetConnectionSettings().at(drovo_wstring(u"pwd")).GetWStringValue());
        // Settings that the prompt did not touch survive the write-back.
        EXPECT_EQ(drovo_wstring(u"ann"), request.GetConnectionSettings().at(drovo_wstring(u"UID")).GetWStringValue());
    }

    // Each failing default, with the text or key it must carry.
    TEST_F(DSIConnectionTest, UnimplementedOperationsFailWithTheirTexts)
    {
        // The lambdas in the table capture these objects by reference, so they have to be declared
        // before it and live until the loop is done.
        DSIConnSettingResponseMap responses;
        ConnectionSettingsRequest request(MakeSettings({}));
        struct Row
        {
            // The name serves as the trace text, since the calls themselves cannot be printed.
            const char* m_name;
            std::function<void()> m_call;
            const char16_t* m_text;
        };
        // Some rows expect a message key and others a complete sentence. One getter returns both,
        // so a single column is enough.
        const Row rows[] = {
            {"BeginTransaction", [&] { m_connection->BeginTransaction(); }, u"FuncNotSupported"},
            {"Commit", [&] { m_connection->Commit(); }, u"FuncNotSupported"},
            {"Rollback", [&] { m_connection->Rollback(); }, u"FuncNotSupported"},
            {"Connect", [&] { m_connection->Connect(request); },
             u"Connect(const ConnectionSettingsRequest& in_connSettingsRequest) must be implemented"},
            {"UpdateConnectionSettings", [&] { m_connection->UpdateConnectionSettings(request, responses); },
             u"UpdateConnectionSettings(const ConnectionSettingsRequest& in_connectionSettingsHelper, "
             u"DSIConnSettingResponseMap& out_connectionSettings) must be implemented"},
            {"PromptDialog", [&] { m_connection->PromptDialog(responses, request, nullptr, true); },
             u"Drovo::DSI::IConnection::PromptDialog not implemented"},
            {"GetOdbcSectionSettings", [&] { request.GetOdbcSectionSettings(); }, u"FuncNotSupported"},
            {"GetCustomProperty", [&] { m_connection->GetCustomProperty(7); }, u"CustomPropNotFound"},
            {"GetCustomPropertyType", [&] { m_connection->GetCustomPropertyType(7); }, u"CustomPropNotFound"},
            {"SetCustomProperty",
             [&] { m_connection->SetCustomProperty(7, AttributeData::MakeNewAttributeDataFromUInt32(1)); },
             u"CustomPropNotFound"}};
        for (const Row& row : rows)
        {
            SCOPED_TRACE(row.m_name);
            try
            {
                row.m_call();
                // Unlike FAIL, this does not leave the function, so the remaining rows still run.
                ADD_FAILURE() << "no exception";
            }
            catch (const DSIException& e)
            {
                // Every row reports the general error state, including those with the
                // "FuncNotSupported" key. The free function in the next test uses that key with
                // another state.
                EXPECT_EQ(Drovo::Support::DIAG_GENERAL_ERROR, e.GetDiagState());
                EXPECT_EQ(drovo_wstring(row.m_text), e.GetMessageKeyOrText());
            }
        }
        // Asking whether a custom property exists is answered with false, where reading or setting
        // the same key throws.
        EXPECT_FALSE(m_connection->IsCustomProperty(7));
    }

    TEST(DSIExceptionUtilitiesTest, FunctionNotSupportedIsOptionalFeature)
    {
        try
        {
            DSIExceptionUtilities::DSIThrowFunctionNotSupportedException();
        }
        catch (const DSIException& e)
        {
            // The key is the same as for BeginTransaction and Commit above, but the state says
            // that an optional feature is missing.
            EXPECT_EQ(Drovo::Support::DIAG_OPTL_FEAT_NOT_IMPLD, e.GetDiagState());
            EXPECT_EQ(drovo_wstring(u"FuncNotSupported"), e.GetMessageKeyOrText());
        }
    }

    TEST_F(DSIConnectionTest, SmallDefaults)
    {
        drovo_wstring native;
        m_connection->ToNativeSql(drovo_wstring(u"SELECT {fn NOW()}"), native);
        // The base hands the statement back as it came, ODBC escape included, so a driver whose
        // server cannot read such escapes has to translate them itself.
        EXPECT_EQ(drovo_wstring(u"SELECT {fn NOW()}"), native);
        ConnectionSettingsRequest request(MakeSettings({}));
        EXPECT_TRUE(m_connection->CanPrompt(request));
        // Any name passes until the script names a refused catalog.
        EXPECT_TRUE(m_connection->IsCurrentCatalogValid(drovo_wstring(u"any")));

        // The address of a plain int is enough for a window, because the connection just stores
        // the pointer and gives it back.
        int window = 0;
        m_connection->SetPromptContext(1, &window);
        EXPECT_EQ(1, m_connection->GetPromptContextCanPrompt());
        EXPECT_EQ(&window, m_connection->GetPromptContextWindow());
        m_connection->SetOwner(&window);
        // The owner is kept apart from the prompt context, though the test uses the same address
        // for both.
        EXPECT_EQ(&window, m_connection->GetOwner());
    }

    TEST_F(DSIConnectionTest, ReachesEnvironmentDriverLogAndMessageSource)
    {
        LevelLogger log(Drovo::Support::LOG_OFF);
        m_driver->m_log = &log;
        // The log was put into the driver after the connection was made, so the connection asks
        // the driver on each call and holds no pointer of its own from creation.
        EXPECT_EQ(&log, m_connection->GetLog());
        EXPECT_EQ(m_environment.Get(), m_connection->GetParentEnvironment());
        // The addresses inside the two pointers are compared, which shows that driver and
        // connection share one message source.
        EXPECT_EQ(m_driver->GetMessageSource().Get(), m_connection->GetMessageSource().Get());

        CountingWarningListener listener;
        // A connection starts without a listener, so code that posts warnings has to expect null.
        EXPECT_EQ(nullptr, m_connection->GetWarningListener());
        m_connection->SetWarningListener(&listener);
        EXPECT_EQ(&listener, m_connection->GetWarningListener());
    }

    TEST_F(DSIConnectionTest, TypeServicesAreTheConnectionsOwn)
    {
        Drovo::Support::SqlConverterFactory* converters = m_connection->GetSqlConverterFactory();
        // The test stops here on null, because the lines below call through the pointer.
        ASSERT_NE(nullptr, converters);
        // The cast selects the base part of the connection, whose address can differ from that of
        // the whole object. The factory asks the connection for its conversion switches through
        // this interface.
        EXPECT_EQ(static_cast<Drovo::Support::IConversionFlagsSource*>(m_connection.Get()),
                  converters->GetConversionFlagsSource());
        // The conversion table inside the factory and the one that the connection hands out are a
        // single object, so the two cannot disagree.
        EXPECT_EQ(m_connection->GetTypeConversionInfo(), &converters->GetTypeConversionInfo());

        Drovo::Support::SqlTypeMetadataFactory* types = m_connection->GetTypeMetadataFactory();
        ASSERT_NE(nullptr, types);
        // The metadata factory points back to the same connection as the converter factory does.
        EXPECT_EQ(static_cast<Drovo::Support::IConversionFlagsSource*>(m_connection.Get()), types->GetOwner());
        EXPECT_EQ(m_connection->GetSqlDataTypeUtilities(), types->GetSqlDataTypeUtilities());

        Drovo::Support::SqlCTypeMetadataFactory* cTypes = m_connection->GetSqlCTypeMetadataFactory();
        EXPECT_EQ(m_connection->GetSqlCDataTypeUtilities(), cTypes->GetCDataTypeUtilities());
        // The pool has to draw on the connection's own factory, or pooled C data could be made
        // with another application encoding.
        EXPECT_EQ(cTypes, m_connection->GetSqlCDataPool()->GetFactory());
        EXPECT_NE(nullptr, m_connection->GetSqlDataFactory());
    }

    TEST_F(DSIConnectionTest, CTypeFactoryTakesTheApplicationEncodingPropertyOncePerReset)
    {
        // The property is set before the factory is requested for the first time in this test.
        m_connection->SetProperty(DSI_CONN_APP_CHAR_ENCODING,
                                  AttributeData::MakeNewAttributeDataFromInt16(Drovo::Support::ENC_UTF16_LE));
        // This first request takes over the encoding from the property.
        EXPECT_EQ(Drovo::Support::ENC_UTF16_LE, m_connection->GetSqlCTypeMetadataFactory()->GetEncoding());
        m_connection->SetProperty(DSI_CONN_APP_CHAR_ENCODING,
                                  AttributeData::MakeNewAttributeDataFromInt16(Drovo::Support::ENC_UTF32_LE));
        // The later change is not picked up, so the factory keeps one encoding between resets and
        // the property has to be set before first use.
        EXPECT_EQ(Drovo::Support::ENC_UTF16_LE, m_connection->GetSqlCTypeMetadataFactory()->GetEncoding());
        // The reset does two things here: it puts the property back to its default and lets the
        // next request read it again.
        m_connection->Reset();
        // The result is the application encoding, and neither of the two values set above.
        EXPECT_EQ(drovo_wstring::GetAppCharEncoding(), m_connection->GetSqlCTypeMetadataFactory()->GetEncoding());
    }

    TEST_F(DSIConnectionTest, ConversionSwitchesFollowConnectionProperties)
    {
        // Truncation is on by default, which is why it is handled apart from the four switches
        // below.
        EXPECT_TRUE(m_connection->TruncateNumStringZero());
        // These four are all switched to 1.
        const std::int32_t keys[] = {DSI_CONN_KEEP_NUMSTRING_LEADING_ZERO, DSI_CONN_PAD_LEADING_INTERVAL_FIELD,
                                     DSI_CONN_KEEP_TIMESTAMPSTRING_FRACTION_ZERO,
                                     DSI_CONN_KEEP_TIMESTRING_FRACTION_ZERO};
        for (std::int32_t key : keys)
        {
            m_connection->SetProperty(key, AttributeData::MakeNewAttributeDataFromUInt32(1));
        }
        // This one goes the other way, from 1 to 0. An accessor that read this property in place
        // of its own would then return false and be noticed.
        m_connection->SetProperty(DSI_CONN_TRUNCATE_NUMSTRING_ZERO, AttributeData::MakeNewAttributeDataFromUInt32(0));
        EXPECT_TRUE(m_connection->KeepNumStringLeadingZero());
        EXPECT_TRUE(m_connection->PadLeadingIntervalField());
        EXPECT_TRUE(m_connection->KeepTimestampStringFractionZero());
        EXPECT_TRUE(m_connection->KeepTimeStringFractionZero());
        // The answer has changed from the true at the start, so the switch is read from the
        // property at the time of the call.
        EXPECT_FALSE(m_connection->TruncateNumStringZero());
    }
}
