/*
 * Passes the connection's log, settings, session state and client manager on to a statement's data
 * engine, and carries cancellation to that engine's catalog listings through one shared atomic
 * flag: CreateDataEngine hands it out, Cancel raises it and ClearCancel lowers it.
 */
#include "Driver/Core/KStatement.h"

#include "Driver/DataEngine/KDataEngine.h"
#include "DSI/Interfaces/IConnection.h"
#include "DSI/Interfaces/IDataEngine.h"

namespace Drovo::Kevra
{
    KStatement::KStatement(DSI::IConnection* in_connection, KConnectionSettings* in_settings,
                           KSessionState* in_sessionState,
                           Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager)
        : DSIStatement(in_connection, true), m_log(in_connection->GetLog()), m_settings(in_settings),
          m_sessionState(in_sessionState), m_clientManager(std::move(in_clientManager))
    {
        ENTRANCE_LOG(m_log, "Drovo::Corvalyn", "KStatement", "KStatement", "+++++ enter +++++");
    }

    // The client manager goes before the data-store statement.
    KStatement::~KStatement()
    {
        m_clientManager = nullptr;
    }

    Support::AutoPtr<DSI::IDataEngine> KStatement::CreateDataEngine()
    {
        ENTRANCE_LOG(m_log, "Drovo::Corvalyn", "KStatement", "CreateDataEngine", "+++++ enter +++++");
        // The engine gets the flag's shared pointer, not its value, so a Cancel that comes after
        // this call still reaches it.
        return Support::AutoPtr<DSI::IDataEngine>(
            new KDataEngine(this, m_settings, m_sessionState, m_clientManager, m_catalogCancel));
    }

    void KStatement::Cancel()
    {
        m_catalogCancel->store(true);
    }

    void KStatement::ClearCancel()
    {
        m_catalogCancel->store(false);
    }
}
