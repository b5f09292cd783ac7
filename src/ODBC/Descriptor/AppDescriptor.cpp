/*
 * Holds the application's side of a binding: header fields plus a vector of records indexed by
 * record number, where slot 0 is the bookmark. Field access is sorted by identifier into header,
 * standard record field or custom field, and writes create missing records while reads fall back
 * to a shared default record. Empty slots are legal, so m_header.m_count is the highest record
 * number and not the number of existing records. Public field operations hold m_lock and some call
 * each other, so that lock must allow the same thread to enter again.
 */
#include "ODBC/Descriptor/AppDescriptor.h"

#include "DSI/Interfaces/IConnection.h"
#include "ODBC/Connection/Connection.h"
#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/Descriptor/DescriptorHelper.h"
#include "ODBC/ODBCDiagnostics/NoDataException.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/CriticalSection.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/TypedDataWrapper/SqlCData.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace Drovo::ODBC
{
    using Support::CriticalSectionLock;
    using Support::drovo_wstring;
    using Support::ErrorException;

    namespace
    {
        constexpr const char* LOG_NAMESPACE = "Drovo::ODBC";
        constexpr const char* LOG_CLASS = "AppDescriptor";

        // An identifier in neither this list nor HEADER_FIELDS is treated as a custom field or
        // refused, so a new standard field has to be entered here to reach the record's GetField
        // and SetField.
        constexpr std::array<SQLSMALLINT, 13> RECORD_FIELDS = {
            SQL_DESC_CONCISE_TYPE,
            SQL_DESC_DATETIME_INTERVAL_PRECISION,
            SQL_DESC_NUM_PREC_RADIX,
            SQL_DESC_TYPE,
            SQL_DESC_LENGTH,
            SQL_DESC_OCTET_LENGTH_PTR,
            SQL_DESC_PRECISION,
            SQL_DESC_SCALE,
            SQL_DESC_DATETIME_INTERVAL_CODE,
            SQL_DESC_INDICATOR_PTR,
            SQL_DESC_DATA_PTR,
            SQL_DESC_OCTET_LENGTH,
            DESC_FIELD_ENCODING,
        };
        static_assert(RECORD_FIELDS.size() == 13, "the record fields of an application descriptor");

        // These are answered by m_header, and the record number passed along with them is ignored.
        constexpr std::array<SQLSMALLINT, 6> HEADER_FIELDS = {
            SQL_DESC_ALLOC_TYPE,      SQL_DESC_ARRAY_SIZE, SQL_DESC_ARRAY_STATUS_PTR,
            SQL_DESC_BIND_OFFSET_PTR, SQL_DESC_BIND_TYPE,  SQL_DESC_COUNT,
        };
        static_assert(HEADER_FIELDS.size() == 6, "the header fields of an application descriptor");

        // The base is taken once, at the first call, and is then shared by all stamps of the
        // process; the sequence tells them apart. fetch_add returns the previous value, so adding
        // 1.0 makes the first sequence 1 and not 0.
        DescriptorInstanceStamp MakeInstanceStamp()
        {
            static const double s_base = static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                 std::chrono::steady_clock::now().time_since_epoch())
                                                                 .count()) /
                                         1000.0;
            // Atomic so that descriptors made on several threads still get different stamps.
            static std::atomic<double> s_sequence{0.0};
            DescriptorInstanceStamp stamp;
            stamp.m_base = s_base;
            stamp.m_sequence = s_sequence.fetch_add(1.0) + 1.0;
            return stamp;
        }
    }

    // The default record is made without an owning descriptor, unlike the real ones, which receive
    // this. It stands in for empty slots on reads. The vector begins with one empty slot, the
    // bookmark's.
    AppDescriptor::AppDescriptor(SQLHDESC in_handle, Support::IMessageSource* in_messageSource,
                                 Support::ILogger* in_log, Support::CriticalSection* in_lock, Connection* in_connection,
                                 bool in_isRowDescriptor)
        : Descriptor(in_handle, in_messageSource, in_log, in_lock, in_connection), m_records(1),
          m_dsiConnection(&in_connection->GetDSIConnection()),
          m_defaultRecord(std::make_unique<AppDescriptorRecord>(m_dsiConnection, nullptr, 0)),
          m_isRowDescriptor(in_isRowDescriptor), m_bindOffset(0), m_instanceStamp(MakeInstanceStamp()),
          m_recordVersions(1, 1)
    {
        m_header.m_count = 0;
        m_header.m_arraySize = 1;
        m_header.m_arrayStatusPtr = nullptr;
        m_header.m_bindOffsetPtr = nullptr;
        m_header.m_bindType = SQL_BIND_BY_COLUMN;
        // Bookmarks exist only for row descriptors, so these get record 0 at once; a parameter
        // descriptor leaves the slot empty.
        if (m_isRowDescriptor)
        {
            GetOrCreateRecord(0);
        }
    }

    AppDescriptor::~AppDescriptor()
    {
        // Records were given a pointer to this descriptor, so they are released while its other
        // members still exist.
        m_records.clear();
        m_defaultRecord.reset();
    }

    bool AppDescriptor::IsHeaderField(SQLSMALLINT in_fieldIdentifier) const
    {
        return HEADER_FIELDS.end() != std::find(HEADER_FIELDS.begin(), HEADER_FIELDS.end(), in_fieldIdentifier);
    }

    bool AppDescriptor::IsRecordField(SQLSMALLINT in_fieldIdentifier) const
    {
        return RECORD_FIELDS.end() != std::find(RECORD_FIELDS.begin(), RECORD_FIELDS.end(), in_fieldIdentifier);
    }

    // These two can be read but not set by the application. The check sits on the SetDescField
    // path alone; SetField does not make it.
    void AppDescriptor::RejectReadOnlyField(SQLSMALLINT in_fieldIdentifier)
    {
        if ((SQL_DESC_ALLOC_TYPE == in_fieldIdentifier) || (SQL_DESC_NUM_PREC_RADIX == in_fieldIdentifier))
        {
            DROVO_THROW(MakeError(ODBCMessage::ReadOnlyDescField));
        }
    }

    AppDescriptorRecord* AppDescriptor::FindCustomFieldRecord(SQLSMALLINT in_recNumber, SQLSMALLINT in_fieldIdentifier)
    {
        // The sign is tested first, because a negative number cast to size_t would become a huge
        // index.
        if ((in_recNumber < 0) || (static_cast<std::size_t>(in_recNumber) >= m_records.size()))
        {
            return nullptr;
        }
        AppDescriptorRecord* record = m_records[static_cast<std::size_t>(in_recNumber)].get();
        // A missing record and a record that does not know the field both give null, which the
        // callers turn into the same invalid-field error.
        return ((nullptr != record) && record->IsCustomField(in_fieldIdentifier)) ? record : nullptr;
    }

    // Shrinking destroys the records beyond the new size, and growing adds empty slots.
    // m_recordVersions is left alone, so a record created again under an old number continues from
    // its earlier version.
    void AppDescriptor::ResizeRecords(std::size_t in_size)
    {
        m_records.resize(in_size);
    }

    void AppDescriptor::IncrementRecordVersion(SQLUSMALLINT in_recNumber)
    {
        // Slots added here start at 0, so the first increment gives version 1.
        if (m_recordVersions.size() <= in_recNumber)
        {
            m_recordVersions.resize(static_cast<std::size_t>(in_recNumber) + 1, 0);
        }
        ++m_recordVersions[in_recNumber];
    }

    // Tells two kinds of absence apart. With three records of which number 2 was never set,
    // reading 2 gives the defaults, while reading 4 is past the end and raises the no-data
    // condition.
    AppDescriptorRecord* AppDescriptor::GetRecordOrDefault(SQLUSMALLINT in_recNumber)
    {
        if (in_recNumber >= m_records.size())
        {
            DROVO_THROW(NoDataException(ODBCMessage::InvalidDescIndex));
        }
        AppDescriptorRecord* record = m_records[in_recNumber].get();
        return (nullptr == record) ? m_defaultRecord.get() : record;
    }

    // Raises the count when the number lies past the end: asking for 5 when the count is 2 makes
    // six slots, sets the count to 5 and leaves 3 and 4 empty. Records are held by pointer, so
    // earlier returned ones stay valid when the vector grows.
    AppDescriptorRecord* AppDescriptor::GetOrCreateRecord(SQLUSMALLINT in_recNumber)
    {
        if (in_recNumber >= m_records.size())
        {
            m_records.resize(static_cast<std::size_t>(in_recNumber) + 1);
            m_header.m_count = static_cast<SQLSMALLINT>(in_recNumber);
        }
        if (m_recordVersions.size() < static_cast<std::size_t>(in_recNumber) + 1)
        {
            m_recordVersions.resize(static_cast<std::size_t>(in_recNumber) + 1, 0);
        }
        if (!m_records[in_recNumber])
        {
            m_records[in_recNumber] = std::make_unique<AppDescriptorRecord>(m_dsiConnection, this, in_recNumber);
            // Counts each creation, also one after a drop, so a stored version number no longer
            // matches once the record has been replaced.
            ++m_recordVersions[in_recNumber];
        }
        return m_records[in_recNumber].get();
    }

    bool AppDescriptor::HasRecord(SQLUSMALLINT in_recNumber)
    {
        return (in_recNumber < m_records.size()) && m_records[in_recNumber];
    }

    void AppDescriptor::GetField(DiagManager* io_diags, SQLSMALLINT in_recNumber, SQLSMALLINT in_fieldIdentifier,
                                 SQLPOINTER out_value, SQLINTEGER in_bufferLength, SQLINTEGER* out_stringLength,
                                 bool in_lengthsInChars)
    {
        CriticalSectionLock lock(*m_lock);
        if (IsHeaderField(in_fieldIdentifier))
        {
            m_header.GetField(in_fieldIdentifier, out_value, out_stringLength);
            return;
        }
        if (IsRecordField(in_fieldIdentifier))
        {
            // Record 0 is the bookmark, which a parameter descriptor does not have; reading it is
            // an error here, whereas SetField ignores the write.
            if ((0 == in_recNumber) && !m_isRowDescriptor)
            {
                DescriptorHelper::ThrowBookmarkNotSupported();
            }
            GetRecordOrDefault(static_cast<SQLUSMALLINT>(in_recNumber))
                ->GetField(io_diags, in_fieldIdentifier, out_value, in_bufferLength, out_stringLength);
            return;
        }
        // Custom fields are looked up only in a record that exists; the default record is not
        // consulted for them.
        AppDescriptorRecord* record = FindCustomFieldRecord(in_recNumber, in_fieldIdentifier);
        if (nullptr == record)
        {
            DescriptorHelper::ThrowInvalidFieldIdent();
        }
        record->GetCustomField(io_diags, in_fieldIdentifier, out_value, in_bufferLength, out_stringLength,
                               in_lengthsInChars);
    }

    void AppDescriptor::SetField(SQLSMALLINT in_recNumber, SQLSMALLINT in_fieldIdentifier, SQLPOINTER in_value,
                                 SQLINTEGER)
    {
        CriticalSectionLock lock(*m_lock);
        if (IsHeaderField(in_fieldIdentifier))
        {
            m_header.SetField(in_fieldIdentifier, in_value);
            if (SQL_DESC_COUNT == in_fieldIdentifier)
            {
                // One more than the count because of slot 0: a count of 2 keeps three slots.
                // Lowering the count in this way unbinds and destroys the higher records.
                ResizeRecords(static_cast<std::size_t>(m_header.m_count) + 1);
            }
            return;
        }
        if (IsRecordField(in_fieldIdentifier))
        {
            if ((0 == in_recNumber) && !m_isRowDescriptor)
            {
                return;
            }
            // Writing to a missing record creates it and may raise the count, in contrast to
            // GetField, which leaves the records unchanged.
            GetOrCreateRecord(static_cast<SQLUSMALLINT>(in_recNumber))
                ->SetField(&m_diagMgr, in_fieldIdentifier, in_value);
            return;
        }
        DescriptorHelper::ThrowInvalidFieldIdent();
    }

    // Standard fields take the base class's route; only custom fields are handled here, under the
    // lock. A custom field cannot create its record, so the record must have been set up through a
    // standard field before.
    void AppDescriptor::SetDescField(SQLSMALLINT in_recNumber, SQLSMALLINT in_fieldIdentifier, SQLPOINTER in_value,
                                     SQLINTEGER in_bufferLength)
    {
        RejectReadOnlyField(in_fieldIdentifier);
        if (IsHeaderField(in_fieldIdentifier) || IsRecordField(in_fieldIdentifier))
        {
            Descriptor::SetDescField(in_recNumber, in_fieldIdentifier, in_value, in_bufferLength);
            return;
        }
        CriticalSectionLock lock(*m_lock);
        AppDescriptorRecord* record = FindCustomFieldRecord(in_recNumber, in_fieldIdentifier);
        if (nullptr == record)
        {
            DescriptorHelper::ThrowInvalidFieldIdent();
        }
        record->SetCustomField(&m_diagMgr, in_fieldIdentifier, in_value, in_bufferLength);
    }

    // Null output pointers are skipped, so a caller can ask for just some values. The length
    // reported is the octet length, and the unnamed parameters are left untouched.
    void AppDescriptor::GetRecord(DiagManager* io_diags, SQLSMALLINT in_recNumber, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*,
                                  SQLSMALLINT* out_type, SQLSMALLINT* out_subType, SQLLEN* out_length,
                                  SQLSMALLINT* out_precision, SQLSMALLINT* out_scale, SQLSMALLINT*)
    {
        CriticalSectionLock lock(*m_lock);
        if ((0 == in_recNumber) && !m_isRowDescriptor)
        {
            DescriptorHelper::ThrowBookmarkNotSupported();
        }
        AppDescriptorRecord* record = GetRecordOrDefault(static_cast<SQLUSMALLINT>(in_recNumber));
        if (nullptr != out_type)
        {
            record->GetField(io_diags, SQL_DESC_TYPE, out_type, 0, nullptr);
        }
        if (nullptr != out_subType)
        {
            record->GetField(io_diags, SQL_DESC_DATETIME_INTERVAL_CODE, out_subType, 0, nullptr);
        }
        if (nullptr != out_length)
        {
            record->GetField(io_diags, SQL_DESC_OCTET_LENGTH, out_length, 0, nullptr);
        }
        if (nullptr != out_precision)
        {
            record->GetField(io_diags, SQL_DESC_PRECISION, out_precision, 0, nullptr);
        }
        if (nullptr != out_scale)
        {
            record->GetField(io_diags, SQL_DESC_SCALE, out_scale, 0, nullptr);
        }
    }

    void AppDescriptor::SetRecord(SQLSMALLINT in_recNumber, SQLSMALLINT in_type, SQLSMALLINT in_subType,
                                  SQLLEN in_length, SQLSMALLINT in_precision, SQLSMALLINT in_scale, SQLPOINTER in_data,
                                  SQLLEN* in_stringLength, SQLLEN* in_indicator)
    {
        CriticalSectionLock lock(*m_lock);
        if ((0 == in_recNumber) && !m_isRowDescriptor)
        {
            DescriptorHelper::ThrowBookmarkNotSupported();
        }
        AppDescriptorRecord* record = GetOrCreateRecord(static_cast<SQLUSMALLINT>(in_recNumber));
        // SQL_DATETIME and SQL_INTERVAL name only a family; the subtype code picks the member, so
        // both are folded into one concise type. For other types the subtype is not used.
        if ((SQL_DATETIME == in_type) || (SQL_INTERVAL == in_type))
        {
            SQLSMALLINT concise = (SQL_DATETIME == in_type) ? DescriptorHelper::DatetimeCodeToConciseType(in_subType)
                                                            : DescriptorHelper::IntervalCodeToConciseType(in_subType);
            record->SetField(&m_diagMgr, SQL_DESC_CONCISE_TYPE, &concise);
        }
        else
        {
            record->SetField(&m_diagMgr, SQL_DESC_TYPE, &in_type);
        }
        // The type is set before length, precision and scale because in ODBC a change of type may
        // put these back to defaults.
        record->SetField(&m_diagMgr, SQL_DESC_OCTET_LENGTH, &in_length);
        record->SetField(&m_diagMgr, SQL_DESC_PRECISION, &in_precision);
        record->SetField(&m_diagMgr, SQL_DESC_SCALE, &in_scale);
        record->SetField(&m_diagMgr, SQL_DESC_OCTET_LENGTH_PTR, in_stringLength);
        record->SetField(&m_diagMgr, SQL_DESC_INDICATOR_PTR, in_indicator);
        // The data pointer goes last: under ODBC rules, setting a field that is not a deferred one
        // can unbind the record. SetField takes m_lock a second time here.
        SetField(in_recNumber, SQL_DESC_DATA_PTR, in_data, 0);
    }

    // Makes this descriptor a copy of another, which may be of a kind that lacks some of the
    // fields. Invalid-field errors are therefore tolerated and all others are passed on.
    void AppDescriptor::CopyDesc(Descriptor* in_source)
    {
        CriticalSectionLock lock(*m_lock);
        CopyCommonHeaderFields(in_source);
        try
        {
            // The values are read straight into the header. If the source refuses one field, the
            // rest of this group is skipped and keeps its present values.
            in_source->GetField(nullptr, 0, SQL_DESC_ARRAY_SIZE, &m_header.m_arraySize, 0, nullptr, false);
            in_source->GetField(nullptr, 0, SQL_DESC_BIND_OFFSET_PTR, &m_header.m_bindOffsetPtr, 0, nullptr, false);
            in_source->GetField(nullptr, 0, SQL_DESC_BIND_TYPE, &m_header.m_bindType, 0, nullptr, false);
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

        // Setting the count to 0 drops the old records from 1 upward but also overwrites
        // m_header.m_count, so the value is saved and put back. Slot 0 survives the resize.
        const SQLSMALLINT count = m_header.m_count;
        SQLSMALLINT zero = 0;
        SetField(0, SQL_DESC_COUNT, &zero, SQL_IS_SMALLINT);
        m_header.m_count = count;

        // The loop runs on the local count because GetOrCreateRecord rewrites m_header.m_count as
        // it grows the vector: with three records to copy, creating record 1 sets it to 1 for the
        // moment.
        for (SQLSMALLINT recNumber = m_isRowDescriptor ? 0 : 1; recNumber <= count; ++recNumber)
        {
            // Gaps in the source stay gaps here instead of turning into records filled with
            // defaults.
            if (!in_source->HasRecord(static_cast<SQLUSMALLINT>(recNumber)))
            {
                continue;
            }
            CopyTypeFields(in_source, recNumber, recNumber);
            // Makes sure the record exists even if the source turns out to have no pointer fields
            // and the loop below ends at its first read.
            GetOrCreateRecord(static_cast<SQLUSMALLINT>(recNumber));
            try
            {
                // The data pointer again comes last, after the type fields and both length
                // pointers. A source without these fields leaves the record with its type
                // information only.
                for (const SQLSMALLINT field : {SQL_DESC_INDICATOR_PTR, SQL_DESC_OCTET_LENGTH_PTR, SQL_DESC_DATA_PTR})
                {
                    SQLPOINTER pointer = nullptr;
                    in_source->GetNonStringField(recNumber, field, &pointer);
                    SetField(recNumber, field, pointer, SQL_IS_POINTER);
                }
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
        }
    }

    // Dropping a record below the highest leaves a hole and the count unchanged. Dropping the
    // highest lowers the count to the next record that exists: with records 1, 2 and 5, dropping 5
    // gives 2.
    void AppDescriptor::DropRecord(SQLUSMALLINT in_recNumber)
    {
        CriticalSectionLock lock(*m_lock);
        if ((in_recNumber < m_records.size()) && m_records[in_recNumber])
        {
            m_records[in_recNumber].reset();
        }
        if (static_cast<SQLSMALLINT>(in_recNumber) == m_header.m_count)
        {
            m_records.resize(in_recNumber);
            SQLSMALLINT highest = 0;
            // Stops before slot 0, so a bookmark record does not add to the count; with no other
            // record left the count is 0.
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
    }

    // Type and buffer length are set before the data pointer, since in ODBC a later change to them
    // could unbind the column again. The two length pointers are deferred fields and may follow
    // it.
    void AppDescriptor::BindColumn(SQLUSMALLINT in_columnNumber, SQLSMALLINT in_cType, SQLLEN in_bufferLength,
                                   SQLPOINTER in_targetValue, SQLLEN* in_octetLengthPtr, SQLLEN* in_indicatorPtr)
    {
        CriticalSectionLock lock(*m_lock);
        AppDescriptorRecord* record = GetOrCreateRecord(in_columnNumber);
        record->SetField(&m_diagMgr, SQL_DESC_CONCISE_TYPE, &in_cType);
        record->SetField(&m_diagMgr, SQL_DESC_OCTET_LENGTH, &in_bufferLength);
        record->SetField(&m_diagMgr, SQL_DESC_DATA_PTR, in_targetValue);
        record->SetField(&m_diagMgr, SQL_DESC_OCTET_LENGTH_PTR, in_octetLengthPtr);
        record->SetField(&m_diagMgr, SQL_DESC_INDICATOR_PTR, in_indicatorPtr);
    }

    void AppDescriptor::CheckRecordsSequential(SQLUSMALLINT in_paramCount)
    {
        // The count is compared first as a cheap refusal; it proves nothing about holes, so each
        // record from 1 up is then looked for. A count of 3 with record 2 missing fails.
        bool sequential = m_header.m_count >= static_cast<SQLSMALLINT>(in_paramCount);
        for (SQLUSMALLINT i = 1; sequential && (i <= in_paramCount); ++i)
        {
            sequential = HasRecord(i);
        }
        if (!sequential)
        {
            DROVO_THROW(MakeError(ODBCMessage::DescRecNotSeq));
        }
    }

    SQLUSMALLINT AppDescriptor::GetNumSequentialRecords()
    {
        SQLUSMALLINT count = 0;
        // Stops at the first gap: with records 1, 2 and 4 the answer is 2. Record 0 is not
        // considered.
        while (HasRecord(static_cast<SQLUSMALLINT>(count + 1)))
        {
            ++count;
        }
        return count;
    }

    // Tells whether at least one of the given parameter rows defers its value to execution time.
    // The record must exist, and row numbers count from 1.
    bool AppDescriptor::IsDataAtExecution(SQLUSMALLINT in_recNumber, const std::vector<SQLULEN>& in_rows)
    {
        AppDescriptorRecord* record = m_records.at(in_recNumber).get();
        DROVO_ASSERT(record);
        if (in_rows.empty())
        {
            return false;
        }
        // The record is given the bind type and offset before its pointers and stride are read
        // below.
        record->SetOffset(m_header.m_bindType, m_bindOffset, in_rows.front());
        SQLLEN* lengths = record->GetOctetLengthPtr();
        // Deferral is announced through the length array, so without one no row can ask for it.
        if (nullptr == lengths)
        {
            return false;
        }
        SQLLEN* indicators = record->GetIndicatorPtr();
        for (const SQLULEN row : in_rows)
        {
            // Byte offset of the row's length: row 3 with a stride of 8 and a bind offset of 16
            // lies at 2 * 8 + 16 = 32. The indicator array is walked with the same offset.
            const std::int64_t offset = static_cast<std::int64_t>((row - 1) * record->GetLengthStride()) + m_bindOffset;
            const auto* length = reinterpret_cast<const SQLLEN*>(reinterpret_cast<const char*>(lengths) + offset);
            const auto* indicator = (nullptr == indicators)
                                        ? nullptr
                                        : reinterpret_cast<const SQLLEN*>(reinterpret_cast<const char*>(indicators) + offset);
            if (IsDataAtExecutionLength(length, indicator))
            {
                return true;
            }
        }
        return false;
    }

    // Works under the statement's own lock instead of a separate one, so calls on the descriptor
    // and on its statement exclude each other. The lock is held by reference and must outlive the
    // descriptor.
    ImplicitAppDescriptor::ImplicitAppDescriptor(SQLHDESC in_handle, Support::IMessageSource* in_messageSource,
                                                 Support::ILogger* in_log, bool in_isRowDescriptor,
                                                 Support::CriticalSection& in_statementLock, Connection* in_connection)
        : AppDescriptor(in_handle, in_messageSource, in_log, &in_statementLock, in_connection, in_isRowDescriptor)
    {
    }
}
