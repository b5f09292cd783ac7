/*
 * Collects the parameter values of a query, whether pushed in pieces or bound, and joins each into
 * one contiguous buffer. PushParamData appends pieces per parameter set and parameter;
 * PushBoundParamData then adds the bound values and SQL types, builds the buffers and marks the
 * collection finalised. After that the getters serve the values, and the next push of either kind
 * starts a new collection. A set whose iterator step fails is remembered by number instead of
 * ending the run. Sets and parameters are numbered from 1.
 */
#include "DriverSupport/Core/DSDataAtExecQueryExecutor.h"

#include "DriverSupport/Core/DSMessages.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Drovo::DriverSupport
{
    // Clearing is put off until the next push, so the values of a finished collection stay
    // readable until then. Both push methods must call this before they touch a record.
    void DSDataAtExecQueryExecutor::StartNewCollectionIfFinalised()
    {
        if (m_isFinalised)
        {
            m_parameterSets.clear();
            m_isFinalised = false;
        }
    }

    // Finds or creates the record for a set and parameter. Both numbers are checked first, because
    // the code below subtracts 1 from each to get an index. Asking for set 3 of an empty
    // collection grows the vector to three slots, of which only the third is filled; the others
    // stay null, and readers must test for that.
    PushedParamData& DSDataAtExecQueryExecutor::Record(std::uint64_t in_parameterSet, std::uint16_t in_parameter)
    {
        if ((0 == in_parameter) || (in_parameter > GetNumParams()))
        {
            DROVO_THROW(Support::MakeError(DSMessage::InvalidParameterNumber,
                                           {Support::drovo_wstring(std::to_string(in_parameter))}));
        }
        if (0 == in_parameterSet)
        {
            DROVO_THROW(Support::MakeError(DSMessage::InvalidParameterNumber, {Support::drovo_wstring("0")}));
        }
        if (m_parameterSets.size() < in_parameterSet)
        {
            m_parameterSets.resize(in_parameterSet);
        }
        std::unique_ptr<PushedParamSet>& set = m_parameterSets[in_parameterSet - 1];
        if (!set)
        {
            set = std::make_unique<PushedParamSet>(GetNumParams());
        }
        std::unique_ptr<PushedParamData>& record = (*set)[in_parameter - 1];
        if (!record)
        {
            record = std::make_unique<PushedParamData>();
        }
        return *record;
    }

    void DSDataAtExecQueryExecutor::PushParamData(std::uint64_t in_parameterSet, std::uint16_t in_parameter,
                                                  const void* in_data, std::uint64_t in_length)
    {
        StartNewCollectionIfFinalised();
        PushedParamData& record = Record(in_parameterSet, in_parameter);
        // Marks the value as supplied, so that PushBoundParamData does not replace it with the
        // bound one.
        record.m_isPushed = true;
        // A null pointer makes the whole value NULL, and pieces already stored are then ignored
        // when the buffers are built. A non-null pointer with length 0 instead adds an empty
        // piece, which leaves the value empty but not NULL.
        if (nullptr == in_data)
        {
            record.m_isNull = true;
            return;
        }
        const auto* bytes = static_cast<const unsigned char*>(in_data);
        record.m_chunks.emplace_back(bytes, bytes + in_length);
        record.m_totalLength += in_length;
    }

    void DSDataAtExecQueryExecutor::DiscardPushedParamData()
    {
        m_parameterSets.clear();
        m_isFinalised = false;
    }

    void DSDataAtExecQueryExecutor::PushBoundParamData(DSI::IParameterSetIter* in_parameters)
    {
        StartNewCollectionIfFinalised();
        m_failedSets.clear();
        // A null iterator counts as no sets: the loop is skipped, but pushed values are still
        // joined and the collection is still finalised.
        const std::uint64_t count = (nullptr == in_parameters) ? 0 : in_parameters->GetParameterSetCount();
        std::vector<DSI::IParamSource*> sources;
        for (std::uint64_t set = 1; set <= count; ++set)
        {
            bool hasSet = false;
            try
            {
                hasSet = in_parameters->MoveNext();
            }
            catch (const Support::ErrorException& e)
            {
                // The iterator has moved past the set; its values are not used.
                m_failedSets.emplace(set, e);
                continue;
            }
            if (!hasSet)
            {
                break;
            }
            in_parameters->GetCurrentParameterSet()->GetParameters(sources);
            for (DSI::IParamSource* source : sources)
            {
                if (nullptr == source)
                {
                    continue;
                }
                // Values supplied at execution time arrived earlier through PushParamData; they
                // take their SQL type from their source all the same.
                PushedParamData& record = Record(set, source->GetParameterNumber());
                // Stored before the two tests below, since pushed values leave the loop there and
                // would otherwise have no type.
                record.m_sqlType = source->GetSQLType();
                if (source->IsPushedValue())
                {
                    continue;
                }
                if (record.m_isPushed)
                {
                    continue;
                }
                // Starts from an empty record, so if a parameter number occurs twice in a set, the
                // later source replaces the earlier value instead of being appended to it.
                record.m_chunks.clear();
                record.m_totalLength = 0;
                std::uint32_t length = 0;
                const void* data = source->GetInputData(length);
                record.m_isNull = (nullptr == data);
                if (!record.m_isNull)
                {
                    const auto* bytes = static_cast<const unsigned char*>(data);
                    record.m_chunks.emplace_back(bytes, bytes + length);
                    record.m_totalLength = length;
                }
            }
        }
        for (const std::unique_ptr<PushedParamSet>& set : m_parameterSets)
        {
            if (!set)
            {
                continue;
            }
            for (const std::unique_ptr<PushedParamData>& record : *set)
            {
                if (!record || record->m_isNull)
                {
                    continue;
                }
                // m_totalLength must equal the sum of the piece sizes, since the copies below rely
                // on this size. Pieces of 3 and 2 bytes give a buffer of 5, filled at offsets 0
                // and 3.
                record->m_buffer.resize(record->m_totalLength);
                std::size_t offset = 0;
                for (const std::vector<unsigned char>& chunk : record->m_chunks)
                {
                    // data() of an empty vector may be null, and memcpy must not be given a null
                    // pointer even for zero bytes.
                    if (!chunk.empty())
                    {
                        std::memcpy(record->m_buffer.data() + offset, chunk.data(), chunk.size());
                        offset += chunk.size();
                    }
                }
            }
        }
        m_isFinalised = true;
    }

    // Returns null for a set that did not fail. The pointer refers to an entry of m_failedSets, so
    // it must not be used after the next PushBoundParamData, which clears them.
    const Support::ErrorException* DSDataAtExecQueryExecutor::GetParameterSetFailure(std::uint64_t in_parameterSet) const
    {
        const auto failure = m_failedSets.find(in_parameterSet);
        return (m_failedSets.end() == failure) ? nullptr : &failure->second;
    }

    std::uint64_t DSDataAtExecQueryExecutor::GetParameterSetCount() const
    {
        // A failed set gets no slot of its own, so failures at the end would be missed by the
        // vector's size. If sets 1 and 2 have values and set 3 fails, the size is 2, the last
        // failed number is 3, and the count is 3.
        const std::uint64_t lastFailed = m_failedSets.empty() ? 0 : m_failedSets.rbegin()->first;
        return std::max<std::uint64_t>(m_parameterSets.size(), lastFailed);
    }

    const PushedParamData& DSDataAtExecQueryExecutor::GetParameterValue(std::uint64_t in_parameterSet,
                                                                        std::uint16_t in_parameter) const
    {
        // The order of the tests matters: each index is used only after its number is known to be
        // non-zero and within size, and each pointer is tested before it is followed. A set that
        // failed with nothing pushed for it ends in the error below, so callers should ask
        // GetParameterSetFailure first.
        const bool inRange = (0 != in_parameterSet) && (in_parameterSet <= m_parameterSets.size()) &&
                             (0 != in_parameter) && m_parameterSets[in_parameterSet - 1] &&
                             (in_parameter <= m_parameterSets[in_parameterSet - 1]->size()) &&
                             (*m_parameterSets[in_parameterSet - 1])[in_parameter - 1];
        if (!inRange)
        {
            DROVO_THROW(Support::MakeError(DSMessage::ParameterDataMissing,
                                           {Support::drovo_wstring(std::to_string(in_parameterSet)),
                                            Support::drovo_wstring(std::to_string(in_parameter))}));
        }
        return *(*m_parameterSets[in_parameterSet - 1])[in_parameter - 1];
    }
}
