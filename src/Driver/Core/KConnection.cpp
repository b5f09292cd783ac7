/*
 * Carries one connection from construction to disconnect. The constructor prepares the log, the
 * property map and the codec; HandleConnect then clears old credentials, lets SetupConnection read
 * the settings, authenticates through the client manager and, for a session, makes the transaction
 * client. Statements, transactions and token refresh all work on that shared state: m_settings,
 * m_sessionState and m_clientManager. Begin, commit and rollback depend on the client that
 * HandleConnect made, and a forced token refresh on the m_isConnected flag that it sets last.
 * Prompting goes through one process-wide hook that is installed separately from any connection.
 */
#include "Driver/Core/KConnection.h"

#include "Driver/Core/KConnectionPrompt.h"
#include "Driver/Core/KSettingNames.h"

#include "DSI/Exceptions/DSIException.h"
#include "DSI/Properties/DSIConnProperties.h"
#include "Driver/Core/KStatement.h"
#include "Driver/DataEngine/QueryEngine/V2/Clients/KTransactionClient.h"
#include "Driver/KevraAPI/Exceptions/KApiExceptions.h"
#include "Driver/Utils/DriverUtils.h"
#include "Driver/Utils/KDialectReplacer.h"
#include "Driver/Utils/KCodecs.h"
#include "Driver/Utils/KDriverConstants.h"
#include "Driver/Utils/KMessages.h"
#include "DriverSupport/Core/DSConnectionUtils.h"
#include "DriverSupport/Core/DSLogger.h"
#include "DriverSupport/Core/DSProductHelper.h"
#include "DriverSupport/GeneralUtils/DSModuleLocation.h"
#include "Support/ConnectionSettingParser.h"
#include "Support/Exceptions/MessageCatalogue.h"
#include "Support/LocalizableDiagnostic.h"

#include <atomic>
#include <set>
#include <string>

namespace Drovo::Kevra
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KConnection";

        // One number per connection log created, process-wide.
        std::atomic<std::uint64_t> s_connectionLogCounter{0};
    }

    // The initialiser of m_sessionState reads m_settings, so m_settings must stay declared before
    // it in the class: members are built in declaration order, whatever order this list has.
    KConnection::KConnection(DSI::IEnvironment* in_environment, bool in_isOdbc3)
        : DSCommonConnection(in_environment), m_propertyMap(CreatePropertyMap()), m_settings(in_isOdbc3),
          m_sessionState(m_settings.m_enableSession)
    {
        // This is the first GetLog() call of the class, so the log is created here and even a
        // connection that never connects uses up a log number.
        m_privateServiceConnectUris = std::make_shared<KPrivateServiceConnectUris>(GetLog());
        ENTRANCE_LOG(GetLog(), NS, CLASS, "KConnection", "+++++ enter +++++");
        RegisterDriverSettingNames();
        SetConnectionPropertyValues();
        PopulateSensitiveKeys(m_sensitiveKeys);
        // Both pointers share one object, so code that is given only the settings record sees the
        // same endpoint overrides as the connection.
        m_settings.m_privateServiceConnectUris = m_privateServiceConnectUris;

        // The codec of the "_Enc" secrets that the data-source setup stores.
        KWinDpapiCodec::Factory factory(1);
        factory.SetSuffix(std::string(CODEC_TAG));
        m_codec = factory.CreateCodec();
    }

    // Defaulted here rather than in the header because the header only forward-declares
    // KTransactionClient, and unique_ptr needs the complete type to delete it. The client is
    // declared after m_settings and m_sessionState, whose addresses it holds, so it is destroyed
    // before them.
    KConnection::~KConnection() = default;

    void KConnection::RefuseWithoutTransactions()
    {
        // No transaction client exists for this connection: nothing can run a transaction.
        DROVO_THROW(Support::MakeError(KMessage::TransNotSupported));
    }

    void KConnection::BeginTransaction()
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "BeginTransaction", "+++++ enter +++++");
        // This test has to come before the null check: HandleConnect makes no client when
        // transactions are ignored, so the other order would raise an error where the call should
        // quietly succeed.
        if (AreTransactionsIgnored())
        {
            return;
        }
        if (!m_transactionClient)
        {
            // Does not return: it throws, which is what keeps the call below from going through a
            // null pointer.
            RefuseWithoutTransactions();
        }
        m_transactionClient->BeginTransaction();
    }

    // Passes the same two gates as BeginTransaction, in the same order, so with ignored
    // transactions a begin and commit pair succeeds without any request made here.
    void KConnection::Commit()
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "Commit", "+++++ enter +++++");
        if (AreTransactionsIgnored())
        {
            return;
        }
        if (!m_transactionClient)
        {
            RefuseWithoutTransactions();
        }
        m_transactionClient->CommitTransaction();
    }

    void KConnection::Rollback()
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "Rollback", "+++++ enter +++++");
        if (AreTransactionsIgnored())
        {
            return;
        }
        // Null before the first connect, and also after a first connect without a session, because
        // HandleConnect makes the client only when m_enableSession is set.
        if (!m_transactionClient)
        {
            RefuseWithoutTransactions();
        }
        m_transactionClient->RollbackTransaction();
    }

    Support::AutoPtr<DSI::IStatement> KConnection::CreateStatement()
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "CreateStatement", "+++++ enter +++++");
        // The statement receives the addresses of this connection and of two of its members, not
        // copies, so the connection must neither move nor be destroyed while the statement is in
        // use.
        return Support::AutoPtr<DSI::IStatement>(new KStatement(this, &m_settings, &m_sessionState, m_clientManager));
    }

    void KConnection::Disconnect()
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "Disconnect", "+++++ enter +++++");
        // From here on a refresh model of -1 in SetProperty no longer requests a token. The
        // authenticator is not touched; the next HandleConnect drops it.
        m_isConnected = false;
        // The storage read channel closes with the last result that still reads through it.
        m_settings.m_readChannel.reset();
    }

    Support::ILogger* KConnection::GetLog()
    {
        if (!m_log)
        {
            // fetch_add returns the value before the increment, so the first log in the process
            // gets 0 and the next 1. The counter is atomic because separate connections may create
            // their logs at the same time; m_log itself has no lock and relies on calls to one
            // connection being serialised.
            const std::uint64_t number = s_connectionLogCounter.fetch_add(1);
            m_log = DriverSupport::DSLogger::CreateDSLogger(
                DriverSupport::DSProductHelper::GetConnectionLogFileName(number));
        }
        return m_log.get();
    }

    bool KConnection::IsSensitiveAttribute(const Support::drovo_wstring& in_key)
    {
        // Either list is enough to mark the name as sensitive; the base class is asked only when
        // the driver's own keys do not match.
        return IsSensitiveKey(in_key, m_sensitiveKeys) || DSCommonConnection::IsSensitiveAttribute(in_key);
    }

    Support::SettingNameVerdict KConnection::JudgeSettingName(const Support::drovo_wstring& in_key)
    {
        return JudgeDriverSettingName(in_key);
    }

    bool KConnection::IsKnownSettingName(const Support::drovo_wstring& in_key)
    {
        // Read under this very name (letter case aside): "client_secret" is no setting the
        // driver reads, though its value is masked as ClientSecret's.
        return JudgeDriverSettingName(in_key).IsReadAsWritten(in_key);
    }

    bool KConnection::IsSecretSettingName(const Support::drovo_wstring& in_key)
    {
        return JudgeDriverSettingName(in_key).IsSecret();
    }

    Support::drovo_wstring KConnection::ResembledSettingName(const Support::drovo_wstring& in_key)
    {
        const std::string resembled = JudgeDriverSettingName(in_key).Resembles(in_key);
        // An empty answer means that nothing resembles the name, and the caller gets a
        // default-constructed string.
        return resembled.empty() ? Support::drovo_wstring() : Support::drovo_wstring::CreateFromUTF8(resembled);
    }

    namespace
    {
        // Shared by every connection in the process. The pointer is not owned, so the installed
        // object must outlive every connection that may still prompt; null means that no prompt is
        // installed.
        std::atomic<const KConnectionPrompt*> s_connectionPrompt{nullptr};
    }

    void SetConnectionPrompt(const KConnectionPrompt* in_prompt)
    {
        s_connectionPrompt.store(in_prompt);
    }

    const KConnectionPrompt* GetConnectionPrompt()
    {
        return s_connectionPrompt.load();
    }

    bool KConnection::CanPrompt(const DSI::ConnectionSettingsRequest&)
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "CanPrompt", "+++++ enter +++++");
        // Loaded once into a local so that the null check and the call use the same pointer even
        // if another thread installs a different prompt in between.
        const KConnectionPrompt* prompt = GetConnectionPrompt();
        return (nullptr != prompt) && prompt->m_canPrompt();
    }

    bool KConnection::PromptDialog(DSI::DSIConnSettingResponseMap&, DSI::DSIConnSettingRequestMap& io_connectionSettings,
                                   void* in_parentWindow, bool)
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "PromptDialog", "+++++ enter +++++");
        const KConnectionPrompt* prompt = GetConnectionPrompt();
        // Asked again here because nothing obliges the caller to have called CanPrompt first, and
        // the answer may have changed since.
        if ((nullptr == prompt) || !prompt->m_canPrompt())
        {
            DROVO_THROW(Support::MakeError(KMessage::PromptUnavailable));
        }
        // The dialog works directly on the caller's settings map. The response map and the
        // required-only flag are unnamed above because they play no part in what is shown.
        return prompt->m_prompt(io_connectionSettings, in_parentWindow, GetLog());
    }

    void KConnection::ToNativeSql(const Support::drovo_wstring& in_sql, Support::drovo_wstring& out_nativeSql)
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "ToNativeSql", "+++++ enter +++++");
        // The result is assigned only after the translation returns, so a clause that fails by
        // throwing leaves out_nativeSql as it was.
        out_nativeSql = TranslateEscapesToNative(m_settings, in_sql);
    }

    void KConnection::SetProperty(std::int32_t in_key, Support::AutoPtr<Support::AttributeData> in_value)
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "SetProperty", "+++++ enter +++++");
        // A null value skips both special cases and goes straight to the base class.
        if ((DSI::DSI_CONN_REFRESH_MODEL == in_key) && in_value)
        {
            const std::int16_t model = in_value->GetInt16Value();
            if ((0 == model) || (1 == model))
            {
                // 1 switches automatic refresh off and keeps it off: the authenticator is given
                // the flag itself rather than being switched back on.
                m_settings.m_autoRefresh = (0 == model);
                // Before the first connect there is no authenticator to tell; the choice is then
                // kept only in m_settings.
                if (m_authenticator)
                {
                    m_authenticator->SetRefreshOnExpiry(m_settings.m_autoRefresh);
                }
            }
            else if ((-1 == model) && m_isConnected && !m_clientManager.IsNull())
            {
                // Through the client manager, which serialises it with the statements' requests.
                m_clientManager->Authenticate();
                // The listener is optional: without one the refresh has still been requested, and
                // only the notice is dropped.
                if (Support::IWarningListener* listener = GetWarningListener())
                {
                    listener->PostWarning(Support::DIAG_OPT_VAL_CHANGED, Support::ODBC_ERROR,
                                          Support::drovo_wstring(u"AutoRefreshChanged"), -1, -1);
                }
            }
        }
        else if ((DSI::DSI_CONN_TRANSACTION_ISOLATION == in_key) && in_value)
        {
            const std::uint32_t isolation = in_value->GetUInt32Value();
            if ((1 == isolation) || (2 == isolation) || (4 == isolation))
            {
                if (Support::IWarningListener* listener = GetWarningListener())
                {
                    Support::PostWarningRow(*listener, KMessage::TxnLimited);
                }
                // Returning before the base class call is what keeps the stored isolation
                // unchanged: asking for 2 posts the warning and a later read still gives the
                // earlier value.
                return;
            }
            // The values are compared whole, not as bit masks: 6, which combines 2 and 4, matches
            // none of the tests above and is refused here, as is 0.
            if (8 != isolation)
            {
                DROVO_THROW(Support::ErrorException(Support::DIAG_INVALID_ATTR_VAL, Support::ODBC_ERROR,
                                                    Support::drovo_wstring(u"InvalidAttrVal")));
            }
        }
        // Reached by an isolation of 8, by every refresh model value whether or not it was acted
        // on above, and by all other keys, so the base class records them.
        DSCommonConnection::SetProperty(in_key, std::move(in_value));
    }

    void KConnection::HandleConnect(const DSI::DSIConnSettingRequestMap& in_settings)
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "HandleConnect", "+++++ enter +++++");
        const auto activity = in_settings.find(Support::drovo_wstring(u"ActivityId"));
        if ((in_settings.end() != activity) && m_log)
        {
            m_log->SetActivityId(activity->second.GetWStringValue());
        }
        // Checked first so that the path lookup and the string building are skipped when the log
        // would not write a warning.
        if (Support::Impl::WillLogOrTr4ce(GetLog(), Support::LOG_WARNING))
        {
            const std::string line = DriverSupport::GetHostApplicationPath() + " loaded the 64-bit driver.";
            WARNING_LOG(GetLog(), NS, CLASS, "HandleConnect", "%s", line.c_str());
        }
        // A reconnect never reuses the previous connect's credentials: neither its authenticator nor
        // a secret that only the earlier settings named (other options still carry over).
        m_authenticator.reset();
        for (auto& [key, property] : *m_propertyMap)
        {
            if (property.IsSensitive())
            {
                property.ClearValue();
            }
        }
        // Has to follow the clearing above, since it supplies the new authenticator that is tested
        // next. It stands outside the try block, so its own errors reach the caller unchanged,
        // with their original SQLSTATE.
        SetupConnection(in_settings);
        try
        {
            // The order matters: without an authenticator the client manager is not touched at
            // all, and both cases end in the same general error.
            if (!m_authenticator || !m_clientManager->Authenticate())
            {
                DROVO_THROW(Support::MakeError(KMessage::AuthFailGeneral));
            }
        }
        catch (const KevraApiExceptions::KPeerUnreachableException& e)
        {
            // No connection was ever made, so none was lost: 08001 rather than 08S01.
            const std::vector<Support::drovo_wstring>& texts = e.GetParameterTexts();
            // The first parameter text is preferred as the message; the emptiness test is needed
            // because front() on an empty vector is undefined.
            DROVO_THROW(KevraApiExceptions::KApiErrorException(
                (texts.empty() ? e.GetMessageKeyOrText() : texts.front()).GetAsUTF8().c_str(),
                Support::DIAG_UNABLE_TO_CONNECT));
        }
        // The service runs transaction statements only in scripts and sessions: without a session
        // nothing can carry a transaction from one statement to the next, so the connection offers
        // none (auto-commit off is then refused, unless transactions are ignored).
        if (!AreTransactionsIgnored() && m_settings.m_enableSession)
        {
            m_transactionClient = std::make_unique<QueryEngine::V2::KTransactionClient>(GetLog(), &m_settings,
                                                                                     &m_sessionState, m_clientManager);
            // Published only once the client exists, so if making it throws, the connection does
            // not announce transactions that it cannot run.
            PublishTransactionAnswers(true);
        }
        // Set last, so a connect that throws anywhere above never marks the connection as
        // connected.
        m_isConnected = true;
    }

    void KConnection::HandleDoReset()
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "HandleDoReset", "+++++ enter +++++");
    }

    void KConnection::HandleUpdateConnectionSettings(const DSI::DSIConnSettingRequestMap& in_settings,
                                                     DSI::DSIConnSettingResponseMap& out_responses)
    {
        ENTRANCE_LOG(GetLog(), NS, CLASS, "HandleUpdateConnectionSettings", "+++++ enter +++++");
        // Only checks the settings and fills in the responses; no authentication is started from
        // here.
        VerifyConnSettings(in_settings, out_responses);
    }
}
