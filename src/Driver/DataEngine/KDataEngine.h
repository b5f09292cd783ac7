// KDataEngine: the data engine of one Corvalyn statement. Prepare rewrites the ODBC escape clauses
// of the application's SQL into the connection's dialect and hands out the query executor that
// runs it; MakeNewMetadataTable gives the metadata source of a catalog function. Used on the
// statement's thread; the statement, its connection and their settings outlive it.
#ifndef DROVO_DRIVER_DATAENGINE_KDATAENGINE_H
#define DROVO_DRIVER_DATAENGINE_KDATAENGINE_H

#include "DSI/Core/DSIDataEngine.h"
#include "Driver/Core/KConnectionSettings.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Client/KClientManager.h"
#include "Driver/Utils/Threadpool/KAbstractTask.h"
#include "Support/ILogger.h"
#include "Support/SharedRef.h"

namespace Drovo::Kevra
{
    class KDataEngine : public DSI::DSIDataEngine
    {
    public:
        // in_catalogCancel (may be null): the statement's cancel flag, which its catalog listings follow.
        KDataEngine(DSI::IStatement* in_statement, const KConnectionSettings* in_settings,
                    KSessionState* in_sessionState,
                    Support::SharedRef<CorvalynApi::V3::KClientManager> in_clientManager,
                    KSharedCancelFlag in_catalogCancel = nullptr);
        ~KDataEngine() override;

        using DSIDataEngine::Prepare;
        // The executor of the escaped text: schema-only when the schema mode is -1, else that of
        // the dialect.
        Support::AutoPtr<DSI::IQueryExecutor> Prepare(const Support::drovo_wstring& in_sqlQuery) override;

        using DSIDataEngine::MakeNewMetadataTable;
        Support::AutoPtr<DSI::DSIMetadataSource>
        MakeNewMetadataTable(DSI::DSIMetadataTableID in_tableId, const DSI::DSIMetadataRestrictions& in_restrictions,
                             const Support::drovo_wstring& in_escapeChar,
                             const Support::drovo_wstring& in_identifierQuoteChar, bool in_filterAsIdentifier) override;

        Support::ILogger* GetLog() const { return m_log; }
        const KConnectionSettings& GetConnectionSettings() const { return *m_settings; }
        const Support::SharedRef<CorvalynApi::V3::KClientManager>& GetClientManager() const { return m_clientManager; }

    private:
        Support::ILogger* m_log;
        const KConnectionSettings* m_settings;
        KSessionState* m_sessionState;
        Support::SharedRef<CorvalynApi::V3::KClientManager> m_clientManager;
        KSharedCancelFlag m_catalogCancel;
    };
}

#endif
