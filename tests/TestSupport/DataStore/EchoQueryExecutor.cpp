/*
 * Collects parameter values and plays them back as a table through an inner TableQueryExecutor. In
 * bound mode the pushed values arrive first and Execute ends by calling Answer; in streaming mode
 * Execute comes first, then requests and pushes, and FinishPushedParamData calls Answer. m_sets
 * and m_sqlTypes run in parallel, row by row and position by position, and m_pushedSlots points at
 * the places in m_sets that Answer still has to fill.
 */
#include "TestSupport/DataStore/EchoQueryExecutor.h"

#include "DSI/Interfaces/IParamSource.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/ErrorPosting.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <cstring>
#include <tuple>

namespace DrovoTest
{
    namespace
    {
        // Reads the bytes as a T in the machine's own byte order: on a little-endian machine the
        // bytes 2A 00 read as std::int16_t give "42".
        template <typename T>
        std::string Decimal(const std::string& in_bytes)
        {
            T value{};
            // The smaller size keeps the copy inside both buffers. With fewer bytes than T needs,
            // the rest stays zero from the initialization above.
            std::memcpy(&value, in_bytes.data(), std::min(sizeof(T), in_bytes.size()));
            if constexpr (std::is_floating_point_v<T>)
            {
                char text[32];
                // Fifteen significant digits hide the rounding noise of a double, so 0.1 prints as
                // "0.1". A float is widened first and shows its own error: 0.1f prints as
                // "0.100000001490116".
                std::snprintf(text, sizeof(text), "%.15g", static_cast<double>(value));
                return text;
            }
            else
            {
                return std::to_string(value);
            }
        }

        std::string AsText(std::int16_t in_sqlType, const std::string& in_bytes)
        {
            switch (in_sqlType)
            {
                case SQL_TINYINT:
                    // std::to_string has no overload for std::int8_t and promotes it to int, so
                    // the byte FF gives "-1" and not a character.
                    return Decimal<std::int8_t>(in_bytes);
                case SQL_SMALLINT:
                    return Decimal<std::int16_t>(in_bytes);
                case SQL_INTEGER:
                    return Decimal<std::int32_t>(in_bytes);
                case SQL_BIGINT:
                    return Decimal<std::int64_t>(in_bytes);
                case SQL_REAL:
                    return Decimal<float>(in_bytes);
                // In ODBC SQL_FLOAT is double precision, so it is read as eight bytes like
                // SQL_DOUBLE; SQL_REAL is the four-byte type.
                case SQL_FLOAT:
                case SQL_DOUBLE:
                    return Decimal<double>(in_bytes);
                default:
                    return in_bytes;
            }
        }
    }

    EchoQueryExecutor::EchoQueryExecutor(Drovo::DSI::IConnection& in_connection, std::uint16_t in_paramCount,
                                         int* io_discards)
        : m_connection(in_connection), m_paramCount(in_paramCount), m_discards(io_discards)
    {
    }

    EchoQueryExecutor::~EchoQueryExecutor() = default;

    void EchoQueryExecutor::PopulateParameters(Drovo::DSI::IParameterRegistrar& in_registrar)
    {
        for (std::uint16_t p = 1; p <= m_paramCount; ++p)
        {
            Drovo::DSI::IParamSource* source = in_registrar.RegisterParameter(p);
            source->SetSQLType(SQL_VARCHAR);
            source->SetLength(255);
            source->SetParameterType(Drovo::DSI::PARAMETER_TYPE_INPUT);
        }
    }

    void EchoQueryExecutor::MakeStreaming(std::vector<Request> in_requests, std::vector<std::string>* io_events)
    {
        // Nothing sets this back, so the executor streams for the rest of its life.
        m_isStreaming = true;
        m_requests = std::move(in_requests);
        if (nullptr != io_events)
        {
            m_events = io_events;
        }
    }

    Drovo::DSI::ExecutionMode EchoQueryExecutor::GetExecutionMode()
    {
        return m_isStreaming ? Drovo::DSI::EXECUTION_MODE_STREAMING : Drovo::DSI::EXECUTION_MODE_BOUND;
    }

    bool EchoQueryExecutor::GetNextPushedParamRequested(std::uint64_t& out_set, std::uint16_t& out_parameter)
    {
        if (!m_isStreaming)
        {
            return Drovo::DSI::IQueryExecutor::GetNextPushedParamRequested(out_set, out_parameter);
        }
        // Once the script is used up, each further call answers false until Execute rewinds it.
        if (m_nextRequest == m_requests.size())
        {
            return false;
        }
        std::tie(out_set, out_parameter) = m_requests[m_nextRequest++];
        Record("Request " + std::to_string(out_set) + "/" + std::to_string(out_parameter));
        return true;
    }

    void EchoQueryExecutor::PushParamData(std::uint64_t in_set, std::uint16_t in_parameter, const void* in_data,
                                          std::uint64_t in_length)
    {
        const Request pushed{in_set, in_parameter};
        // Compares with the previous push only. Pieces for 1/1, 1/1 and 1/2 record two events,
        // while going back to 1/1 afterwards records a third.
        if (m_lastPush != pushed)
        {
            Record("Push " + std::to_string(in_set) + "/" + std::to_string(in_parameter));
            m_lastPush = pushed;
        }
        // Creates the entry even when the data is NULL. Answer relies on that to tell a pushed
        // NULL from a value that was never sent.
        Value& value = m_pushed[pushed];
        if (nullptr == in_data)
        {
            // A null pointer makes the whole value NULL and drops the pieces joined so far.
            value.reset();
            return;
        }
        if (!value)
        {
            // Done before appending, so a zero-length piece yields an empty string and not NULL.
            value.emplace();
        }
        value->append(static_cast<const char*>(in_data), in_length);
    }

    void EchoQueryExecutor::DiscardPushedParamData()
    {
        Record("Discard");
        if (nullptr != m_discards)
        {
            ++*m_discards;
        }
        m_pushed.clear();
        // Forgotten so that pushing the same parameter again is recorded as a new "Push".
        m_lastPush.reset();
    }

    void EchoQueryExecutor::Execute(Drovo::Support::IWarningListener* in_listener,
                                    Drovo::DSI::IParameterSetIter* in_input, Drovo::DSI::IParameterSetIter*,
                                    Drovo::DSI::IParameterSetStatusSet* in_status)
    {
        Record("Execute");
        // Drops what the previous execution read. m_pushed is left alone on purpose: in bound mode
        // it already holds the values for this execution, and clearing it would turn them into
        // "(not sent)".
        m_sets.clear();
        m_sqlTypes.clear();
        m_pushedSlots.clear();
        // Kept because in streaming mode Answer runs after Execute has returned; both pointers
        // must stay valid until then.
        m_listener = in_listener;
        m_status = in_status;
        m_nextRequest = 0;
        // Counts every set from 1, failed ones included, while m_sets holds only the sets that
        // were read. If set 2 of 3 fails, set 3 is stored in m_sets[1], so a pushed slot needs
        // both its row index and its (set, parameter) key.
        std::uint64_t set = 0;
        // Without an input iterator no set is read, and the answer has columns but no rows.
        while (nullptr != in_input)
        {
            bool hasSet = false;
            try
            {
                // Only an ErrorException counts as a failed set; any other exception leaves
                // Execute.
                hasSet = in_input->MoveNext();
            }
            catch (const Drovo::Support::ErrorException& e)
            {
                // A set whose values do not convert fails alone; the next sets still run.
                ++set;
                if (nullptr != in_listener)
                {
                    Drovo::Support::PostErrorToListener(*in_listener, e);
                }
                if (nullptr != in_status)
                {
                    in_status->SetStatus(set, Drovo::DSI::PARAM_SET_ERROR);
                }
                continue;
            }
            if (!hasSet)
            {
                break;
            }
            ++set;
            std::vector<Drovo::DSI::IParamSource*> sources;
            in_input->GetCurrentParameterSet()->GetParameters(sources);
            std::vector<Value>& values = m_sets.emplace_back();
            std::vector<std::int16_t>& types = m_sqlTypes.emplace_back();
            for (Drovo::DSI::IParamSource* source : sources)
            {
                Value value;
                // Tested first because a pushed value has no input data to read yet.
                if (source->IsPushedValue())
                {
                    // A streaming execution receives these after it started.
                    m_pushedSlots.push_back({m_sets.size() - 1, values.size(), {set, source->GetParameterNumber()}});
                }
                else if (source->IsInputDefaultValue())
                {
                    value = "DEFAULT";
                }
                else
                {
                    std::uint32_t length = 0;
                    const void* data = source->GetInputData(length);
                    // A null pointer leaves the value empty, which stands for NULL; a non-null
                    // pointer with length 0 becomes an empty string.
                    if (nullptr != data)
                    {
                        value = std::string(static_cast<const char*>(data), length);
                    }
                }
                // Appended for pushed parameters too, as an empty placeholder, so positions match
                // the column order and m_sqlTypes.
                values.push_back(value);
                // Taken from the source, not assumed to be the VARCHAR of PopulateParameters,
                // because AsText needs the type the bytes are really in.
                types.push_back(source->GetSQLType());
            }
            if (nullptr != in_status)
            {
                // Reports that the set was read; in streaming mode its pushed values may still be
                // on their way.
                in_status->SetStatus(set, Drovo::DSI::PARAM_SET_SUCCESS);
            }
        }
        if (!m_isStreaming)
        {
            Answer();
        }
    }

    void EchoQueryExecutor::FinishPushedParamData()
    {
        // In bound mode nothing happens here, as Execute builds the answer.
        if (m_isStreaming)
        {
            Record("Finish");
            Answer();
        }
    }

    void EchoQueryExecutor::Answer()
    {
        TableResult answer;
        for (std::uint16_t p = 1; p <= m_paramCount; ++p)
        {
            answer.m_columns.push_back({"P" + std::to_string(p), SQL_VARCHAR});
        }
        // Fills the placeholders left by Execute. The lookup uses the (set, parameter) key, the
        // write uses row and position.
        for (const PushedSlot& slot : m_pushedSlots)
        {
            const auto found = m_pushed.find(slot.m_key);
            m_sets[slot.m_row][slot.m_position] = (m_pushed.end() == found) ? Value("(not sent)") : found->second;
        }
        for (std::size_t s = 0; s < m_sets.size(); ++s)
        {
            const std::vector<Value>& values = m_sets[s];
            std::vector<Value>& row = answer.m_rows.emplace_back();
            for (std::size_t p = 0; p < values.size(); ++p)
            {
                // NULL bypasses AsText and stays NULL in the result.
                row.push_back(values[p] ? Value(AsText(m_sqlTypes[s][p], *values[p])) : Value());
            }
        }
        // Cleared only after the slots are filled, so the next execution does not pick up or
        // append to these values.
        m_pushed.clear();
        m_lastPush.reset();
        m_answer = std::make_unique<TableQueryExecutor>(m_connection, std::vector<TableResult>{std::move(answer)});
        m_answer->Execute(m_listener, nullptr, nullptr, m_status);
    }

    Drovo::DSI::IResults* EchoQueryExecutor::GetResults()
    {
        // Null until the first Answer, which in streaming mode means until FinishPushedParamData.
        return m_answer ? m_answer->GetResults() : nullptr;
    }
}
