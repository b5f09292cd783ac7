// KStatement: the Corvalyn driver's data-store statement. It shares its connection's log, settings
// record and session state (the connection outlives its statements).
#ifndef DROVO_DRIVER_CORE_KSTATEMENT_H
#define DROVO_DRIVER_CORE_KSTATEMENT_H

#include "DSI/Core/DSIStatement.h"
#include "Driver/Core/KConnectionSettings.h"

namespace Drovo::Kevra
{
    class KStatement : public DSI::DSIStatement
    {
    public:
        KStatement(DSI::IConnection* in_connection, KConnectionSettings* in_settings, KSessionState* in_sessionState);
        ~KStatement() override;

        // The statement's data engine runs queries and catalog functions through the REST client;
        // without that engine in this build the statement refuses with "FuncNotSupported" (HYC00).
        Support::AutoPtr<DSI::IDataEngine> CreateDataEngine() override;
        // The connection's log.
        Support::ILogger* GetLog() override { return m_log; }

        const KConnectionSettings& GetConnectionSettings() const { return *m_settings; }
        KSessionState& GetSessionState() { return *m_sessionState; }

    private:
        Support::ILogger* m_log;
        KConnectionSettings* m_settings;
        KSessionState* m_sessionState;
    };
}

#endif
