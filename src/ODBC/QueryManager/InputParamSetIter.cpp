/*
 * Feeds input parameters to the data store one set at a time, and holds the packed store of values
 * converted ahead. MoveNext picks the next application row, advances the set counter and calls
 * PullInput, which points each source's APD record at that row. ConvertOne then fills the source
 * from the bound buffer or the packed store, or marks it as pushed. The store is read strictly
 * forwards, so a set that put a value in must take exactly one out, even when its conversion
 * fails.
 */
#include "ODBC/QueryManager/InputParamSetIter.h"

#include "ODBC/Descriptor/AppDescriptor.h"
#include "ODBC/Descriptor/AppDescriptorRecord.h"
#include "ODBC/Descriptor/ImplParamDescriptor.h"
#include "ODBC/Statement/Statement.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Tools/trace.h"

#include <cstring>

namespace Drovo::ODBC
{
    namespace
    {
        std::int64_t BindOffsetOf(AppDescriptor& in_apd)
        {
            const SQLLEN* offset = in_apd.GetHeader().m_bindOffsetPtr;
            return (nullptr == offset) ? 0 : static_cast<std::int64_t>(*offset);
        }

        void TraceCurrentException()
        {
            // Called inside a handler that goes on to rethrow, so a failure to describe the
            // exception is swallowed here and cannot replace the one being handled.
            try
            {
                const Support::ErrorException error = Support::ErrorException::GetCurrentExceptionAsErrorException();
                Support::drovo_trace(1, __func__, __FILE__, __LINE__, "%s", error.what());
            }
            catch (...)
            {
                Support::drovo_trace(1, __func__, __FILE__, __LINE__, "%s",
                                     "DROVO_ERROR_TRACE(ErrorException::GetCurrentExceptionAsErrorException()) threw!");
            }
        }

        [[noreturn]] void AbortOnCurrentException()
        {
            const Support::ErrorException error = Support::ErrorException::GetCurrentExceptionAsErrorException();
            DROVO_ABORT("Unexpected exception occurred: %s", error.what());
        }
    }

    // PreConvertedPushedParameterData ---------------------------------------------------------

    PreConvertedPushedParameterData::PreConvertedPushedParameterData(Statement& in_statement,
                                                                     SQLUSMALLINT in_paramCount)
        : PreConvertedPushedParameterData(*in_statement.GetAPD(), *in_statement.GetIPD(), in_paramCount)
    {
    }

    // Decides once, from the descriptors as they stand now, which parameters get a slot.
    // SQL_C_LONG to SQL_VARCHAR gets one with Length 0, SQL_C_CHAR to SQL_INTEGER gets one whose
    // Length is still unset, and SQL_C_CHAR to SQL_VARCHAR gets none. HasPreConvertedValues
    // reports this choice, not whether a value has been added.
    PreConvertedPushedParameterData::PreConvertedPushedParameterData(AppDescriptor& in_apd, ImplParamDescriptor& in_ipd,
                                                                     SQLUSMALLINT in_paramCount)
        : m_contexts(in_paramCount)
    {
        for (SQLUSMALLINT p = 1; p <= in_paramCount; ++p)
        {
            if (!in_ipd.HasRecord(p) || !in_apd.HasRecord(p))
            {
                continue;
            }
            const ImplParamDescriptorRecord& ipdRecord = *in_ipd.GetRecords()[p];
            const SQLSMALLINT type = ipdRecord.GetParameterType();
            if ((SQL_PARAM_INPUT != type) && (SQL_PARAM_INPUT_OUTPUT != type))
            {
                continue;
            }
            const Support::SqlTypeMetadata& sqlMetadata = ipdRecord.GetMetadata();
            const bool isVariableSql = sqlMetadata.IsBinaryType() || sqlMetadata.IsAnyCharacterType();
            const SQLSMALLINT cType = in_apd.GetRecords()[p]->GetConciseType();
            // SQL_C_DEFAULT counts as variable because the default C type of a character or binary
            // SQL type is itself character or binary.
            const bool isVariableC =
                (SQL_C_DEFAULT == cType) || (SQL_C_CHAR == cType) || (SQL_C_WCHAR == cType) || (SQL_C_BINARY == cType);
            // A character or binary transfer is pushed to the data store as it comes.
            if (isVariableSql && isVariableC)
            {
                continue;
            }
            Context& context = m_contexts[p - 1].emplace();
            if (isVariableSql)
            {
                // Set in advance so that AddConvertedValue does not take the first value's size
                // for a fixed width.
                context.Length = 0;
            }
        }
    }

    PreConvertedPushedParameterData::Context& PreConvertedPushedParameterData::ContextOf(SQLUSMALLINT in_paramNumber)
    {
        DROVO_ASSERT(HasPreConvertedValues(in_paramNumber));
        return *m_contexts[in_paramNumber - 1];
    }

    bool PreConvertedPushedParameterData::HasPreConvertedValues(SQLUSMALLINT in_paramNumber) const
    {
        return (in_paramNumber >= 1) && (in_paramNumber <= m_contexts.size()) &&
               m_contexts[in_paramNumber - 1].has_value();
    }

    // Packs one value at the end of the parameter's bytes. A variable-length value of 3 bytes
    // takes 8: the flag, a 4-byte length and the data. A fixed 4-byte value takes 5, as its length
    // is kept once in the context. NULL and default take the flag alone.
    void PreConvertedPushedParameterData::AddConvertedValue(SQLUSMALLINT in_paramNumber,
                                                            const Support::SqlData* in_value)
    {
        Context& ctxt = ContextOf(in_paramNumber);
        const std::size_t start = ctxt.Data.size();
        if (nullptr == in_value)
        {
            ctxt.Data.push_back(DEFAULT_VALUE);
        }
        else if (in_value->IsNull())
        {
            ctxt.Data.push_back(NULL_VALUE);
        }
        else
        {
            const std::uint32_t length = in_value->GetLength();
            // The first non-NULL value of a fixed-length type sets the width that later ones must
            // match, since no length is stored beside them. NULLs and defaults before it leave the
            // width unset.
            if (!ctxt.Length.has_value())
            {
                ctxt.Length = length;
            }
            DROVO_ASSERT(!*ctxt.Length || (length == *ctxt.Length));
            ctxt.Data.push_back(NON_NULL_VALUE);
            if (0 == *ctxt.Length)
            {
                const auto* lengthBytes = reinterpret_cast<const std::uint8_t*>(&length);
                ctxt.Data.insert(ctxt.Data.end(), lengthBytes, lengthBytes + sizeof(length));
            }
            const auto* bytes = static_cast<const std::uint8_t*>(const_cast<Support::SqlData*>(in_value)->GetBuffer());
            ctxt.Data.insert(ctxt.Data.end(), bytes, bytes + length);
        }
        // An index is kept and not a pointer, because a later insert may move the vector's
        // storage.
        ctxt.LastAddedValueIndex = start;
    }

    // Grows the value added last in place. A 3-byte value at index 0 fills 8 bytes; a 2-byte piece
    // makes that 10 and changes the stored length from 3 to 5. This works only while the value
    // lies at the very end of Data, which the assert on the total size checks.
    void PreConvertedPushedParameterData::AppendDataToPreviouslyAddedConvertedValue(SQLUSMALLINT in_paramNumber,
                                                                                    const Support::SqlData& in_piece)
    {
        Context& ctxt = ContextOf(in_paramNumber);
        DROVO_ASSERT(ctxt.Length.has_value());
        DROVO_ASSERT(!*ctxt.Length);
        DROVO_ASSERT(ctxt.LastAddedValueIndex + sizeof(std::uint32_t) < ctxt.Data.size());
        DROVO_ASSERT(NON_NULL_VALUE == ctxt.Data[ctxt.LastAddedValueIndex]);
        std::uint32_t length = 0;
        std::memcpy(&length, &ctxt.Data[ctxt.LastAddedValueIndex + 1], sizeof(length));
        DROVO_ASSERT(ctxt.LastAddedValueIndex + 1 + sizeof(std::uint32_t) + length == ctxt.Data.size());
        const std::uint32_t pieceLength = in_piece.GetLength();
        const auto* bytes = static_cast<const std::uint8_t*>(const_cast<Support::SqlData&>(in_piece).GetBuffer());
        ctxt.Data.insert(ctxt.Data.end(), bytes, bytes + pieceLength);
        length += pieceLength;
        std::memcpy(&ctxt.Data[ctxt.LastAddedValueIndex + 1], &length, sizeof(length));
    }

    // Moves the read position past the flag and any stored length, on to the first data byte; the
    // caller must still step over out_length bytes. For NULL and default no bytes follow and
    // out_length is left as it was.
    std::uint8_t PreConvertedPushedParameterData::ReadHeader(Context& io_ctxt, std::uint32_t& out_length)
    {
        DROVO_ASSERT(io_ctxt.ReadIndex < io_ctxt.Data.size());
        const std::uint8_t flag = io_ctxt.Data[io_ctxt.ReadIndex++];
        if ((NULL_VALUE == flag) || (DEFAULT_VALUE == flag))
        {
            return flag;
        }
        if (NON_NULL_VALUE != flag)
        {
            DROVO_ABORT("Invalid flag value %d", static_cast<int>(flag));
        }
        DROVO_ASSERT(io_ctxt.Length.has_value());
        out_length = *io_ctxt.Length;
        // Here 0 marks a variable length, so the real one is read from behind the flag. It may
        // itself be 0, for an empty value.
        if (0 == out_length)
        {
            DROVO_ASSERT(io_ctxt.ReadIndex + sizeof(out_length) <= io_ctxt.Data.size());
            std::memcpy(&out_length, &io_ctxt.Data[io_ctxt.ReadIndex], sizeof(out_length));
            io_ctxt.ReadIndex += sizeof(out_length);
        }
        DROVO_ASSERT(io_ctxt.ReadIndex + out_length <= io_ctxt.Data.size());
        return flag;
    }

    bool PreConvertedPushedParameterData::GetNextConvertedValue(SQLUSMALLINT in_paramNumber, Support::SqlData& io_value)
    {
        Context& ctxt = ContextOf(in_paramNumber);
        std::uint32_t length = 0;
        const std::uint8_t flag = ReadHeader(ctxt, length);
        if (DEFAULT_VALUE == flag)
        {
            return false;
        }
        if (NULL_VALUE == flag)
        {
            io_value.SetNull(true);
            return true;
        }
        io_value.SetNull(false);
        if (0 == *ctxt.Length)
        {
            io_value.SetLength(length);
        }
        // A fixed-length holder is not resized above, so its own length has to be enough for the
        // copy.
        if (io_value.GetLength() < length)
        {
            DROVO_ABORT("in_destSize = %u < %u = in_size_toCopy", io_value.GetLength(), length);
        }
        // An empty value at the end of Data leaves ReadIndex equal to the size, where indexing
        // would be out of range.
        if (0 != length)
        {
            std::memcpy(io_value.GetBuffer(), &ctxt.Data[ctxt.ReadIndex], length);
        }
        ctxt.ReadIndex += length;
        return true;
    }

    void PreConvertedPushedParameterData::SkipNextConvertedValue(SQLUSMALLINT in_paramNumber)
    {
        Context& ctxt = ContextOf(in_paramNumber);
        std::uint32_t length = 0;
        if (NON_NULL_VALUE == ReadHeader(ctxt, length))
        {
            ctxt.ReadIndex += length;
        }
    }

    // InputParamSetIter -----------------------------------------------------------------------

    InputParamSetIter::InputParamSetIter(Statement& in_statement, SQLUSMALLINT in_paramCount,
                                         const ParameterSets& in_sets, ParamValueConverter&& in_converter,
                                         PreConvertedPushedParameterData* in_preConverted)
        : InputParamSetIter(*in_statement.GetAPD(), *in_statement.GetIPD(), in_paramCount, in_sets,
                            std::move(in_converter), in_preConverted)
    {
    }

    InputParamSetIter::InputParamSetIter(AppDescriptor& in_apd, ImplParamDescriptor& in_ipd, SQLUSMALLINT in_paramCount,
                                         const ParameterSets& in_sets, ParamValueConverter&& in_converter,
                                         PreConvertedPushedParameterData* in_preConverted)
        : m_apd(in_apd), m_parameterSet(in_ipd, in_paramCount), m_setIterator(in_sets, false),
          m_numSets(in_sets.GetNumParameterSets()), m_preConverted(in_preConverted),
          m_converter(std::move(in_converter)), m_paramCount(in_paramCount)
    {
        m_converter.ResizeCache(in_paramCount);
    }

    InputParamSetIter::~InputParamSetIter() = default;

    // An exception from PullInput leaves both the row iterator and the set counter moved on, so a
    // further call goes to the next set and does not retry the failed one.
    bool InputParamSetIter::MoveNext()
    {
        std::size_t row = 0;
        if (!m_setIterator.GetNextParameterSet(row))
        {
            return false;
        }
        // Advanced before the conversion because ConvertOne numbers its errors with this counter.
        m_parameterSet.AdvanceSetCounter();
        PullInput(row);
        return true;
    }

    void InputParamSetIter::PullInput(std::size_t in_row)
    {
        const std::vector<std::unique_ptr<ExecuteParamSource>>& sources = m_parameterSet.GetSources();
        const std::int64_t bindOffset = BindOffsetOf(m_apd);
        const SQLULEN bindType = m_apd.GetHeader().m_bindType;
        std::size_t current = 0;
        try
        {
            for (; current < sources.size(); ++current)
            {
                const SQLUSMALLINT p = sources[current]->GetParameterNumber();
                AppDescriptorRecord& record = *m_apd.GetOrCreateRecord(p);
                // The at-row pointers that ConvertOne asks for depend on this, so it must come
                // first.
                record.SetOffset(bindType, bindOffset, in_row);
                ConvertOne(*sources[current], record, p);
            }
        }
        catch (...)
        {
            TraceCurrentException();
            // The stores of this and the later parameters skip this set's value, so that the next
            // set reads its own.
            try
            {
                for (; current < sources.size(); ++current)
                {
                    const SQLUSMALLINT p = sources[current]->GetParameterNumber();
                    AppDescriptorRecord& record = *m_apd.GetOrCreateRecord(p);
                    record.SetOffset(bindType, bindOffset, in_row);
                    // Only a value sent at execution time has an entry in the store; skipping one
                    // for a set with a bound value would drop the entry of a later set. The
                    // records after the failed one had not been moved to this row yet, hence the
                    // SetOffset before this test.
                    if ((nullptr != m_preConverted) && record.IsDataAtExecutionAtRow() &&
                        m_preConverted->HasPreConvertedValues(p))
                    {
                        // The failed parameter has not used up its entry either, because
                        // ConvertOne aborts when reading the store fails, so the skipping starts
                        // with it.
                        m_preConverted->SkipNextConvertedValue(p);
                    }
                }
            }
            catch (...)
            {
                // With some stores skipped and others not, later sets would be given the wrong
                // values, so the iteration cannot go on.
                AbortOnCurrentException();
            }
            Support::drovo_trace(1, __func__, __FILE__, __LINE__, "%s", "Rethrowing current exception");
            throw;
        }
    }

    void InputParamSetIter::ConvertOne(ExecuteParamSource& io_source, AppDescriptorRecord& io_record,
                                       SQLUSMALLINT in_paramNumber)
    {
        // The sources are reused for each set, so a NULL, pushed or default mark from the previous
        // one must not stay.
        io_source.SetNullValue(false);
        io_source.SetPushedValue(false);
        io_source.SetDefaultValue(false);
        const std::uint64_t setNumber = m_parameterSet.GetSetCounter();
        const SQLLEN* indicator = io_record.GetIndicatorPtrAtRow();
        const SQLLEN* length = io_record.GetOctetLengthPtrAtRow();
        Support::SqlCData& cData = io_record.GetCData();
        // A null buffer is refused only when the indicator announces data: a length from 0 up, or
        // SQL_NTS (-3). SQL_NULL_DATA (-1) and SQL_DATA_AT_EXEC (-2) need no buffer and go on to
        // the converter, as does a null indicator pointer.
        if ((nullptr == cData.GetBuffer()) && (nullptr != indicator) && ((LoadLength(indicator) >= 0) || (SQL_NTS == LoadLength(indicator))))
        {
            ParamValueConverter::ThrowInvalidUseOfNullPointerException(setNumber, in_paramNumber);
        }
        if (m_converter.ConvertValue(length, indicator, cData, setNumber, in_paramNumber, io_source))
        {
            return;
        }
        if ((nullptr != m_preConverted) && m_preConverted->HasPreConvertedValues(in_paramNumber))
        {
            try
            {
                if (!m_preConverted->GetNextConvertedValue(in_paramNumber, io_source.GetSqlData()))
                {
                    io_source.SetDefaultValue(true);
                }
            }
            catch (...)
            {
                // GetNextConvertedValue may already have stepped over the flag, so after an
                // exception PullInput could not skip the entry correctly.
                AbortOnCurrentException();
            }
            return;
        }
        // Reached when there is no store or the parameter has no slot in it, as for a character
        // transfer.
        io_source.SetPushedValue(true);
    }
}
