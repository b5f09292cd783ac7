// KStatement: the Corvalyn driver's data-store statement. It shares its connection's log, settings
// record and session state (the connection outlives its statements) and holds a reference to the
// connection's REST client manager (null before the first connect).
#ifndef DROVO_DRIVER_CORE_KSTATEMENT_H
#define DROVO_DRIVER_CORE_KSTATEMENT_H

#include "DSI/Core/DSIStatement.h"
#include "Driver/Core/KConnectionSettings.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Client/KClientManager.h"
#include "Support/SharedRef.h"

#include <atomic>
#include <memory>

namespace Drovo::Kevra
{
    class KStatement : public DSI::DSIStatement
    {
    public:
        KStatement(DSI::IConnection* in_connection, KConnectionSettings* in_settings, KSessionState* in_sessionState,
                   Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager);
        ~KStatement() override;

        // The statement's data engine: queries and catalog functions through the REST client.
        Support::AutoPtr<DSI::IDataEngine> CreateDataEngine() override;
        // The connection's log.
        Support::ILogger* GetLog() override { return m_log; }
        // SQLCancel, and a close or free of the statement, while a call runs: a catalog listing in
        // flight stops at once (its requests follow the flag). Queries are cancelled through
        // their executor.
        void Cancel() override;
        // Before the next call: the flag is lowered again.
        void ClearCancel() override;

        const KConnectionSettings& GetConnectionSettings() const { return *m_settings; }
        KSessionState& GetSessionState() { return *m_sessionState; }
        const Support::SharedRef<CorvalynApi::V3::KClientManager>& GetClientManager() const { return m_clientManager; }

    private:
        Support::ILogger* m_log;
        KConnectionSettings* m_settings;
        KSessionState* m_sessionState;
        Support::SharedRef<CorvalynApi::V3::KClientManager> m_clientManager;
        std::shared_ptr<std::atomic<bool>> m_catalogCancel = std::make_shared<std::atomic<bool>>(false);
    };
}

#endif
