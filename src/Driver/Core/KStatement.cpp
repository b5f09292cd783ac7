#include "Driver/Core/KStatement.h"

#include "DSI/Exceptions/DSIException.h"
#include "DSI/Interfaces/IConnection.h"
#include "DSI/Interfaces/IDataEngine.h"

namespace Drovo::Kevra
{
    KStatement::KStatement(DSI::IConnection* in_connection, KConnectionSettings* in_settings,
                           KSessionState* in_sessionState)
        : DSIStatement(in_connection, true),
          m_log(in_connection->GetLog()),
          m_settings(in_settings),
          m_sessionState(in_sessionState)
    {
        ENTRANCE_LOG(m_log, "Drovo::Corvalyn", "KStatement", "KStatement", "+++++ enter +++++");
    }

    KStatement::~KStatement() = default;

    Support::AutoPtr<DSI::IDataEngine> KStatement::CreateDataEngine()
    {
        ENTRANCE_LOG(m_log, "Drovo::Corvalyn", "KStatement", "CreateDataEngine", "+++++ enter +++++");
        DROVO_THROW(DSI::DSIException(DSI::DSIMessage::FuncNotSupportedOptional));
    }
}
