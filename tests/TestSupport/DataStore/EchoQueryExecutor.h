// A query executor of the test data stores that takes parameters and answers with them: it keeps
// the values pushed to it at execution time and, per executed parameter set, the values of every
// parameter (pushed values joined; NULL as an empty optional, the default as "DEFAULT"), then
// answers one result set with a row per set and a VARCHAR column P1, P2, ... per parameter, holding
// the value as text: integers and floating-point numbers in decimal, every other value's bytes.
// A set whose values fail to convert is posted to the listener (with its row and column) and
// marked failed, and gives no row; every other set it reads succeeds.
// Made streaming, it executes the way a data store that receives values while it runs does: its
// Execute reads the values converted ahead, then it requests the pushed values one by one from a
// script of (set, parameter) pairs, and builds its answer once told that every pushed value is in
// (a pushed value it never received reads "(not sent)"). m_events records the calls it receives.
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

        using Request = std::pair<std::uint64_t, std::uint16_t>;

        // Streaming execution requesting in_requests in order; the calls it receives are recorded
        // in io_events when given (it must outlive the executor), else in its own list.
        void MakeStreaming(std::vector<Request> in_requests, std::vector<std::string>* io_events = nullptr);

        void CancelExecute() override { Record("Cancel"); }
        void ClearCancel() override {}
        // The columns are known once the parameters are.
        Drovo::DSI::IColumns* GetPrepareMetadata() override { return nullptr; }
        // Every parameter is described as VARCHAR(255) input.
        void PopulateParameters(Drovo::DSI::IParameterRegistrar& in_registrar) override;
        void PushParamData(std::uint64_t in_set, std::uint16_t in_parameter, const void* in_data,
                           std::uint64_t in_length) override;
        void FinishPushedParamData() override;
        void DiscardPushedParamData() override;
        void Execute(Drovo::Support::IWarningListener* in_listener, Drovo::DSI::IParameterSetIter* in_input,
                     Drovo::DSI::IParameterSetIter* in_output, Drovo::DSI::IParameterSetStatusSet* in_status) override;
        Drovo::DSI::IResults* GetResults() override;
        std::uint16_t GetNumParams() override { return m_paramCount; }
        Drovo::DSI::ExecutionMode GetExecutionMode() override;
        bool GetNextPushedParamRequested(std::uint64_t& out_set, std::uint16_t& out_parameter) override;

        // "Execute", "Request s/p", "Push s/p", "Finish", "Cancel", "Discard", in call order
        // (a value pushed in several pieces is one "Push").
        const std::vector<std::string>& Events() const { return *m_events; }

        // The values of the last execution, per set and parameter, as bytes.
        std::vector<std::vector<Value>> m_sets;

    private:
        // The result set of the values read, pushed values filled in.
        void Answer();
        void Record(std::string in_event) { m_events->push_back(std::move(in_event)); }

        Drovo::DSI::IConnection& m_connection;
        std::uint16_t m_paramCount;
        int* m_discards;
        std::map<std::pair<std::uint64_t, std::uint16_t>, Value> m_pushed;
        std::unique_ptr<TableQueryExecutor> m_answer;

        bool m_isStreaming = false;
        std::vector<std::string> m_ownEvents;
        std::vector<std::string>* m_events = &m_ownEvents;
        std::vector<Request> m_requests;
        std::size_t m_nextRequest = 0;
        // Streaming: the sets read at Execute, pushed values still to be filled in, and what the
        // answer is built with once every pushed value is in.
        struct PushedSlot
        {
            std::size_t m_row;
            std::size_t m_position;
            Request m_key;
        };
        std::vector<PushedSlot> m_pushedSlots;
        std::vector<std::vector<std::int16_t>> m_sqlTypes;
        Drovo::Support::IWarningListener* m_listener = nullptr;
        Drovo::DSI::IParameterSetStatusSet* m_status = nullptr;
        std::optional<Request> m_lastPush;
    };
}

#endif
