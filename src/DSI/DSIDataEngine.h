// DSIDataEngine: the base of the driver's data engine. It remembers its statement, the client
// interface kind (environment property 4) and whether the application behaves as ODBC 3
// (environment property 3 other than 2), and the direct-execution flag that the driver's
// Prepare hands on to every executor it creates afterwards.
#ifndef DROVO_DSI_DSIDATAENGINE_H
#define DROVO_DSI_DSIDATAENGINE_H

#include "DSI/IDataEngine.h"

#include <cstdint>

namespace Drovo::DSI
{
    class IStatement;

    // The environment property that holds the client interface kind.
    inline constexpr std::int32_t DSI_ENV_CLIENT_INTERFACE = 4;

    class DSIDataEngine : public IDataEngine
    {
    public:
        // Reads environment properties 3 and 4 (both INT32) through the statement's connection;
        // a missing property raises the environment's DSIException.
        explicit DSIDataEngine(IStatement* in_statement);
        ~DSIDataEngine() override;
        DSIDataEngine(const DSIDataEngine&) = delete;
        DSIDataEngine& operator=(const DSIDataEngine&) = delete;

        // Builds the catalog table through MakeNewMetadataTable; drivers override.
        Support::AutoPtr<IResult> MakeNewMetadataResult(
            std::int32_t in_catalogFunctionId, const std::vector<Support::drovo_wstring>& in_restrictions) override;
        void SetDirectExecute() override { m_isDirectExecute = true; }

        // The default is fatal ("Not implemented!").
        virtual Support::AutoPtr<IResult> MakeNewMetadataTable(
            std::int32_t in_catalogFunctionId, const std::vector<Support::drovo_wstring>& in_restrictions);

        bool IsODBC3Behavior() const { return m_isODBC3Behavior; }
        bool IsDirectExecute() const { return m_isDirectExecute; }
        std::int32_t GetClientInterface() const { return m_clientInterface; }
        IStatement* GetParentStatement() const { return m_statement; }

    private:
        IStatement* m_statement;
        bool m_isDirectExecute;
        std::int32_t m_clientInterface;
        bool m_isODBC3Behavior;
    };
}

#endif
