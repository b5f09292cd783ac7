// The driver's fixed answers to ODBC information requests, and the check of which settings a
// connect still needs.
#include "Driver/Core/KConnection.h"

#include "DSI/Properties/DSIConnProperties.h"
#include "DSI/Properties/DSIPropertyUtilities.h"
#include "Driver/Utils/DriverUtils.h"
#include "Driver/Utils/KDriverConstants.h"
#include "DriverSupport/Core/DSProductHelper.h"
#include "DriverSupport/GeneralUtils/DSModuleLocation.h"

#include <sql.h>
#include <sqlext.h>

#include <variant>

namespace Drovo::Kevra
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KConnection";

        // A wide string property without any text, distinct from an empty one.
        struct NullText
        {
        };

        // One fixed answer: a property key and its value. The alternative held by the variant
        // selects the attribute type that MakeValue creates, so the integer type written in a row
        // matters as much as the number: std::uint16_t{128} and std::uint32_t{128} publish
        // different attribute types.
        struct InfoRow
        {
            DSI::DSIConnPropertyKey m_key;
            // A text row only points at its characters, so it needs a literal or a constant that
            // lives as long as the table.
            std::variant<std::u16string_view, NullText, std::uint16_t, std::uint32_t, std::int32_t, std::int16_t>
                m_value;
        };

        using namespace DSI;
        // In the order they are set; a key named twice takes its last value.
        const InfoRow s_infoRows[] = {
            {DSI_CONN_SCHEMA_TERM, SCHEMA_TERM},
            {DSI_CONN_MAX_SCHEMA_NAME_LEN, std::uint16_t{1024}},
            {DSI_CONN_ACCESSIBLE_PROCEDURES, TEXT_NO},
            {DSI_CONN_ACCESSIBLE_TABLES, TEXT_YES},
            {DSI_CONN_ALTER_DOMAIN, std::uint32_t{0}},
            {DSI_CONN_ALTER_TABLE, std::uint32_t{0}},
            {DSI_CONN_CATALOG_NAME, TEXT_YES},
            {DSI_CONN_CATALOG_NAME_SEPARATOR, CATALOG_NAME_SEPARATOR},
            {DSI_CONN_CATALOG_TERM, CATALOG_TERM},
            {DSI_CONN_CATALOG_USAGE, std::uint32_t{1}},
            {DSI_CONN_COLUMN_ALIAS, TEXT_YES},
            {DSI_CONN_CONCAT_NULL_BEHAVIOR, std::uint16_t{0}},
            {DSI_CONN_ANSI_APP, std::int32_t{0}},
            {DSI_CONN_AUTO_IPD, std::uint32_t{1}},
            {DSI_CONN_AUTOCOMMIT, std::uint32_t{1}},
            {DSI_CONN_CONNECTION_DEAD, std::uint32_t{0}},
            {DSI_CONN_CURRENT_CATALOG, std::u16string_view(u"")},
            {DSI_CONN_PACKET_SIZE, std::uint32_t{1024}},
            {DSI_CONN_CONVERT_FUNCTIONS, std::uint32_t{3}},
            {DSI_CONN_CORRELATION_NAME, std::uint16_t{2}},
            {DSI_CONN_DBMS_NAME, DBMS_NAME},
            {DSI_CONN_DBMS_VER, DBMS_VERSION},
            {DSI_CONN_DATETIME_LITERALS, std::uint32_t{4}},
            {DSI_CONN_EXPRESSIONS_IN_ORDERBY, TEXT_YES},
            {DSI_CONN_IDENTIFIER_CASE, std::uint16_t{3}},
            {DSI_CONN_IDENTIFIER_QUOTE_CHAR, IDENTIFIER_QUOTE},
            {DSI_CONN_INSERT_STATEMENT, std::uint32_t{0}},
            {DSI_CONN_INTEGRITY, TEXT_NO},
            {DSI_CONN_KEYWORDS, NullText{}},
            {DSI_CONN_LIKE_ESCAPE_CLAUSE, TEXT_NO},
            {DSI_CONN_MAX_CATALOG_NAME_LEN, std::uint16_t{128}},
            {DSI_CONN_MAX_COLUMN_NAME_LEN, std::uint16_t{128}},
            {DSI_CONN_MAX_COLUMNS_IN_TABLE, std::uint16_t{10000}},
            {DSI_CONN_MAX_IDENTIFIER_LEN, std::uint16_t{255}},
            {DSI_CONN_MAX_ROW_SIZE_INCLUDES_LONG, TEXT_NO},
            {DSI_CONN_MAX_TABLE_NAME_LEN, std::uint16_t{1024}},
            {DSI_CONN_MAX_TABLES_IN_SELECT, std::uint16_t{1000}},
            {DSI_CONN_MULT_RESULT_SETS, TEXT_NO},
            {DSI_CONN_NON_NULLABLE_COLUMNS, std::uint16_t{0}},
            {DSI_CONN_NULL_COLLATION, std::uint16_t{1}},
            {DSI_CONN_OUTER_JOINS, TEXT_YES},
            {DSI_CONN_PROCEDURES, TEXT_YES},
            {DSI_CONN_ORDER_BY_COLUMNS_IN_SELECT, TEXT_NO},
            // One row count per parameter set, and one result per set of an array SELECT: each set
            // runs as a job of its own.
            {DSI_CONN_PARAM_ARRAY_ROW_COUNTS, std::uint32_t{SQL_PARC_BATCH}},
            {DSI_CONN_QUOTED_IDENTIFIER_CASE, std::uint16_t{3}},
            {DSI_CONN_STOP_ON_ERROR, std::uint32_t{2}},
            {DSI_CONN_REFRESH_MODEL, std::int16_t{0}},
            {DSI_CONN_SERVER_NAME, std::u16string_view(u"Ombrix")},
            {DSI_CONN_SPECIAL_CHARACTERS, NullText{}},
            {DSI_CONN_SQL_CONFORMANCE, std::uint32_t{1}},
            {DSI_CONN_SYSTEM_FUNCTIONS, std::uint32_t{4}},
            {DSI_CONN_TABLE_TERM, std::u16string_view(u"table")},
            {DSI_CONN_UNION, std::uint32_t{0}},
            {DSI_CONN_PARAM_ARRAY_SELECTS, std::uint32_t{SQL_PAS_BATCH}},
            {DSI_CONN_ROW_UPDATES, TEXT_NO},
            {DSI_CONN_SQL92_DATETIME_FUNCTIONS, std::uint32_t{7}},
            {DSI_CONN_SQL92_GRANT, std::uint32_t{0}},
            {DSI_CONN_SQL92_REVOKE, std::uint32_t{0}},
            {DSI_CONN_SQL92_STRING_FUNCTIONS, std::uint32_t{0xCF}},
            {DSI_CONN_SQL92_VALUE_EXPRESSIONS, std::uint32_t{2}},
            {DSI_CONN_SUPPORTED_SQL_BIGINT_CONVERSIONS, std::uint32_t{0x5180}},
            {DSI_CONN_SUPPORTED_SQL_BIT_CONVERSIONS, std::uint32_t{0x5100}},
            {DSI_CONN_SUPPORTED_SQL_DOUBLE_CONVERSIONS, std::uint32_t{0x4180}},
            {DSI_CONN_SUPPORTED_SQL_TIMESTAMP_CONVERSIONS, std::uint32_t{0x8100}},
            {DSI_CONN_SUPPORTED_SQL_VARBINARY_CONVERSIONS, std::uint32_t{0x900}},
            {DSI_CONN_SUPPORTED_SQL_DATE_CONVERSIONS, std::uint32_t{0x28100}},
            {DSI_CONN_SUPPORTED_SQL_TIME_CONVERSIONS, std::uint32_t{0x10100}},
            {DSI_CONN_SUPPORTED_SQL_BINARY_CONVERSIONS, std::uint32_t{0}},
            {DSI_CONN_SUPPORTED_SQL_CHAR_CONVERSIONS, std::uint32_t{0}},
            {DSI_CONN_SUPPORTED_SQL_GUID_CONVERSIONS, std::uint32_t{0}},
            {DSI_CONN_SUPPORTED_SQL_DECIMAL_CONVERSIONS, std::uint32_t{0}},
            {DSI_CONN_SUPPORTED_SQL_FLOAT_CONVERSIONS, std::uint32_t{0}},
            {DSI_CONN_SUPPORTED_SQL_INTEGER_CONVERSIONS, std::uint32_t{0}},
            {DSI_CONN_SUPPORTED_SQL_INTERVAL_YEAR_MONTH_CONVERSIONS, std::uint32_t{0}},
            {DSI_CONN_SUPPORTED_SQL_INTERVAL_DAY_TIME_CONVERSIONS, std::uint32_t{0}},
            {DSI_CONN_SUPPORTED_SQL_LONGVARBINARY_CONVERSIONS, std::uint32_t{0}},
            {DSI_CONN_SUPPORTED_SQL_LONGVARCHAR_CONVERSIONS, std::uint32_t{0}},
            {DSI_CONN_SUPPORTED_SQL_NUMERIC_CONVERSIONS, std::uint32_t{0}},
            {DSI_CONN_SUPPORTED_SQL_REAL_CONVERSIONS, std::uint32_t{0}},
            {DSI_CONN_SUPPORTED_SQL_SMALLINT_CONVERSIONS, std::uint32_t{0}},
            {DSI_CONN_SUPPORTED_SQL_TINYINT_CONVERSIONS, std::uint32_t{0}},
            {DSI_CONN_SUPPORTED_SQL_WCHAR_CONVERSIONS, std::uint32_t{0}},
            {DSI_CONN_SUPPORTED_SQL_WLONGVARCHAR_CONVERSIONS, std::uint32_t{0}},
            {DSI_CONN_SUPPORTED_SQL_WVARCHAR_CONVERSIONS, std::uint32_t{0}},
            {DSI_CONN_TRANSACTION_ISOLATION, std::uint32_t{8}},
        };

        // What a connection answers about transactions. Each set agrees with its SQL_TXN_CAPABLE:
        // applications read the isolation levels and the cursor behaviour only to plan the
        // transactions that answer promises.
        struct TransactionAnswers
        {
            // Published through SetTransactionSupport, unlike the other members, which are set as
            // plain properties.
            std::uint16_t m_capable;
            std::uint32_t m_isolation; // SQL_DEFAULT_TXN_ISOLATION and SQL_TXN_ISOLATION_OPTION
            std::u16string_view m_multipleActive;
            std::uint16_t m_cursorBehaviour; // after a commit and after a rollback
        };

        // Without a session nothing carries a transaction: no isolation level applies (ODBC's 0),
        // none can be active, and a commit or rollback, which does nothing, leaves cursors open.
        constexpr TransactionAnswers s_withoutTransactions{DSI_TC_NONE, 0, TEXT_NO, SQL_CB_PRESERVE};
        // A session runs DML transactions, serializable; ending one closes the cursors.
        constexpr TransactionAnswers s_sessionTransactions{DSI_TC_DML, SQL_TXN_SERIALIZABLE, TEXT_YES, SQL_CB_CLOSE};

        // Turns a row's value into the attribute object that SetProperty takes. The branch is
        // chosen at compile time from the held type, so a number is never converted to another
        // width on the way.
        Support::AutoPtr<Support::AttributeData> MakeValue(const InfoRow& in_row)
        {
            return std::visit(
                [](const auto& in_value) -> Support::AutoPtr<Support::AttributeData>
                {
                    using T = std::decay_t<decltype(in_value)>;
                    if constexpr (std::is_same_v<T, std::u16string_view>)
                    {
                        // The view is first copied into a std::u16string, which gives
                        // drovo_wstring a complete string of its own to read from.
                        return Support::AttributeData::MakeNewAttributeDataFromWString(
                            Support::drovo_wstring(std::u16string(in_value)));
                    }
                    else if constexpr (std::is_same_v<T, NullText>)
                    {
                        // A default-constructed drovo_wstring stands for the missing text. A text
                        // row without characters takes the branch above instead and gives an empty
                        // string, which keeps the two answers apart.
                        return Support::AttributeData::MakeNewAttributeDataFromWString(Support::drovo_wstring());
                    }
                    else if constexpr (std::is_same_v<T, std::uint16_t>)
                    {
                        return Support::AttributeData::MakeNewAttributeDataFromUInt16(in_value);
                    }
                    else if constexpr (std::is_same_v<T, std::uint32_t>)
                    {
                        return Support::AttributeData::MakeNewAttributeDataFromUInt32(in_value);
                    }
                    else if constexpr (std::is_same_v<T, std::int32_t>)
                    {
                        return Support::AttributeData::MakeNewAttributeDataFromInt32(in_value);
                    }
                    else
                    {
                        // This last branch takes whatever the tests above leave over, at present
                        // only std::int16_t. A new alternative in the variant needs its own branch
                        // before it, or it would be passed on as a 16-bit value.
                        return Support::AttributeData::MakeNewAttributeDataFromInt16(in_value);
                    }
                },
                in_row.m_value);
        }

        using Settings = DSI::DSIConnSettingRequestMap;
        using Responses = DSI::DSIConnSettingResponseMap;

        // Checks a setting that the connect needs. The callers take true to mean that it is there
        // and go on to the settings that depend on it. With in_allowEmpty false, a setting that is
        // present but empty does not count.
        bool Required(const char16_t* in_key, const Settings& in_settings, Responses& io_responses,
                      bool in_allowEmpty = true)
        {
            return DSI::DSIConnection::VerifyRequiredSetting(Support::drovo_wstring(in_key), in_settings, io_responses,
                                                             in_allowEmpty);
        }

        // Checks a setting that the connect can do without. The result says whether it was given,
        // which decides in several places what else is asked for; where a caller drops the result,
        // the call is made for what it records in io_responses.
        bool Optional(const char16_t* in_key, const Settings& in_settings, Responses& io_responses,
                      bool in_allowEmpty = true)
        {
            return DSI::DSIConnection::VerifyOptionalSetting(Support::drovo_wstring(in_key), in_settings, io_responses,
                                                             in_allowEmpty);
        }

        // Whether the sealed "_Enc" twin of a secret is there. Only the data-source setup writes a
        // twin, so it is never asked for: a user writes the plain setting.
        bool HasSealedTwin(const char16_t* in_key, const Settings& in_settings, bool in_allowEmpty = true)
        {
            // The twin's name is the plain name with the suffix added, so ProxyPwd leads to
            // ProxyPwd_Enc. These names must stay in step with the encoded rows of the connection
            // property table.
            const auto twin = in_settings.find(Support::drovo_wstring(in_key) + Support::drovo_wstring(u"_Enc"));
            // The end test has to come first, because the value can be read only from an entry
            // that was found. By default a twin that is present but empty is enough; with
            // in_allowEmpty false it must also hold text.
            return (in_settings.end() != twin) && (in_allowEmpty || !twin->second.GetStringValue().empty());
        }

        // A secret the connect cannot do without: given in clear or sealed, else the plain setting
        // is the one listed as missing.
        bool RequiredSecret(const char16_t* in_key, const Settings& in_settings, Responses& io_responses)
        {
            // The plain setting is checked first, so it is recorded in io_responses whether or not
            // a twin exists. With only RefreshToken_Enc in the request, Optional gives false, the
            // twin is found, the result is true and Required is never reached.
            if (Optional(in_key, in_settings, io_responses) || HasSealedTwin(in_key, in_settings))
            {
                return true;
            }
            return Required(in_key, in_settings, io_responses);
        }
    }

    // Gives the connection its initial answers in three steps: the fixed table, the transaction
    // answers and, where the product asks for it, the driver name. SetProperty replaces an earlier
    // value, so a key set in more than one step keeps the last one.
    void KConnection::SetConnectionPropertyValues()
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "SetConnectionPropertyValues", "+++++ enter +++++");
        DSI::DSIPropertyUtilities::SetReadOnly(this, false);
        for (const InfoRow& row : s_infoRows)
        {
            SetProperty(row.m_key, MakeValue(row));
        }
        // The connection starts with the answers for no transactions; a later call with true
        // replaces them.
        PublishTransactionAnswers(false);
        if (DriverSupport::DSProductHelper::IsUseFileNameForSqlDriverName())
        {
            const Support::drovo_wstring& fileName = DriverSupport::GetDriverModuleFileName();
            // Without a module file name, DSI_CONN_DRIVER_NAME keeps the value it had before this
            // method.
            if (!fileName.IsNull())
            {
                SetProperty(DSI::DSI_CONN_DRIVER_NAME, Support::AttributeData::MakeNewAttributeDataFromWString(
                                                           Support::drovo_wstring(fileName.GetAsUTF8())));
            }
        }
    }

    // Publishes one complete set of transaction answers, and can be called again to switch sets.
    // With true the connection reports DSI_TC_DML, SQL_TXN_SERIALIZABLE for both isolation
    // properties, TEXT_YES and SQL_CB_CLOSE; with false it reports DSI_TC_NONE, 0, TEXT_NO and
    // SQL_CB_PRESERVE. Both sets write the same six properties, so nothing of the earlier set
    // remains after a switch. A new transaction answer belongs in the struct and in both
    // constants.
    void KConnection::PublishTransactionAnswers(bool in_offered)
    {
        const TransactionAnswers& answers = in_offered ? s_sessionTransactions : s_withoutTransactions;
        DSI::DSIPropertyUtilities::SetTransactionSupport(this, answers.m_capable);
        // The default level and the set of supported levels share one number. That holds only
        // while a set names at most one level, since the option property is a bit mask and the
        // default must be a single level.
        SetProperty(DSI::DSI_CONN_DEFAULT_TXN_ISOLATION,
                    Support::AttributeData::MakeNewAttributeDataFromUInt32(answers.m_isolation));
        SetProperty(DSI::DSI_CONN_TXN_ISOLATION_OPTION,
                    Support::AttributeData::MakeNewAttributeDataFromUInt32(answers.m_isolation));
        SetProperty(DSI::DSI_CONN_MULTIPLE_ACTIVE_TXN,
                    Support::AttributeData::MakeNewAttributeDataFromWString(
                        Support::drovo_wstring(std::u16string(answers.m_multipleActive))));
        // One value serves commit and rollback; a driver that treated them differently would need
        // a second member in TransactionAnswers.
        for (const DSI::DSIConnPropertyKey key :
             {DSI::DSI_CONN_CURSOR_COMMIT_BEHAVIOR, DSI::DSI_CONN_CURSOR_ROLLBACK_BEHAVIOR})
        {
            SetProperty(key, Support::AttributeData::MakeNewAttributeDataFromUInt16(answers.m_cursorBehaviour));
        }
    }

    // Finds out which settings the request still lacks and records the outcome in io_responses;
    // nothing is returned, and the request itself stays unchanged. The checks are split into
    // groups, and an early return in one group skips only the rest of that group, so the groups
    // after it still run.
    void KConnection::VerifyConnSettings(const DSI::DSIConnSettingRequestMap& in_settings,
                                         DSI::DSIConnSettingResponseMap& io_responses)
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "VerifyConnSettings", "+++++ enter +++++");
        VerifyOdbcSettings(in_settings, io_responses);
        VerifyAuthSettings(in_settings, io_responses);
        VerifyAdvancedSettings(in_settings, io_responses);
        // These do not depend on any other setting, so they are checked whatever the groups above
        // found.
        for (const char16_t* key :
             {u"HTAPI_ActivationThreshold", u"UnsupportedHTAPIFallback", u"Timeout", u"IgnoreTransactions"})
        {
            Optional(key, in_settings, io_responses);
        }
    }

    // Checks the general settings and then the proxy, where each answer decides whether the next
    // question arises. No host means no proxy checks at all. A host makes the port required, and a
    // user name on top of that makes the password required. With ProxyHost and ProxyPort but no
    // ProxyUid, nothing is missing.
    void KConnection::VerifyOdbcSettings(const DSI::DSIConnSettingRequestMap& in_settings,
                                         DSI::DSIConnSettingResponseMap& io_responses)
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "VerifyOdbcSettings", "+++++ enter +++++");
        Required(u"Catalog", in_settings, io_responses);
        for (const char16_t* key : {u"Driver", u"IgnoreTransactions", u"DefaultStringColumnLength", u"UseWVarChar"})
        {
            Optional(key, in_settings, io_responses);
        }
        if (!Optional(u"ProxyHost", in_settings, io_responses))
        {
            return;
        }
        Required(u"ProxyPort", in_settings, io_responses);
        if (!Optional(u"ProxyUid", in_settings, io_responses))
        {
            return;
        }
        // The password may be given in clear or as ProxyPwd_Enc; if neither is there, ProxyPwd is
        // the name reported as missing.
        RequiredSecret(u"ProxyPwd", in_settings, io_responses);
    }

    // Checks the credentials for the chosen mechanism. The alternatives accepted here have to
    // match what BuildAuthenticator and BuildExternalAuthenticator read, or a connect could pass
    // this check and then find no credentials.
    void KConnection::VerifyAuthSettings(const DSI::DSIConnSettingRequestMap& in_settings,
                                         DSI::DSIConnSettingResponseMap& io_responses)
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "VerifyAuthSettings", "+++++ enter +++++");
        // Which credentials are needed depends on the mechanism, so without one only the mechanism
        // itself is reported. The return also protects the lookup below, which uses the found
        // entry without an end test.
        if (!Required(u"OAuthMechanism", in_settings, io_responses))
        {
            return;
        }
        // A text that is no number, or a number that is no mechanism, counts as mechanism 0.
        std::int32_t number =
            ParseAuthType(in_settings.find(Support::drovo_wstring(u"OAuthMechanism"))->second.GetWStringValue());
        // The range test comes before the cast, so the switch sees only numbers between the first
        // and the last mechanism. A value of -1, for instance, is checked as a service account.
        if ((number < SERVICE_ACCOUNT_JWT) || (number > EXTERNAL_ACCOUNT))
        {
            number = SERVICE_ACCOUNT_JWT;
        }
        switch (static_cast<AuthTypeEnum>(number))
        {
            case SERVICE_ACCOUNT_JWT:
                Optional(u"Email", in_settings, io_responses);
                // The key content is looked for first, in clear or as a sealed twin that is not
                // empty. Only when both are absent does a path become required, and that path may
                // be sealed too. BuildAuthenticator reads content and path in the same order.
                if (!Optional(u"KeyFile", in_settings, io_responses) && !HasSealedTwin(u"KeyFile", in_settings, false))
                {
                    RequiredSecret(u"KeyFilePath", in_settings, io_responses);
                }
                Optional(u"P12CustomPwd", in_settings, io_responses);
                break;
            case USER_ACCOUNT:
            case USER_ACCOUNT_INTERACTIVE:
                // Neither is required here, because CreatePropertyMap gives both properties a
                // default from the product settings.
                Optional(u"ClientId", in_settings, io_responses);
                Optional(u"ClientSecret", in_settings, io_responses);
                // The interactive mechanism can sign in through the browser instead.
                if (USER_ACCOUNT_INTERACTIVE == number)
                {
                    Optional(u"RefreshToken", in_settings, io_responses);
                }
                else
                {
                    // This mechanism has no other way to sign in, so the token must be there, in
                    // clear or sealed.
                    RequiredSecret(u"RefreshToken", in_settings, io_responses);
                }
                break;
            case EXTERNAL_ACCOUNT:
                // Here an empty value counts as missing.
                if (Optional(u"KeyFile", in_settings, io_responses, false) ||
                    Optional(u"KeyFilePath", in_settings, io_responses, false) ||
                    HasSealedTwin(u"KeyFilePath", in_settings, false))
                {
                    // A configuration describes the whole account, so the BYOID_ options are not
                    // asked for, just as BuildExternalAuthenticator does not read them. The tests
                    // stop at the first hit: with KeyFile given, KeyFilePath is not checked.
                    return;
                }
                Required(u"BYOID_AudienceUri", in_settings, io_responses, false);
                Required(u"BYOID_PoolUserProject", in_settings, io_responses, false);
                Optional(u"BYOID_SubjectTokenType", in_settings, io_responses, false);
                Optional(u"BYOID_TokenUri", in_settings, io_responses, false);
                // A credential source or a sealed token makes the plain token optional. With
                // neither, BYOID_SubjectToken is the only remaining source among the settings and
                // becomes required.
                if (Optional(u"BYOID_CredentialSource", in_settings, io_responses, false) ||
                    HasSealedTwin(u"BYOID_SubjectToken", in_settings, false))
                {
                    Optional(u"BYOID_SubjectToken", in_settings, io_responses, false);
                }
                else
                {
                    Required(u"BYOID_SubjectToken", in_settings, io_responses, false);
                }
                break;
            // Asks for no settings beyond the mechanism itself; the case keeps the switch complete
            // for the numbers that the range test lets through.
            case AUTH_TYPE_3:
                break;
        }
    }

    // Checks settings that are all optional. The work lies in the settings for large results: the
    // dialect and AllowLargeResults decide whether they are asked for at all, and the destination
    // decides whether an expiration time is.
    void KConnection::VerifyAdvancedSettings(const DSI::DSIConnSettingRequestMap& in_settings,
                                             DSI::DSIConnSettingResponseMap& io_responses)
    {
        for (const char16_t* key :
             {u"AdditionalProjects", u"DefaultDataset", u"EnableSession", u"FilterTablesOnDefaultDataset",
              u"KMSKeyName", u"PrivateServiceConnectUris", u"QueryProperties", u"RowsFetchedPerBlock", u"UseQueryCache",
              u"SessionLocation", u"SQLDialect"})
        {
            Optional(key, in_settings, io_responses);
        }
        const auto dialect = in_settings.find(Support::drovo_wstring(u"SQLDialect"));
        // Looks only at the request, not at the property defaults: an absent SQLDialect, or one of
        // 0, skips this block, and the settings for large results are then asked for without
        // regard to AllowLargeResults.
        if ((in_settings.end() != dialect) && (dialect->second.GetInt16Value() > 0))
        {
            const auto allowLarge = in_settings.find(Support::drovo_wstring(u"AllowLargeResults"));
            // Optional has to be evaluated first: only after it returns true is the iterator known
            // to point at an entry. With SQLDialect 1 and AllowLargeResults false the method ends
            // here, whereas with SQLDialect 1 and no AllowLargeResults it goes on.
            if (Optional(u"AllowLargeResults", in_settings, io_responses) && !allowLarge->second.GetBoolValue())
            {
                return;
            }
        }
        // An expiration time is asked for only once a destination setting is there. It is the
        // presence of UseDefaultLargeResultsDataset that counts, not its value, and it is not
        // checked when LargeResultsDatasetId was already given.
        if (Optional(u"LargeResultsDatasetId", in_settings, io_responses) ||
            Optional(u"UseDefaultLargeResultsDataset", in_settings, io_responses))
        {
            Optional(u"LargeResultsTempTableExpirationTime", in_settings, io_responses);
        }
        // Does not depend on a destination, but is skipped by the early return above.
        Optional(u"AllowHtapiForLargeResults", in_settings, io_responses);
    }
}
