/*
 * Stores parameter descriptions in a vector indexed by parameter number, with slot 0 as a
 * placeholder and null slots for parameters not yet described. Field calls are sorted into header,
 * record and custom fields; writes create records on demand, while reads fall back to a shared
 * default record. PopulateParameters and UpdateParameters open a callback phase in which the
 * executor calls back RegisterParameter or GetParameter to obtain sources built over the records.
 * When the executor returns, the records are synchronised and checked, and the phase is closed on
 * success and on failure alike. The statement's lock guards this state and is taken again by
 * nested calls.
 */
#include "ODBC/Descriptor/ImplParamDescriptor.h"

#include "DSI/Interfaces/IConnection.h"
#include "DSI/Interfaces/IQueryExecutor.h"
#include "ODBC/Connection/Connection.h"
#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/Descriptor/DescriptorHelper.h"
#include "ODBC/Descriptor/ParamCallbackErrors.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/CriticalSection.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace Drovo::ODBC
{
    using Support::CriticalSectionLock;
    using Support::drovo_wstring;
    using Support::ErrorException;

    namespace
    {
        constexpr const char* LOG_NAMESPACE = "Drovo::ODBC";
        constexpr const char* LOG_CLASS = "ImplParamDescriptor";

        // Fields accepted for both reading and writing. IsRecordField adds the few that are valid
        // in one direction.
        constexpr std::array<SQLSMALLINT, 18> RECORD_FIELDS = {
            SQL_DESC_CONCISE_TYPE,
            SQL_DESC_UNSIGNED,
            SQL_DESC_FIXED_PREC_SCALE,
            SQL_DESC_CASE_SENSITIVE,
            SQL_DESC_TYPE_NAME,
            SQL_DESC_DATETIME_INTERVAL_PRECISION,
            SQL_DESC_LOCAL_TYPE_NAME,
            SQL_DESC_NUM_PREC_RADIX,
            SQL_DESC_PARAMETER_TYPE,
            SQL_DESC_TYPE,
            SQL_DESC_LENGTH,
            SQL_DESC_PRECISION,
            SQL_DESC_SCALE,
            SQL_DESC_DATETIME_INTERVAL_CODE,
            SQL_DESC_NULLABLE,
            SQL_DESC_NAME,
            SQL_DESC_UNNAMED,
            SQL_DESC_OCTET_LENGTH,
        };
        static_assert(RECORD_FIELDS.size() == 18, "the record fields of the implementation parameter descriptor");

        constexpr std::array<SQLSMALLINT, 4> HEADER_FIELDS = {
            SQL_DESC_ALLOC_TYPE,
            SQL_DESC_ARRAY_STATUS_PTR,
            SQL_DESC_COUNT,
            SQL_DESC_ROWS_PROCESSED_PTR,
        };
        static_assert(HEADER_FIELDS.size() == 4, "the header fields of the implementation parameter descriptor");

        // Consulted by RejectReadOnlyField, not by SetField. That lets CopyDesc write
        // SQL_DESC_UNSIGNED and SQL_DESC_CASE_SENSITIVE through SetField although both are listed
        // here.
        constexpr std::array<SQLSMALLINT, 8> READ_ONLY_FIELDS = {
            SQL_DESC_ALLOC_TYPE, SQL_DESC_UNSIGNED,        SQL_DESC_FIXED_PREC_SCALE, SQL_DESC_CASE_SENSITIVE,
            SQL_DESC_TYPE_NAME,  SQL_DESC_LOCAL_TYPE_NAME, SQL_DESC_NUM_PREC_RADIX,   SQL_DESC_NULLABLE,
        };
        static_assert(READ_ONLY_FIELDS.size() == 8, "the fields an application may not set on the IPD");

        template <std::size_t N>
        bool Contains(const std::array<SQLSMALLINT, N>& in_fields, SQLSMALLINT in_fieldIdentifier)
        {
            return in_fields.end() != std::find(in_fields.begin(), in_fields.end(), in_fieldIdentifier);
        }

    }

    // The table starts with the empty slot 0, so parameter numbers index it directly.
    // m_dsiConnection must stay declared before m_defaultRecord, because members are initialised
    // in declaration order and the default record's initialiser reads it.
    ImplParamDescriptor::ImplParamDescriptor(SQLHDESC in_handle, Support::IMessageSource* in_messageSource,
                                             Support::ILogger* in_log, Support::CriticalSection& in_statementLock,
                                             Connection* in_connection)
        : Descriptor(in_handle, in_messageSource, in_log, &in_statementLock, in_connection), m_records(1),
          m_dsiConnection(&in_connection->GetDSIConnection()),
          m_defaultRecord(std::make_unique<ImplParamDescriptorRecord>(m_dsiConnection, 0))
    {
    }

    ImplParamDescriptor::~ImplParamDescriptor()
    {
        // The callback sources were built over the records, so they are released before them.
        m_callbackSlots.clear();
        m_defaultRecord.reset();
        m_records.clear();
    }

    bool ImplParamDescriptor::IsHeaderField(SQLSMALLINT in_fieldIdentifier) const
    {
        return Contains(HEADER_FIELDS, in_fieldIdentifier);
    }

    bool ImplParamDescriptor::IsRecordField(SQLSMALLINT in_fieldIdentifier, bool in_forWrite)
    {
        if (Contains(RECORD_FIELDS, in_fieldIdentifier))
        {
            return true;
        }
        // SQL_DESC_DATA_PTR counts as a record field for writes alone, and the two driver fields
        // for reads alone. A read of SQL_DESC_DATA_PTR therefore goes on to the custom field
        // lookup in GetField.
        return in_forWrite ? (SQL_DESC_DATA_PTR == in_fieldIdentifier)
                           : ((DESC_FIELD_ENCODING == in_fieldIdentifier) ||
                              (DESC_FIELD_EXTRA_ATTRIBUTE == in_fieldIdentifier));
    }

    void ImplParamDescriptor::RejectReadOnlyField(SQLSMALLINT in_fieldIdentifier)
    {
        if (Contains(READ_ONLY_FIELDS, in_fieldIdentifier))
        {
            DROVO_THROW(MakeError(ODBCMessage::ReadOnlyDescField));
        }
    }

    ImplParamDescriptorRecord* ImplParamDescriptor::FindCustomFieldRecord(SQLSMALLINT in_recNumber,
                                                                          SQLSMALLINT in_fieldIdentifier)
    {
        // Zero and negative numbers are refused before the cast, which would turn a negative one
        // into a huge index. Null means "not a custom field of a described record", and the caller
        // decides whether that is an error; the default record is not considered here.
        if ((in_recNumber <= 0) || (static_cast<std::size_t>(in_recNumber) >= m_records.size()))
        {
            return nullptr;
        }
        ImplParamDescriptorRecord* record = m_records[static_cast<std::size_t>(in_recNumber)].get();
        return ((nullptr != record) && record->IsCustomField(in_fieldIdentifier)) ? record : nullptr;
    }

    void ImplParamDescriptor::ResizeRecords(std::size_t in_size)
    {
        // Slot 0 must survive each resize, so a requested size of 0 still leaves one slot.
        m_records.resize(std::max<std::size_t>(in_size, 1));
    }

    // Tells an undescribed slot from one that does not exist. With four slots (0 to 3) and nothing
    // in slot 2, number 2 yields the default record, while number 4 throws. The default record is
    // shared by the undescribed parameters, so use the result for reading; writers go through
    // GetOrCreateRecord.
    ImplParamDescriptorRecord* ImplParamDescriptor::GetRecordOrDefault(SQLUSMALLINT in_paramNumber)
    {
        if (in_paramNumber >= m_records.size())
        {
            DROVO_THROW(MakeError(ODBCMessage::InvalidDescIndex));
        }
        ImplParamDescriptorRecord* record = m_records[in_paramNumber].get();
        return (nullptr == record) ? m_defaultRecord.get() : record;
    }

    ImplParamDescriptorRecord* ImplParamDescriptor::GetOrCreateRecord(SQLUSMALLINT in_paramNumber)
    {
        if (in_paramNumber >= m_records.size())
        {
            // Growing may leave gaps: asking for parameter 3 in a new table gives four slots and a
            // count of 3, with slots 1 and 2 null. Existing record pointers stay valid, since the
            // vector moves the unique_ptrs and not the records they own.
            m_records.resize(static_cast<std::size_t>(in_paramNumber) + 1);
            m_header.m_count = static_cast<SQLSMALLINT>(in_paramNumber);
        }
        if (!m_records[in_paramNumber])
        {
            m_records[in_paramNumber] = std::make_unique<ImplParamDescriptorRecord>(m_dsiConnection, in_paramNumber);
            // A record created after SetSemantics ran would otherwise lack the hooks, as that
            // method reaches just the records existing at the time.
            m_records[in_paramNumber]->SetSemantics(m_semantics);
        }
        return m_records[in_paramNumber].get();
    }

    bool ImplParamDescriptor::HasRecord(SQLUSMALLINT in_recNumber)
    {
        return (in_recNumber < m_records.size()) && m_records[in_recNumber];
    }

    void ImplParamDescriptor::ClearRecords()
    {
        CriticalSectionLock lock(*m_lock);
        m_records.clear();
        // Slot 0 has to come back at once, since the other methods index from 1 and iterate from
        // begin() + 1.
        m_records.resize(1);
        m_header.m_count = 0;
    }

    void ImplParamDescriptor::RecountRecords()
    {
        SQLSMALLINT highest = 0;
        // Walks down from the top slot and stops before slot 0. With five slots and records at 1
        // and 2, slots 4 and 3 are skipped and the count becomes 2; with no records it becomes 0.
        // The vector keeps its size.
        for (std::size_t i = m_records.size(); i > 1; --i)
        {
            if (m_records[i - 1])
            {
                highest = static_cast<SQLSMALLINT>(i - 1);
                break;
            }
        }
        m_header.m_count = highest;
    }

    void ImplParamDescriptor::DropRecord(SQLUSMALLINT in_recNumber)
    {
        CriticalSectionLock lock(*m_lock);
        if (in_recNumber < m_records.size())
        {
            m_records[in_recNumber].reset();
        }
        // Dropping a record below the count just leaves a gap. Dropping the last one lowers the
        // count past older gaps too: with records 1, 2 and 4, dropping 4 cuts the table to slots 0
        // to 3, and the recount then finds 2.
        if (static_cast<SQLSMALLINT>(in_recNumber) == m_header.m_count)
        {
            ResizeRecords(in_recNumber);
            RecountRecords();
        }
    }

    // Takes no lock itself. Records beyond in_paramCount are ignored, so a count of 3 satisfies a
    // request for 2.
    void ImplParamDescriptor::CheckRecordsSequential(SQLUSMALLINT in_paramCount)
    {
        bool sequential = m_header.m_count >= static_cast<SQLSMALLINT>(in_paramCount);
        for (SQLUSMALLINT i = 1; sequential && (i <= in_paramCount); ++i)
        {
            sequential = HasRecord(i);
        }
        if (!sequential)
        {
            DROVO_THROW(MakeError(ODBCMessage::DescRecNotSeq));
        }
        // Runs as a second pass, so that a gap anywhere in the range is reported before an
        // inconsistent record, and each slot read here is known to be filled.
        for (SQLUSMALLINT i = 1; i <= in_paramCount; ++i)
        {
            ImplParamDescriptorRecord& record = *m_records[i];
            record.CheckConsistency(record.GetMetadata().GetSqlType(), record.GetMetadata());
        }
    }

    void ImplParamDescriptor::GetField(DiagManager* io_diags, SQLSMALLINT in_recNumber, SQLSMALLINT in_fieldIdentifier,
                                       SQLPOINTER out_value, SQLINTEGER in_bufferLength, SQLINTEGER* out_stringLength,
                                       bool in_lengthsInChars)
    {
        CriticalSectionLock lock(*m_lock);
        // Header fields ignore the record number, so they are handled before record 0 is refused.
        // The order of the tests also means that a custom field is looked up last and cannot
        // replace a standard one.
        if (IsHeaderField(in_fieldIdentifier))
        {
            m_header.GetField(in_fieldIdentifier, out_value, out_stringLength);
            return;
        }
        if (IsRecordField(in_fieldIdentifier, false))
        {
            if (0 == in_recNumber)
            {
                DescriptorHelper::ThrowBookmarkNotSupported();
            }
            GetRecordOrDefault(static_cast<SQLUSMALLINT>(in_recNumber))
                ->GetField(io_diags, in_fieldIdentifier, out_value, in_bufferLength, out_stringLength,
                           in_lengthsInChars);
            // The record's type code is adapted in the caller's buffer to the ODBC version of this
            // descriptor; the record itself is not changed. The null test is needed because the
            // value is read back through out_value.
            if ((SQL_DESC_CONCISE_TYPE == in_fieldIdentifier) && (nullptr != out_value))
            {
                auto* type = static_cast<SQLSMALLINT*>(out_value);
                *type = DescriptorHelper::AdaptConciseTypeWithOdbcVersion(*type, m_diagMgr.GetODBCVersion());
            }
            return;
        }
        ImplParamDescriptorRecord* record = FindCustomFieldRecord(in_recNumber, in_fieldIdentifier);
        if (nullptr == record)
        {
            DescriptorHelper::ThrowInvalidFieldIdent();
        }
        record->GetCustomField(io_diags, in_fieldIdentifier, out_value, in_bufferLength, out_stringLength,
                               in_lengthsInChars);
    }

    // Custom fields are not accepted here; they are written through SetDescField. A record number
    // above the current count is no error, as the table grows to hold it.
    void ImplParamDescriptor::SetField(SQLSMALLINT in_recNumber, SQLSMALLINT in_fieldIdentifier, SQLPOINTER in_value,
                                       SQLINTEGER in_bufferLength)
    {
        CriticalSectionLock lock(*m_lock);
        if (IsHeaderField(in_fieldIdentifier))
        {
            m_header.SetField(in_fieldIdentifier, in_value);
            if (SQL_DESC_COUNT == in_fieldIdentifier)
            {
                // The header already holds the new count, and slot 0 needs one more: a count of 3
                // gives four slots. Lowering the count destroys the records above it, and raising
                // it adds null slots that read as the default record.
                ResizeRecords(static_cast<std::size_t>(m_header.m_count) + 1);
            }
            return;
        }
        if (IsRecordField(in_fieldIdentifier, true))
        {
            if (0 == in_recNumber)
            {
                DescriptorHelper::ThrowBookmarkNotSupported();
            }
            GetOrCreateRecord(static_cast<SQLUSMALLINT>(in_recNumber))
                ->SetField(in_fieldIdentifier, in_value, in_bufferLength);
            return;
        }
        DescriptorHelper::ThrowInvalidFieldIdent();
    }

    void ImplParamDescriptor::SetDescField(SQLSMALLINT in_recNumber, SQLSMALLINT in_fieldIdentifier,
                                           SQLPOINTER in_value, SQLINTEGER in_bufferLength)
    {
        CriticalSectionLock lock(*m_lock);
        if (SQL_DESC_UNNAMED == in_fieldIdentifier)
        {
            if (0 == in_recNumber)
            {
                DescriptorHelper::ThrowBookmarkNotSupported();
            }
            // The integer travels in the pointer argument itself, so it is cast and not
            // dereferenced. SQL_NAMED is refused here because a parameter becomes named by setting
            // SQL_DESC_NAME.
            if (SQL_NAMED == static_cast<SQLSMALLINT>(reinterpret_cast<std::uintptr_t>(in_value)))
            {
                DROVO_THROW(MakeError(ODBCMessage::DescUnnamedNotAllowed));
            }
        }
        else if (ImplParamDescriptorRecord* record = FindCustomFieldRecord(in_recNumber, in_fieldIdentifier))
        {
            // A custom field is complete at this point and does not pass through the base class,
            // which handles the remaining fields.
            record->SetCustomField(in_fieldIdentifier, in_value, in_bufferLength);
            return;
        }
        Descriptor::SetDescField(in_recNumber, in_fieldIdentifier, in_value, in_bufferLength);
    }

    void ImplParamDescriptor::GetRecord(DiagManager* io_diags, SQLSMALLINT in_recNumber, SQLWCHAR* out_name,
                                        SQLSMALLINT in_bufferLength, SQLSMALLINT* out_stringLength,
                                        SQLSMALLINT* out_type, SQLSMALLINT* out_subType, SQLLEN* out_length,
                                        SQLSMALLINT* out_precision, SQLSMALLINT* out_scale, SQLSMALLINT* out_nullable)
    {
        // GetField takes the same lock again further down, so the lock must be re-entrant on one
        // thread. CopyDesc and the callback phases depend on this as well.
        CriticalSectionLock lock(*m_lock);
        if (0 == in_recNumber)
        {
            DescriptorHelper::ThrowBookmarkNotSupported();
        }
        // Looked up before any output is written, so a number beyond the table fails with the
        // caller's buffers untouched. An undescribed parameter reports the default record's
        // values.
        ImplParamDescriptorRecord* record = GetRecordOrDefault(static_cast<SQLUSMALLINT>(in_recNumber));
        // Goes straight to the record and so skips the version adaptation that GetField applies to
        // SQL_DESC_CONCISE_TYPE.
        const auto read = [&](SQLSMALLINT in_field, SQLPOINTER out_target, SQLINTEGER in_capacity,
                              SQLINTEGER* out_written, bool in_inChars)
        {
            record->GetField(io_diags, in_field, out_target, in_capacity, out_written, in_inChars);
        };
        // The name is read as SQLGetDescField reads it.
        const auto readName = [&](SQLSMALLINT in_field, SQLPOINTER out_target, SQLINTEGER in_capacity,
                                  SQLINTEGER* out_written, bool in_inChars)
        {
            GetField(io_diags, in_recNumber, in_field, out_target, in_capacity, out_written, in_inChars);
        };
        DescriptorHelper::ReadRecordOutputs(readName, read, out_name, in_bufferLength, out_stringLength, out_type,
                                            out_subType, out_length, out_precision, out_scale, out_nullable);
    }

    void ImplParamDescriptor::SetRecord(SQLSMALLINT in_recNumber, SQLSMALLINT in_type, SQLSMALLINT in_subType,
                                        SQLLEN in_length, SQLSMALLINT in_precision, SQLSMALLINT in_scale,
                                        SQLPOINTER in_data, SQLLEN*, SQLLEN*)
    {
        if (0 == in_recNumber)
        {
            DescriptorHelper::ThrowBookmarkNotSupported();
        }
        CriticalSectionLock lock(*m_lock);
        ImplParamDescriptorRecord* record = GetOrCreateRecord(static_cast<SQLUSMALLINT>(in_recNumber));
        // For the two verbose types in_subType picks the concise type, as SQL_DATETIME with
        // SQL_CODE_DATE stands for SQL_TYPE_DATE. For other types in_subType is ignored.
        if ((SQL_DATETIME == in_type) || (SQL_INTERVAL == in_type))
        {
            SQLSMALLINT concise = (SQL_DATETIME == in_type) ? DescriptorHelper::DatetimeCodeToConciseType(in_subType)
                                                            : DescriptorHelper::IntervalCodeToConciseType(in_subType);
            record->SetField(SQL_DESC_CONCISE_TYPE, &concise, SQL_IS_SMALLINT);
        }
        else
        {
            record->SetField(SQL_DESC_TYPE, &in_type, SQL_IS_SMALLINT);
        }
        record->SetField(SQL_DESC_OCTET_LENGTH, &in_length, SQL_IS_INTEGER);
        record->SetField(SQL_DESC_PRECISION, &in_precision, SQL_IS_SMALLINT);
        record->SetField(SQL_DESC_SCALE, &in_scale, SQL_IS_SMALLINT);
        // Must come last: in ODBC, setting this field on an IPD asks for a consistency check,
        // which should see the new type, precision and scale. The pointer is passed as it is,
        // while the other fields pass the address of a value.
        record->SetField(SQL_DESC_DATA_PTR, in_data, SQL_IS_POINTER);
    }

    // Replaces the header fields and records with those of in_source. The old records are dropped
    // before the source's records are read, so an exception on the way leaves a partial copy and
    // not the previous state.
    void ImplParamDescriptor::CopyDesc(Descriptor* in_source)
    {
        CriticalSectionLock lock(*m_lock);
        CopyCommonHeaderFields(in_source);
        // Kept in a local because the header's count changes while the records are rebuilt. With a
        // count of 5 and source records at 1 and 3, the loop must still run to 5, while writing
        // record 3 leaves the header's count at 3.
        const SQLSMALLINT count = m_header.m_count;
        m_records.clear();
        m_records.resize(1);
        try
        {
            in_source->GetField(nullptr, 0, SQL_DESC_ROWS_PROCESSED_PTR, &m_header.m_rowsProcessedPtr, 0, nullptr,
                                false);
        }
        catch (const ErrorException& in_exception)
        {
            // Not every kind of descriptor has this field. An invalid-field error keeps the
            // current pointer, and other errors end the copy.
            if (!DescriptorHelper::IsInvalidFieldError(in_exception))
            {
                throw;
            }
        }

        // Copies a field that the source may lack. The type of in_zero sets the width of the
        // temporary that is read into and written from, so it must match the field's ODBC type:
        // SQLINTEGER for SQL_DESC_CASE_SENSITIVE, SQLSMALLINT for the other two.
        auto copyOptional = [&](SQLSMALLINT in_recNumber, SQLSMALLINT in_field, auto in_zero)
        {
            try
            {
                auto value = in_zero;
                in_source->GetNonStringField(in_recNumber, in_field, &value);
                SetField(in_recNumber, in_field, &value, 0);
            }
            catch (const ErrorException& in_exception)
            {
                if (!DescriptorHelper::IsInvalidFieldError(in_exception))
                {
                    ERROR_LOG_SWALLOW_EXCEPTIONS(m_log, LOG_NAMESPACE, LOG_CLASS, "CopyDesc",
                                                 "Rethrowing current exception");
                    throw;
                }
            }
        };

        for (SQLSMALLINT recNumber = 1; recNumber <= count; ++recNumber)
        {
            // A gap in the source stays a gap here, because the first SetField for a number would
            // create its record.
            if (!in_source->HasRecord(static_cast<SQLUSMALLINT>(recNumber)))
            {
                continue;
            }
            CopyTypeFields(in_source, recNumber, recNumber);
            // Read outside copyOptional, so a source that cannot supply this field makes the whole
            // copy fail.
            SQLSMALLINT isUnsigned = 0;
            in_source->GetNonStringField(recNumber, SQL_DESC_UNSIGNED, &isUnsigned);
            SetField(recNumber, SQL_DESC_UNSIGNED, &isUnsigned, SQL_IS_SMALLINT);
            copyOptional(recNumber, SQL_DESC_PARAMETER_TYPE, SQLSMALLINT{0});
            copyOptional(recNumber, SQL_DESC_CASE_SENSITIVE, SQLINTEGER{0});
            copyOptional(recNumber, SQL_DESC_UNNAMED, SQLSMALLINT{0});
            try
            {
                // The first read has no buffer and fetches just the length, in bytes. A name of 6
                // bytes gives 6 / 2 + 1 = 4 characters, the last for the terminator. The vector is
                // zero-filled, so name[0] is defined even if nothing is written.
                SQLINTEGER nameLength = 0;
                in_source->GetField(&m_diagMgr, recNumber, SQL_DESC_NAME, nullptr, 0, &nameLength, false);
                std::vector<char16_t> name(
                    static_cast<std::size_t>(std::max<SQLINTEGER>(nameLength, 0)) / sizeof(char16_t) + 1, u'\0');
                in_source->GetField(&m_diagMgr, recNumber, SQL_DESC_NAME, name.data(),
                                    static_cast<SQLINTEGER>(name.size() * sizeof(char16_t)), &nameLength, false);
                // The buffer was sized from the reported length, so a truncation warning here
                // would mean that the two reads disagree.
                DROVO_ASSERT(!m_diagMgr.HasWarning());
                // Setting a name marks the parameter named: an empty name keeps the copied
                // SQL_DESC_UNNAMED.
                if (u'\0' != name[0])
                {
                    SetField(recNumber, SQL_DESC_NAME, name.data(), SQL_NTS);
                }
            }
            catch (const ErrorException& in_exception)
            {
                if (!DescriptorHelper::IsInvalidFieldError(in_exception))
                {
                    throw;
                }
            }
        }
    }

    void ImplParamDescriptor::SetSemantics(DSI::ODBCSemantics* in_semantics)
    {
        CriticalSectionLock lock(*m_lock);
        m_semantics = in_semantics;
        // The default record needs the hooks as well, since it answers reads for undescribed
        // parameters.
        m_defaultRecord->SetSemantics(in_semantics);
        for (const auto& record : m_records)
        {
            if (record)
            {
                record->SetSemantics(in_semantics);
            }
        }
    }

    void ImplParamDescriptor::EndCallbackPhase()
    {
        // Destroys the sources handed out during the phase, so a pointer obtained from
        // RegisterParameter or GetParameter must not be used afterwards. Callers hold the lock.
        m_callbackSlots.clear();
        m_callbackState = NOT_IN_POPULATE_OR_UPDATE_PARAMETERS;
    }

    void ImplParamDescriptor::PopulateParameters(DSI::IQueryExecutor& in_executor)
    {
        CriticalSectionLock lock(*m_lock);
        // A callback that starts another phase would replace the slots in use, so phases must not
        // nest.
        DROVO_ASSERT(NOT_IN_POPULATE_OR_UPDATE_PARAMETERS == m_callbackState);
        m_callbackState = IN_POPULATE_PARAMETERS;
        try
        {
            // Inside the try block, so that a failure here also resets the state. Otherwise the
            // assertion above would fail on the next call.
            m_numParameters = in_executor.GetNumParams();
            m_callbackSlots.clear();
            // Null slots mark parameters not registered in this run. Records left from earlier are
            // not cleared here; registration reuses them, so an old record alone does not count as
            // populated.
            m_callbackSlots.resize(m_numParameters);
            in_executor.PopulateParameters(*this);
            const auto firstEmpty = std::find(m_callbackSlots.begin(), m_callbackSlots.end(), nullptr);
            if (firstEmpty != m_callbackSlots.end())
            {
                // The slots start at 0 and parameters at 1. If 1 and 3 of three are registered,
                // the first null slot is index 1, so the message names parameter 2 and the total
                // 3.
                const std::size_t missing = static_cast<std::size_t>(firstEmpty - m_callbackSlots.begin()) + 1;
                DROVO_THROW(MakeCallbackError(
                    ODBCMessage::NotAllParamsPopulated,
                    {drovo_wstring(std::to_string(missing)), drovo_wstring(std::to_string(m_numParameters))}));
            }
            for (SQLUSMALLINT i = 1; i <= m_numParameters; ++i)
            {
                // Holds because RegisterParameter creates the record before it fills the slot.
                DROVO_ASSERT(m_records[i]);
                ImplParamDescriptorRecord& record = *m_records[i];
                // A data store may have retyped the metadata in place rather than through the source.
                record.SyncTypeFields();
                record.CheckConsistency(record.GetMetadata().GetSqlType(), record.GetMetadata());
            }
        }
        catch (...)
        {
            EndCallbackPhase();
            ERROR_LOG_SWALLOW_EXCEPTIONS(m_log, LOG_NAMESPACE, LOG_CLASS, "PopulateParameters",
                                         "Rethrowing current exception");
            throw;
        }
        EndCallbackPhase();
    }

    DSI::IParamSource* ImplParamDescriptor::RegisterParameter(std::uint16_t in_paramNumber)
    {
        CriticalSectionLock lock(*m_lock);
        if (IN_POPULATE_PARAMETERS != m_callbackState)
        {
            DROVO_THROW(MakeCallbackError<DSI::BadStateException>(ODBCMessage::ParamRegistNotPermit));
        }
        // Checked before the subtraction below, which would turn 0 into index -1. Numbers above
        // the executor's own count are refused, so a callback cannot grow the table past it.
        if ((0 == in_paramNumber) || (in_paramNumber > m_numParameters))
        {
            DROVO_THROW(MakeCallbackError(ODBCMessage::InvalidParamRegistIndex));
        }
        std::unique_ptr<AutoPopulateParamSource>& slot = m_callbackSlots[in_paramNumber - 1];
        // Registering a number twice returns the same source. The slot owns it, and the caller
        // gets a borrowed pointer that lasts until the phase ends.
        if (!slot)
        {
            try
            {
                slot = std::make_unique<AutoPopulateParamSource>(*GetOrCreateRecord(in_paramNumber));
            }
            catch (...)
            {
                // Errors raised while making the record or its source leave in the form used for
                // callback errors, because the caller is the data store.
                RethrowAsCallbackException();
            }
        }
        return slot.get();
    }

    void ImplParamDescriptor::UpdateParameters(DSI::IQueryExecutor& in_executor, SQLUSMALLINT in_paramCount)
    {
        CriticalSectionLock lock(*m_lock);
        DROVO_ASSERT(NOT_IN_POPULATE_OR_UPDATE_PARAMETERS == m_callbackState);
        // The iterator ranges below would run past the end without this bound.
        // CheckRecordsSequential tests the same condition but reports an ODBC error instead of
        // asserting.
        DROVO_ASSERT(in_paramCount < m_records.size());
        DROVO_ASSERT(std::all_of(m_records.begin() + 1, m_records.begin() + 1 + in_paramCount,
                                 [](const std::unique_ptr<ImplParamDescriptorRecord>& in_record)
                                 { return !!in_record; }));
        const bool anyModified = std::any_of(m_records.begin() + 1, m_records.begin() + 1 + in_paramCount,
                                             [](const std::unique_ptr<ImplParamDescriptorRecord>& in_record)
                                             { return in_record->IsModified(); });
        // Returns before the state changes, so there is no phase to close. One modified record is
        // enough to call the executor for the whole range.
        if (!anyModified)
        {
            return;
        }
        m_callbackState = IN_UPDATE_PARAMETERS;
        m_numParameters = in_paramCount;
        m_callbackSlots.clear();
        m_callbackSlots.resize(in_paramCount);
        try
        {
            in_executor.UpdateParameters(*this);
            for (SQLUSMALLINT i = 1; i <= in_paramCount; ++i)
            {
                // Unlike population, an update may skip parameters. A filled slot shows that the
                // data store fetched that parameter and may have retyped it, so just those are
                // checked again.
                if (m_callbackSlots[i - 1])
                {
                    ImplParamDescriptorRecord& record = *m_records[i];
                    record.SyncTypeFields();
                    record.CheckConsistency(record.GetMetadata().GetSqlType(), record.GetMetadata());
                }
            }
        }
        catch (...)
        {
            EndCallbackPhase();
            ERROR_LOG_SWALLOW_EXCEPTIONS(m_log, LOG_NAMESPACE, LOG_CLASS, "UpdateParameters",
                                         "Rethrowing current exception");
            throw;
        }
        EndCallbackPhase();
    }

    DSI::IParamSource* ImplParamDescriptor::GetParameter(std::uint16_t in_paramNumber)
    {
        CriticalSectionLock lock(*m_lock);
        if (IN_UPDATE_PARAMETERS != m_callbackState)
        {
            DROVO_THROW(MakeCallbackError<DSI::BadStateException>(ODBCMessage::ParamUpdatingNotPermit));
        }
        if (0 == in_paramNumber)
        {
            DROVO_THROW(MakeCallbackError(ODBCMessage::InvalidParamUpdateIndex));
        }
        // A number past the end gives null and not an error, so a data store can count up from 1
        // until it gets null. Number 0 is an error.
        if (in_paramNumber > m_numParameters)
        {
            return nullptr;
        }
        std::unique_ptr<AutoPopulateParamSource>& slot = m_callbackSlots[in_paramNumber - 1];
        if (!slot)
        {
            // Updating works on existing records and does not create them; UpdateParameters has
            // already asserted that the range is filled.
            ImplParamDescriptorRecord* record = m_records[in_paramNumber].get();
            DROVO_ASSERT(record);
            try
            {
                slot = std::make_unique<AutoPopulateParamSource>(*record);
            }
            catch (...)
            {
                RethrowAsCallbackException();
            }
        }
        return slot.get();
    }

    std::unique_ptr<ExecuteParamSource> ImplParamDescriptor::MakeNewExecuteParamSource(SQLUSMALLINT in_paramNumber,
                                                                                       bool in_isInput)
    {
        CriticalSectionLock lock(*m_lock);
        DROVO_ASSERT(HasRecord(in_paramNumber));
        // Ownership passes to the caller. This source is not kept in m_callbackSlots, so the end
        // of a callback phase does not release it.
        return std::make_unique<ExecuteParamSource>(*m_records[in_paramNumber], in_isInput, false);
    }

    std::unique_ptr<PushParamSource> ImplParamDescriptor::MakeNewPushParamSource(SQLUSMALLINT in_paramNumber)
    {
        // The lock covers the lookup and construction and is released on return, so it does not
        // protect later use of the source.
        CriticalSectionLock lock(*m_lock);
        DROVO_ASSERT(HasRecord(in_paramNumber));
        return std::make_unique<PushParamSource>(*m_records[in_paramNumber]);
    }
}
