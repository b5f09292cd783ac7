/*
 * Carries a connection from its request settings to the driver's own connect, and supplies the
 * ODBC semantics that depend on it. Connect merges chosen values from a file data source into the
 * request map, may stop for the configuration test, reads the shared settings into members, runs
 * the driver's HandleConnect and then publishes the name lengths as connection properties. The
 * ignore-transactions flag read there later steers BeginTransaction, Commit and Rollback, and
 * DSODBCSemantics asks the connection for the same flag. The name lengths stay in members as text,
 * so DoReset can publish them again without the original settings.
 */
#include "DriverSupport/Core/DSCommonConnection.h"

#include "DSI/Core/HiddenSettingValues.h"
#include "DSI/Properties/DSIConnProperties.h"
#include "DriverSupport/Core/DSConnectionUtils.h"
#include "DriverSupport/Core/DSLogger.h"
#include "DriverSupport/Core/DSMessages.h"
#include "DriverSupport/GeneralUtils/DSModuleLocation.h"
#include "DriverSupport/GeneralUtils/DSStringUtils.h"
#include "DriverSupport/Proxy/Proxy.h"
#include "Support/AttributeData.h"
#include "Support/PlatformAbstraction/IniFileConfigurationReader.h"
#include "Support/TypedDataWrapper/NumberConverter.h"

#include <unicode/locid.h>

#include <cstring>

namespace Drovo::DriverSupport
{
    namespace
    {
        using Support::drovo_wstring;

        const char* const NS = "Drovo::DriverSupport";
        const char* const CLASS = "DSCommonConnection";
    }

    // ICU's getLanguage returns only the language part of the locale, so "tr_TR" gives "tr" and
    // matches whatever the region. The default locale belongs to the whole process, so the answer
    // is the same for every connection that asks at the same moment.
    bool IsTurkicLocale()
    {
        const char* language = icu::Locale::getDefault().getLanguage();
        return (0 == std::strcmp(language, "tr")) || (0 == std::strcmp(language, "az"));
    }

    DSCommonConnection::DSCommonConnection(DSI::IEnvironment* in_environment) : DSIConnection(in_environment)
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "DSCommonConnection", "unused");
        // Before this connection reads its settings, the settings lines of every layer learn which
        // proxy addresses to keep out.
        DSI::SetHiddenSettingValueJudge(&Proxy::IsHiddenSettingValue);
    }

    DSCommonConnection::~DSCommonConnection()
    {
        // A destructor is noexcept by default, so an exception that escaped from the logging would
        // end the process through std::terminate. It is swallowed here instead.
        try
        {
            ENTRANCE_LOG(GetLog(), NS, CLASS, "~DSCommonConnection", "unused");
        }
        catch (...)
        {
        }
    }

    void DSCommonConnection::BeginTransaction()
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "BeginTransaction", "unused");
        // The flag starts as false, so a call made before any connect goes to the base. Commit and
        // Rollback test the same flag; the three must agree, or a begin that was skipped here
        // would be followed by a commit that reaches the base.
        if (!m_ignoreTransactions)
        {
            DSIConnection::BeginTransaction();
        }
    }

    void DSCommonConnection::Commit()
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "Commit", "unused");
        if (!m_ignoreTransactions)
        {
            DSIConnection::Commit();
        }
    }

    void DSCommonConnection::Rollback()
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "Rollback", "unused");
        if (!m_ignoreTransactions)
        {
            DSIConnection::Rollback();
        }
    }

    void DSCommonConnection::Connect(const DSI::DSIConnSettingRequestMap& in_settings)
    {
        // The log settings are applied before the entrance line below, so that line and everything
        // the connect logs after it already follow them. GetDSLogger may return null, and then the
        // step is skipped.
        if (DSLogger* logger = GetDSLogger())
        {
            logger->UpdateLogSettings(in_settings);
        }
        ENTRANCE_LOG(GetLog(), NS, CLASS, "Connect", "unused");
        // The options are dereferenced without a test in every read below, so an override of
        // DSConnectionSettingProperties must not return null.
        const std::unique_ptr<DSSettingReadOptions> options = DSConnectionSettingProperties(in_settings);
        // This map has to live in Connect's own frame, because the reference bound on the next
        // line may point at it until HandleConnect has returned. It takes the request map's
        // comparator so that keys compare the same way in both.
        DSI::DSIConnSettingRequestMap fileSettings{in_settings.key_comp()};
        const DSI::DSIConnSettingRequestMap& settings =
            ReadSettingsValuesFromFileDSN(in_settings, *options, fileSettings);
        // The test runs after the file merge, so it reports the value the connect would really
        // have used. It also runs before any member is read or the driver connects, so its
        // exception leaves the lengths and the transaction flag as they were.
        TestConfigValue(settings, *options);
        ReadMaxCatalogNameLen(settings, *options);
        ReadMaxColumnNameLen(settings, *options);
        ReadMaxSchemaNameLen(settings, *options);
        ReadMaxTableNameLen(settings, *options);
        ReadIgnoreTransactions(settings, *options);
        HandleConnect(settings);
        // Published after HandleConnect, so a configured length replaces one that the driver set
        // for the same property while connecting. If HandleConnect throws, no length is published.
        SetIdentiferMaxNameLenProperies();
    }

    bool DSCommonConnection::IsSensitiveAttribute(const drovo_wstring& in_key)
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "IsSensitiveAttribute", "unused");
        // The shared name check comes first and the base is asked only when it says no, so the
        // base can add sensitive names but cannot clear one.
        return DSConnectionUtils::IsSensitiveSettingName(in_key) || DSIConnection::IsSensitiveAttribute(in_key);
    }

    void DSCommonConnection::UpdateConnectionSettings(const DSI::DSIConnSettingRequestMap& in_settings,
                                                      DSI::DSIConnSettingResponseMap& out_responses)
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "UpdateConnectionSettings", "unused");
        // These calls work on the request and response maps only and do not store the new lengths
        // or the transaction flag in the members; Connect does that. The driver's handler comes
        // last and so receives a response map that already holds whatever the shared checks put
        // there.
        VerifyMaxCatalogNameLen(in_settings, out_responses);
        VerifyMaxColumnNameLen(in_settings, out_responses);
        VerifyMaxSchemaNameLen(in_settings, out_responses);
        VerifyMaxTableNameLen(in_settings, out_responses);
        VerifyIgnoreTransactions(in_settings, out_responses);
        HandleUpdateConnectionSettings(in_settings, out_responses);
    }

    void DSCommonConnection::DoReset()
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "DoReset", "unused");
        HandleDoReset();
        // The driver's reset runs first and the configured lengths are set afterwards, so they
        // hold even if that reset changed the same properties.
        SetIdentiferMaxNameLenProperies();
    }

    std::unique_ptr<DSSettingReadOptions>
    DSCommonConnection::DSConnectionSettingProperties(const DSI::DSIConnSettingRequestMap&)
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "DSConnectionSettingProperties", "unused");
        return std::make_unique<DSSettingReadOptions>();
    }

    void DSCommonConnection::ReadIgnoreTransactions(const DSI::DSIConnSettingRequestMap& in_settings,
                                                    const DSSettingReadOptions& in_options)
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "ReadIgnoreTransactions", "unused");
        DSConnectionUtils::ReadBooleanSetting(drovo_wstring("IgnoreTransactions"), in_settings, &m_ignoreTransactions,
                                              false, GetLog(), in_options);
    }

    // Shared reader for the four length settings. The member keeps the text and not the number, so
    // that a null string can mean "not configured". An absent key or a rejected value leaves the
    // member as it was and does not fail the connect. The message is used as a format string and
    // must hold exactly two %s, first for the value and then for the error text.
    void DSCommonConnection::ReadNameLength(const DSI::DSIConnSettingRequestMap& in_settings,
                                            const DSSettingReadOptions& in_options, const char* in_key,
                                            const char* in_message, drovo_wstring& io_member)
    {
        drovo_wstring value;
        if (!DSConnectionUtils::ReadSetting(drovo_wstring(in_key), in_settings, &value, false, GetLog(), in_options))
        {
            return;
        }
        try
        {
            // The converted number is dropped; the call serves only as a check that the text fits
            // an unsigned 16-bit integer, at most 65535. It must stay ahead of the assignment, so
            // that text which makes it throw never reaches the member and
            // SetIdentiferMaxNameLenProperies can convert the member again with the same
            // arguments.
            Support::NumberConverter::ConvertWStringToUInt16(value, true);
            io_member = value;
        }
        catch (const Support::ErrorException& e)
        {
            ERROR_LOG(GetLog(), NS, CLASS, "ReadNameLength", in_message, value.GetAsUTF8().c_str(),
                      GetExceptionMessageText(e).GetAsUTF8().c_str());
        }
    }

    void DSCommonConnection::ReadMaxCatalogNameLen(const DSI::DSIConnSettingRequestMap& in_settings,
                                                   const DSSettingReadOptions& in_options)
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "ReadMaxCatalogNameLen", "unused");
        ReadNameLength(in_settings, in_options, "MaxCatalogNameLen",
                       "Invalid max catalog name length value %s. Error: %s", m_maxCatalogNameLen);
    }

    void DSCommonConnection::ReadMaxColumnNameLen(const DSI::DSIConnSettingRequestMap& in_settings,
                                                  const DSSettingReadOptions& in_options)
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "ReadMaxColumnNameLen", "unused");
        ReadNameLength(in_settings, in_options, "MaxColumnNameLen",
                       "Invalid max column name length value %s. Error: %s", m_maxColumnNameLen);
    }

    void DSCommonConnection::ReadMaxSchemaNameLen(const DSI::DSIConnSettingRequestMap& in_settings,
                                                  const DSSettingReadOptions& in_options)
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "ReadMaxSchemaNameLen", "unused");
        ReadNameLength(in_settings, in_options, "MaxSchemaNameLen",
                       "Invalid max schema name length value %s. Error: %s", m_maxSchemaNameLen);
    }

    void DSCommonConnection::ReadMaxTableNameLen(const DSI::DSIConnSettingRequestMap& in_settings,
                                                 const DSSettingReadOptions& in_options)
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "ReadMaxTableNameLen", "unused");
        ReadNameLength(in_settings, in_options, "MaxTableNameLen", "Invalid max table name length value %s. Error: %s",
                       m_maxTableNameLen);
    }

    // Each way out returns a reference to one of the two maps passed in, so both must outlive the
    // result. Missing names, a missing path or an unreadable file is logged and gives back the
    // request settings, so the connect carries on without the file.
    const DSI::DSIConnSettingRequestMap&
    DSCommonConnection::ReadSettingsValuesFromFileDSN(const DSI::DSIConnSettingRequestMap& in_settings,
                                                      const DSSettingReadOptions& in_options,
                                                      DSI::DSIConnSettingRequestMap& io_fileSettings)
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "ReadSettingsValuesFromFileDSN", "unused");
        Support::ILogger* log = GetLog();
        drovo_wstring names;
        if (!DSConnectionUtils::ReadSetting(drovo_wstring("ConfigsFromFileDSN"), in_settings, &names, false, log,
                                            in_options) ||
            TrimWhiteSpace(names.GetAsUTF8()).empty())
        {
            INFO_LOG(log, NS, CLASS, "ReadSettingsValuesFromFileDSN",
                     "Unable to read a valid value for ConfigsFromFileDSN");
            return in_settings;
        }
        drovo_wstring path;
        // FILEDSNPATH is consulted only when FILEDSN is not found at all. A FILEDSN that is found
        // but blank does not fall back to it and ends at the blank test below, which also covers
        // the case where neither key was found.
        if (!DSConnectionUtils::ReadSetting(drovo_wstring("FILEDSN"), in_settings, &path, false, log, in_options))
        {
            DSConnectionUtils::ReadSetting(drovo_wstring("FILEDSNPATH"), in_settings, &path, false, log, in_options);
        }
        if (TrimWhiteSpace(path.GetAsUTF8()).empty())
        {
            INFO_LOG(log, NS, CLASS, "ReadSettingsValuesFromFileDSN", "Unable to read a valid value for FILEDSN");
            return in_settings;
        }
        Support::ConnSettingMap section{Support::CaseInsensitiveKeyLess(0)};
        const drovo_wstring sectionName("ODBC");
        bool read = false;
        try
        {
            // Any non-null module lets a relative file name resolve against the driver's folder.
            static const char s_module = 0;
            Support::IniFileConfigurationReader reader(true, &s_module);
            read = reader.LoadConfiguration(section, path, &sectionName);
        }
        catch (const Support::ErrorException& in_error)
        {
            // The connect goes on without the file: standard error names the line to mend.
            Support::SayUnreadConfigurationOnce(in_error);
            read = false;
        }
        if (!read)
        {
            INFO_LOG(log, NS, CLASS, "ReadSettingsValuesFromFileDSN", "Unable to open the file DSN %s.",
                     path.GetAsUTF8().c_str());
            return in_settings;
        }
        INFO_LOG(log, NS, CLASS, "ReadSettingsValuesFromFileDSN",
                 "Successfully read the section %s from the file DSN %s.", "ODBC", path.GetAsUTF8().c_str());
        // Starts from a full copy of the request, so settings that are not listed in
        // ConfigsFromFileDSN keep their request values and only listed names can change.
        io_fileSettings = in_settings;
        bool anyFound = false;
        std::string list = names.GetAsUTF8();
        std::size_t start = 0;
        // The test is <= so that the last piece, which has no comma after it, ends the loop
        // cleanly. For "Host, Port", size 10, the first pass takes 0 to 4 and the second takes 5
        // to 10, trimmed to "Port"; start then becomes 11 and the loop stops. A trailing comma
        // gives one more pass with an empty name, which is looked up like the others.
        while (start <= list.size())
        {
            std::size_t end = list.find(',', start);
            if (std::string::npos == end)
            {
                end = list.size();
            }
            const drovo_wstring name = drovo_wstring::CreateFromUTF8(TrimWhiteSpace(list.substr(start, end - start)));
            // Moved on before the lookup, because the continue below would otherwise repeat the
            // same name for ever.
            start = end + 1;
            INFO_LOG(log, NS, CLASS, "ReadSettingsValuesFromFileDSN",
                     "Attempting to read the value of the configuration, %s, from the file DSN.",
                     name.GetAsUTF8().c_str());
            const auto found = section.find(name);
            if (section.end() == found)
            {
                INFO_LOG(log, NS, CLASS, "ReadSettingsValuesFromFileDSN",
                         "The configuration, %s, cannot be found in the file DSN.", name.GetAsUTF8().c_str());
                continue;
            }
            // Only the name is logged, never the value, since a listed name may be that of a
            // password.
            INFO_LOG(log, NS, CLASS, "ReadSettingsValuesFromFileDSN",
                     "The configuration, %s, can be found in the file DSN.", name.GetAsUTF8().c_str());
            // The file wins over the request: a key that is already present gets the file's value,
            // and a new key is added.
            io_fileSettings.insert_or_assign(name, found->second);
            anyFound = true;
        }
        // Both operands are lvalues of the same map type, so the conditional yields a reference to
        // one of the caller's maps and not to a temporary copy.
        return anyFound ? io_fileSettings : in_settings;
    }

    // Turns the stored texts into 16-bit connection properties. It is called after a connect and
    // after a reset, and can be repeated freely because it only reads the members.
    void DSCommonConnection::SetIdentiferMaxNameLenProperies()
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "SetIdentiferMaxNameLenProperies", "unused");
        const std::pair<const drovo_wstring*, std::int32_t> lengths[] = {
            {&m_maxCatalogNameLen, DSI::DSI_CONN_MAX_CATALOG_NAME_LEN},
            {&m_maxSchemaNameLen, DSI::DSI_CONN_MAX_SCHEMA_NAME_LEN},
            {&m_maxTableNameLen, DSI::DSI_CONN_MAX_TABLE_NAME_LEN},
            {&m_maxColumnNameLen, DSI::DSI_CONN_MAX_COLUMN_NAME_LEN},
        };
        for (const auto& [text, property] : lengths)
        {
            // A null text means that no value was accepted for this length, so the property keeps
            // whatever the base or the driver gave it.
            if (!text->IsNull())
            {
                SetProperty(property, Support::AttributeData::MakeNewAttributeDataFromUInt16(
                                          Support::NumberConverter::ConvertWStringToUInt16(*text, true)));
            }
        }
    }

    void DSCommonConnection::VerifyIgnoreTransactions(const DSI::DSIConnSettingRequestMap& in_settings,
                                                      DSI::DSIConnSettingResponseMap& io_responses)
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "VerifyIgnoreTransactions", "unused");
        // The key must stay the same as the one in ReadIgnoreTransactions, or the setting checked
        // here would not be the one that Connect reads. The same pairing holds for the four length
        // settings below.
        VerifyOptionalSetting(drovo_wstring("IgnoreTransactions"), in_settings, io_responses, true);
    }

    void DSCommonConnection::VerifyMaxCatalogNameLen(const DSI::DSIConnSettingRequestMap& in_settings,
                                                     DSI::DSIConnSettingResponseMap& io_responses)
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "VerifyMaxCatalogNameLen", "unused");
        VerifyOptionalSetting(drovo_wstring("MaxCatalogNameLen"), in_settings, io_responses, true);
    }

    void DSCommonConnection::VerifyMaxColumnNameLen(const DSI::DSIConnSettingRequestMap& in_settings,
                                                    DSI::DSIConnSettingResponseMap& io_responses)
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "VerifyMaxColumnNameLen", "unused");
        VerifyOptionalSetting(drovo_wstring("MaxColumnNameLen"), in_settings, io_responses, true);
    }

    void DSCommonConnection::VerifyMaxSchemaNameLen(const DSI::DSIConnSettingRequestMap& in_settings,
                                                    DSI::DSIConnSettingResponseMap& io_responses)
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "VerifyMaxSchemaNameLen", "unused");
        VerifyOptionalSetting(drovo_wstring("MaxSchemaNameLen"), in_settings, io_responses, true);
    }

    void DSCommonConnection::VerifyMaxTableNameLen(const DSI::DSIConnSettingRequestMap& in_settings,
                                                   DSI::DSIConnSettingResponseMap& io_responses)
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "VerifyMaxTableNameLen", "unused");
        VerifyOptionalSetting(drovo_wstring("MaxTableNameLen"), in_settings, io_responses, true);
    }

    // Returns only when the setting is absent or blank; every other path throws, so a connect that
    // names a setting to test never reaches HandleConnect. If it names MaxTableNameLen and that
    // setting resolves to 128, the error carries the name and 128.
    void DSCommonConnection::TestConfigValue(const DSI::DSIConnSettingRequestMap& in_settings,
                                             const DSSettingReadOptions& in_options)
    {
        drovo_wstring value;
        if (!DSConnectionUtils::ReadSetting(drovo_wstring("ConfigValToTest"), in_settings, &value, false, GetLog(),
                                            in_options))
        {
            return;
        }
        const std::string name = TrimWhiteSpace(value.GetAsUTF8());
        if (name.empty())
        {
            DEBUG_LOG(
                GetLog(), NS, CLASS, "TestConfigValue",
                "An empty string was passed in via the ConfigValToTest configuration. The test will not proceed. "
                "Please check if this is intended. The ConfigValToTest should only be used for testing purposes.");
            return;
        }
        const drovo_wstring key = drovo_wstring::CreateFromUTF8(name);
        ERROR_LOG(GetLog(), NS, CLASS, "TestConfigValue",
                  "The configuration, %s, was passed in via the ConfigValToTest configuration. The ConfigValToTest "
                  "should only be used for testing purposes.",
                  name.c_str());
        // This must come before the value is resolved, because the last error below carries the
        // value in its text. IsSensitiveAttribute is virtual and a driver may replace it, so the
        // shared name check is made again here and holds whatever the override answers.
        if (IsSensitiveAttribute(key) || DSConnectionUtils::IsSensitiveSettingName(key))
        {
            DROVO_THROW(Support::MakeError(DSMessage::SensitiveConfigUsedInTest, {key}));
        }
        drovo_wstring resolved;
        // The name was trimmed before this lookup, so blanks around it do not matter. A setting
        // that cannot be read gets its own error, which tells it apart from one that was found.
        if (!DSConnectionUtils::ReadSetting(key, in_settings, &resolved, false, GetLog(), in_options))
        {
            DROVO_THROW(Support::MakeError(DSMessage::TestConfigNotPassedIn, {key}));
        }
        DROVO_THROW(Support::MakeError(DSMessage::ConfigValTest, {key, resolved}));
    }

    // The connection argument is not used: the mode depends on the process locale alone, 1 for
    // Turkish or Azerbaijani and 0 for any other language.
    std::int32_t DSODBCSemantics::GetSettingsCompareMode(DSI::IConnection*)
    {
        return IsTurkicLocale() ? 1 : 0;
    }

    bool DSODBCSemantics::ShouldIgnoreTransactions(DSI::IConnection* in_connection)
    {
        // The cast gives null both for a null pointer and for a connection of another class, and
        // either one counts as not ignoring transactions.
        const auto* connection = dynamic_cast<const DSCommonConnection*>(in_connection);
        return (nullptr != connection) && connection->AreTransactionsIgnored();
    }

    Support::AutoPtr<DSI::ODBCSemantics> DSCommonDriver::CreateODBCSemantics()
    {
        // Each call makes a new object, whose ownership passes to the caller through the AutoPtr.
        // DSODBCSemantics adds no fields of its own, so its answers do not depend on which
        // instance is asked.
        return Support::AutoPtr<DSI::ODBCSemantics>(new DSODBCSemantics());
    }
}
