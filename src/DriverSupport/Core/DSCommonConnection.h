// DSCommonConnection: the connection base of every driver of the family. It fixes the order of a
// connect (log settings, file data source, the configuration test aid, the identifier length and
// ignore-transactions settings, then the driver's HandleConnect) and of a settings update, and
// owns the settings every driver of the family understands alike: "IgnoreTransactions",
// "MaxCatalogNameLen", "MaxSchemaNameLen", "MaxTableNameLen", "MaxColumnNameLen",
// "ConfigsFromFileDSN" with "FILEDSN"/"FILEDSNPATH", and "ConfigValToTest".
//
// The ODBC layer serialises calls on one connection; no lock here. A later connect whose settings
// lack a key keeps the value read at an earlier one.
#ifndef DROVO_DRIVERSUPPORT_CORE_DSCOMMONCONNECTION_H
#define DROVO_DRIVERSUPPORT_CORE_DSCOMMONCONNECTION_H

#include "DSI/Core/DSIConnection.h"
#include "DSI/Core/DSIDriver.h"
#include "DSI/Core/ODBCSemantics.h"
#include "DriverSupport/Core/DSSettingReadOptions.h"

#include <memory>

namespace Drovo::DriverSupport
{
    class DSLogger;

    class DSCommonConnection : public DSI::DSIConnection
    {
    public:
        ~DSCommonConnection() override;

        // Do nothing when "IgnoreTransactions" was true at connect; otherwise the base refuses.
        void BeginTransaction() override;
        void Commit() override;
        void Rollback() override;

        void Connect(const DSI::DSIConnSettingRequestMap& in_settings) override;
        using DSIConnection::Connect;

        // The driver-support list ("PWD", "PASSWORD", "ProxyPWD", "ClientPrivateKeyPWD",
        // "KerberosPassword"), any name that looks like a secret, or the base's answer.
        bool IsSensitiveAttribute(const Support::drovo_wstring& in_key) override;

        void UpdateConnectionSettings(const DSI::DSIConnSettingRequestMap& in_settings,
                                      DSI::DSIConnSettingResponseMap& out_responses) override;
        using DSIConnection::UpdateConnectionSettings;

        bool AreTransactionsIgnored() const { return m_ignoreTransactions; }

    protected:
        explicit DSCommonConnection(DSI::IEnvironment* in_environment);

        void DoReset() override;

        // The read options of this connection's settings; none here.
        virtual std::unique_ptr<DSSettingReadOptions>
        DSConnectionSettingProperties(const DSI::DSIConnSettingRequestMap& in_settings);
        // The connection's own logger, when it has one (not owned).
        virtual DSLogger* GetDSLogger() { return nullptr; }

        virtual void HandleConnect(const DSI::DSIConnSettingRequestMap& in_settings) = 0;
        virtual void HandleDoReset() = 0;
        virtual void HandleUpdateConnectionSettings(const DSI::DSIConnSettingRequestMap& in_settings,
                                                    DSI::DSIConnSettingResponseMap& out_responses) = 0;

        virtual void ReadIgnoreTransactions(const DSI::DSIConnSettingRequestMap& in_settings,
                                            const DSSettingReadOptions& in_options);
        virtual void ReadMaxCatalogNameLen(const DSI::DSIConnSettingRequestMap& in_settings,
                                           const DSSettingReadOptions& in_options);
        virtual void ReadMaxColumnNameLen(const DSI::DSIConnSettingRequestMap& in_settings,
                                          const DSSettingReadOptions& in_options);
        virtual void ReadMaxSchemaNameLen(const DSI::DSIConnSettingRequestMap& in_settings,
                                          const DSSettingReadOptions& in_options);
        virtual void ReadMaxTableNameLen(const DSI::DSIConnSettingRequestMap& in_settings,
                                         const DSSettingReadOptions& in_options);
        // The settings to use from here on: in_settings, or io_fileSettings when the file data
        // source supplied at least one of the names in "ConfigsFromFileDSN".
        virtual const DSI::DSIConnSettingRequestMap&
        ReadSettingsValuesFromFileDSN(const DSI::DSIConnSettingRequestMap& in_settings,
                                      const DSSettingReadOptions& in_options,
                                      DSI::DSIConnSettingRequestMap& io_fileSettings);
        virtual void SetIdentiferMaxNameLenProperies();
        virtual void VerifyIgnoreTransactions(const DSI::DSIConnSettingRequestMap& in_settings,
                                              DSI::DSIConnSettingResponseMap& io_responses);
        virtual void VerifyMaxCatalogNameLen(const DSI::DSIConnSettingRequestMap& in_settings,
                                             DSI::DSIConnSettingResponseMap& io_responses);
        virtual void VerifyMaxColumnNameLen(const DSI::DSIConnSettingRequestMap& in_settings,
                                            DSI::DSIConnSettingResponseMap& io_responses);
        virtual void VerifyMaxSchemaNameLen(const DSI::DSIConnSettingRequestMap& in_settings,
                                            DSI::DSIConnSettingResponseMap& io_responses);
        virtual void VerifyMaxTableNameLen(const DSI::DSIConnSettingRequestMap& in_settings,
                                           DSI::DSIConnSettingResponseMap& io_responses);

        // A non-blank "ConfigValToTest" makes the connect fail with the value its named setting
        // resolved to; a sensitive name fails without showing any value.
        void TestConfigValue(const DSI::DSIConnSettingRequestMap& in_settings, const DSSettingReadOptions& in_options);

    private:
        void ReadNameLength(const DSI::DSIConnSettingRequestMap& in_settings, const DSSettingReadOptions& in_options,
                            const char* in_key, const char* in_message, Support::drovo_wstring& io_member);

        Support::drovo_wstring m_maxCatalogNameLen;
        Support::drovo_wstring m_maxSchemaNameLen;
        Support::drovo_wstring m_maxTableNameLen;
        Support::drovo_wstring m_maxColumnNameLen;
        bool m_ignoreTransactions = false;
    };

    // True when the language of the process's default ICU locale is "tr" or "az".
    bool IsTurkicLocale();

    // The common ODBC semantics: Turkic key comparison under a Turkic locale, and manual commit
    // accepted without transactions when the connection ignores transactions.
    class DSODBCSemantics : public DSI::ODBCSemantics
    {
    public:
        std::int32_t GetSettingsCompareMode(DSI::IConnection* in_connection) override;
        bool ShouldIgnoreTransactions(DSI::IConnection* in_connection) override;
    };

    // The common driver: hands out the common semantics; environment creation stays abstract.
    class DSCommonDriver : public DSI::DSIDriver
    {
    public:
        Support::AutoPtr<DSI::ODBCSemantics> CreateODBCSemantics() override;

    protected:
        DSCommonDriver() = default;
    };
}

#endif
