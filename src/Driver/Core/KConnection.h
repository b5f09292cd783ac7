// KConnection: the Corvalyn driver's data-store connection. It owns the connection's property map
// and reader, its settings record, its endpoint overrides, its session state and its log, and it
// publishes the driver's answers to ODBC information requests (SetConnectionPropertyValues). A
// connect reads and checks every option, sets up TLS and the proxy and checks the authentication
// options (SetupConnection), then makes the REST client manager over the mechanism's authenticator
// and authenticates. Every connect starts without an authenticator, so a reconnect never reuses
// the previous connect's credentials. Transactions: with "IgnoreTransactions" they succeed doing
// nothing and the connection reports no transaction support; otherwise every connect makes the
// connection's transaction client, which runs begin, commit and rollback as jobs in the
// connection's session (DML transactions).
//
// The ODBC layer serialises calls on one connection; statements share the settings record and
// the session state, so a connection outlives its statements.
#ifndef DROVO_DRIVER_CORE_KCONNECTION_H
#define DROVO_DRIVER_CORE_KCONNECTION_H

#include "Driver/Core/KConnectionProperties.h"
#include "Driver/Core/KConnectionPropertyReader.h"
#include "Driver/Core/KConnectionSettings.h"
#include "Driver/Core/KPrivateServiceConnectUris.h"
#include "Driver/KevraAPI/Authentication/IAuth.h"
#include "Driver/KevraAPI/Authentication/KBrowserSignIn.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Client/KClientManager.h"
#include "Driver/Utils/ICodec.h"
#include "Driver/Utils/KNameTables.h"
#include "DriverSupport/Core/DSCommonConnection.h"
#include "Support/LogMasking.h"

#include <memory>
#include <string>
#include <vector>

namespace Drovo::DriverSupport
{
    class DSLogger;
}

namespace Drovo::Kevra::QueryEngine::V2
{
    class KTransactionClient;
}

namespace Drovo::Kevra
{
    class KConnection : public DriverSupport::DSCommonConnection
    {
    public:
        // in_isOdbc3: the application declared ODBC 3 (or 3.80) behaviour.
        KConnection(DSI::IEnvironment* in_environment, bool in_isOdbc3);
        ~KConnection() override;

        // Succeed doing nothing when "IgnoreTransactions" was on at connect; otherwise run through
        // the transaction client ("TransNotSupported", HYC00, before the first connect).
        void BeginTransaction() override;
        void Commit() override;
        void Rollback() override;

        Support::AutoPtr<DSI::IStatement> CreateStatement() override;
        void Disconnect() override;
        // The connection log, created on first use with the next connection number.
        Support::ILogger* GetLog() override;
        // UID, PWD, the driver's secret option names and every name that looks like a secret.
        bool IsSensitiveAttribute(const Support::drovo_wstring& in_key) override;
        // What a setting of this name is, by the one judge over the driver's table of its settings
        // (KSettingNames.h); the three below are read from it.
        Support::SettingNameVerdict JudgeSettingName(const Support::drovo_wstring& in_key) override;
        // A name of the table written as the table writes it (letter case aside).
        bool IsKnownSettingName(const Support::drovo_wstring& in_key) override;
        // A secret's name however written, a near miss of one, or a name the driver does not read
        // that holds a secret's word. Not a name the driver reads for something else (UID,
        // KMSKeyName, BYOID_TokenUri): its value is no secret, though its line masks it.
        bool IsSecretSettingName(const Support::drovo_wstring& in_key) override;
        // The name of the table a name not written as the table writes it stands for or resembles.
        Support::drovo_wstring ResembledSettingName(const Support::drovo_wstring& in_key) override;
        // True when the installed connection prompt (KConnectionPrompt.h) can show its dialog now;
        // otherwise prompting ends in the ODBC layer's "cannot prompt" error.
        bool CanPrompt(const DSI::ConnectionSettingsRequest& in_connSettingsRequest) override;
        using DSCommonConnection::CanPrompt;
        // The text a prepare would send: every escape clause in the connection's SQL dialect. A
        // clause the dialect cannot express fails as the prepare would (HY000).
        void ToNativeSql(const Support::drovo_wstring& in_sql, Support::drovo_wstring& out_nativeSql) override;
        // Shows the main setup dialog on the settings; false after Cancel.
        bool PromptDialog(DSI::DSIConnSettingResponseMap& in_connResponseMap,
                          DSI::DSIConnSettingRequestMap& io_connectionSettings, void* in_parentWindow,
                          bool in_isRequiredOnly) override;
        using DSCommonConnection::PromptDialog;
        // DSI_CONN_REFRESH_MODEL 0 switches automatic token refresh on, 1 off (for this
        // connection's authenticator and every later one); -1 while connected refreshes the token
        // now and warns "AutoRefreshChanged" (01S02). The transaction
        // isolation accepts only serializable (8): 1, 2 and 4 warn "KTxnLimited" and keep the value,
        // anything else is "InvalidAttrVal" (HY024).
        void SetProperty(std::int32_t in_key, Support::AutoPtr<Support::AttributeData> in_value) override;

        bool IsConnected() const { return m_isConnected; }
        const KConnectionSettings& GetConnectionSettings() const { return m_settings; }
        KSessionState& GetSessionState() { return m_sessionState; }
        const KAuthType& GetAuthType() const { return m_authType; }
        KConnectionPropertyMap& GetPropertyMap() { return *m_propertyMap; }
        // The codec of "_Enc" secrets.
        const std::shared_ptr<ICodec>& GetCodec() const { return m_codec; }
        // Null until a connect has built them.
        const std::shared_ptr<IAuth>& GetAuthenticator() const { return m_authenticator; }
        const Support::SharedRef<CorvalynApi::V3::KClientManager>& GetClientManager() const { return m_clientManager; }

        // ---- Connection set-up: every connect, before authentication ----
        void SetupConnection(const DSI::DSIConnSettingRequestMap& in_settings);
        // Adds the "key=value" pairs of the "QueryProperties" option; pieces are taken as they
        // stand and pairs added before a failure stay.
        void ParseQueryProperties(const std::string& in_text);
        void SetupSSLCertification(const DSI::DSIConnSettingRequestMap& in_settings);
        void SetupProxy();
        void SetupAuthentication(const DSI::DSIConnSettingRequestMap& in_settings);

        // ---- What a connect still needs ----
        void VerifyConnSettings(const DSI::DSIConnSettingRequestMap& in_settings,
                                DSI::DSIConnSettingResponseMap& io_responses);
        // The values of the secret settings (IsSecretSettingName), masked in every log line from
        // then on (a sealed twin's value is added when it is opened).
        void RegisterLoggedSecrets(const DSI::DSIConnSettingRequestMap& in_settings);

    protected:
        // The authenticator of the mechanism whose options SetupAuthentication checked: a service
        // account (a key of type "authorized_user" becomes a user account; an encrypted private key
        // takes its pass phrase from "P12CustomPwd"), a user account's refresh token, the browser
        // sign-in (mechanism 2 without a refresh token, when the application lets the driver
        // prompt), or an external account from its configuration file or its BYOID_ options.
        virtual std::shared_ptr<IAuth> BuildAuthenticator(const KAuthType& in_mechanism);

        std::shared_ptr<IAuth> BuildExternalAuthenticator(const CorvalynApi::V3::KClientSettings& in_settings);

        // How the browser sign-in opens the consent page: the desktop's browser.
        virtual KBrowserLauncher GetBrowserLauncher() const { return &OpenWithDesktopBrowser; }

        DriverSupport::DSLogger* GetDSLogger() override { return m_log.get(); }
        void HandleConnect(const DSI::DSIConnSettingRequestMap& in_settings) override;
        void HandleDoReset() override;
        void HandleUpdateConnectionSettings(const DSI::DSIConnSettingRequestMap& in_settings,
                                            DSI::DSIConnSettingResponseMap& out_responses) override;

    private:
        void SetConnectionPropertyValues();
        // The transaction answers of SQLGetInfo (SQL_TXN_CAPABLE, the isolation levels,
        // SQL_MULTIPLE_ACTIVE_TXN, the cursor behaviour): DML transactions in a session when
        // in_offered, else none.
        void PublishTransactionAnswers(bool in_offered);
        void VerifyOdbcSettings(const DSI::DSIConnSettingRequestMap& in_settings,
                                DSI::DSIConnSettingResponseMap& io_responses);
        void VerifyAuthSettings(const DSI::DSIConnSettingRequestMap& in_settings,
                                DSI::DSIConnSettingResponseMap& io_responses);
        void VerifyAdvancedSettings(const DSI::DSIConnSettingRequestMap& in_settings,
                                    DSI::DSIConnSettingResponseMap& io_responses);
        void CheckUserAccountOptions(const DSI::DSIConnSettingRequestMap& in_settings);
        std::string ResolveClientOption(KConnectionPropertyKey in_plain, KConnectionPropertyKey in_encoded) const;
        // The setting in_key of the connection's settings, or, when it is absent or empty, the
        // secret its sealed twin "<key>_Enc" holds (for the secrets no property reads with their
        // twin); empty when neither is given. A twin is opened where the set-up uses its secret, and
        // only there: an unreadable one raises "KStoredSecretUnreadable" naming it (rather than being
        // taken for a missing secret), while a twin the connection does not use (a proxy password
        // without a proxy host, another mechanism's secret, a key no setting has) is left alone, as
        // an unknown key is.
        std::string GetSealedSetting(const char16_t* in_key);
        // BYOID_SubjectToken, or the secret its sealed twin holds.
        std::string GetSubjectToken();
        void RefuseWithoutTransactions();

        std::shared_ptr<DriverSupport::DSLogger> m_log;
        std::shared_ptr<KConnectionPropertyMap> m_propertyMap;
        std::unique_ptr<KConnectionPropertyReader> m_propertyReader;
        std::shared_ptr<IAuth> m_authenticator;
        Support::SharedRef<CorvalynApi::V3::KClientManager> m_clientManager;
        KAuthType m_authType;
        std::shared_ptr<KPrivateServiceConnectUris> m_privateServiceConnectUris;
        KConnectionSettings m_settings;
        KSessionState m_sessionState;
        std::vector<std::string> m_sensitiveKeys;
        std::shared_ptr<ICodec> m_codec;
        // The pass phrase of an encrypted service-account key, from the connect's settings.
        std::string m_keyPassword;
        // Every secret this connection holds (its sensitive settings, opened sealed secrets, the
        // proxy's password), masked in every log line while it holds them.
        Support::LogSecrets m_loggedSecrets;
        // Made at every connect unless transactions are ignored.
        std::unique_ptr<QueryEngine::V2::KTransactionClient> m_transactionClient;
        bool m_isConnected = false;
    };
}

#endif
