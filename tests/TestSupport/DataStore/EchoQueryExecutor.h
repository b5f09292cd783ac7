// A query executor of the test data stores that takes parameters and answers with them: it keeps
// the values pushed to it at execution time and, per executed parameter set, the values of every
// parameter (pushed values joined; NULL as an empty optional, the default as "DEFAULT"), then
// answers one result set with a row per set and a VARCHAR column P1, P2, ... per parameter, holding
// the value as text: integers and floating-point numbers in decimal, every other value's bytes.
// A set whose values fail to convert is posted to the listener (with its row and column) and
// marked failed, and gives no row; every other set it reads succeeds.
#ifndef DROVO_TESTS_TESTSUPPORT_DATASTORE_ECHOQUERYEXECUTOR_H
#define DROVO_TESTS_TESTSUPPORT_DATASTORE_ECHOQUERYEXECUTOR_H

#include "TestSupport/DataStore/TableQueryExecutor.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace DrovoTest
{
    class EchoQueryExecutor : public Drovo::DSI::IQueryExecutor
    {
    public:
        using Value = std::optional<std::string>;

        // Pushed values dropped by the ODBC layer are counted in io_discards when given (it must
        // outlive the executor).
        EchoQueryExecutor(Drovo::DSI::IConnection& in_connection, std::uint16_t in_paramCount,
                          int* io_discards = nullptr);
        ~EchoQueryExecutor() override;

        void CancelExecute() override {}
        void ClearCancel() override {}
        // The columns are known once the parameters are.
        Drovo::DSI::IColumns* GetPrepareMetadata() override { return nullptr; }
        // Every parameter is described as VARCHAR(255) input.
        void PopulateParameters(Drovo::DSI::IParameterRegistrar& in_registrar) override;
        void PushParamData(std::uint64_t in_set, std::uint16_t in_parameter, const void* in_data,
                           std::uint64_t in_length) override;
        void FinishPushedParamData() override {}
        void DiscardPushedParamData() override;
        void Execute(Drovo::Support::IWarningListener* in_listener, Drovo::DSI::IParameterSetIter* in_input,
                     Drovo::DSI::IParameterSetIter* in_output, Drovo::DSI::IParameterSetStatusSet* in_status) override;
        Drovo::DSI::IResults* GetResults() override;
        std::uint16_t GetNumParams() override { return m_paramCount; }

        // The values of the last execution, per set and parameter, as bytes.
        std::vector<std::vector<Value>> m_sets;

    private:
        Drovo::DSI::IConnection& m_connection;
        std::uint16_t m_paramCount;
        int* m_discards;
        std::map<std::pair<std::uint64_t, std::uint16_t>, Value> m_pushed;
        std::unique_ptr<TableQueryExecutor> m_answer;
    };
}

#endif
