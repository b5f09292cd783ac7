/*
 * Answers reads of a result set's column description by asking the data store's column objects at
 * call time, so no record values are stored here. SetColumns must run before record fields or the
 * column count can be read, and ClearColumns returns the descriptor to its unprepared state.
 * GetField sorts an identifier into header, standard record or custom field, while GetRecord reads
 * several standard fields in one call; both end in GetRecordField for standard ones. Writes reach
 * only the header. The public reads and writes that touch state hold the same lock, and the
 * private helpers rely on the caller having taken it.
 */
#include "ODBC/Descriptor/ImplRowDescriptor.h"

#include "DSI/Core/ODBCSemantics.h"
#include "DSI/Interfaces/IColumn.h"
#include "DSI/Interfaces/IColumns.h"
#include "DSI/Interfaces/IConnection.h"
#include "DSI/Properties/DSIConnProperties.h"
#include "ODBC/Attributes/Attributes.h"
#include "ODBC/Connection/Connection.h"
#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/Descriptor/DescriptorFieldIO.h"
#include "ODBC/Descriptor/DescriptorHelper.h"
#include "ODBC/ODBCDiagnostics/NoDataException.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/CriticalSection.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>

namespace Drovo::ODBC
{
    using Support::CriticalSectionLock;
    using Support::drovo_wstring;
    using Support::ErrorException;

    namespace
    {
        // Identifiers that GetField routes to GetRecordField. Each entry needs a matching case in
        // the switch there, otherwise it ends in the default branch and throws. An identifier
        // absent from this list is looked up among the column's custom fields instead. The
        // SQL_COLUMN_ and SQL_DESC_ forms of length, precision and scale are separate identifiers,
        // and their results can differ.
        constexpr std::array<SQLSMALLINT, 35> RECORD_FIELDS = {
            SQL_DESC_CONCISE_TYPE,
            SQL_COLUMN_LENGTH,
            SQL_COLUMN_PRECISION,
            SQL_COLUMN_SCALE,
            SQL_DESC_DISPLAY_SIZE,
            SQL_DESC_UNSIGNED,
            SQL_DESC_FIXED_PREC_SCALE,
            SQL_DESC_UPDATABLE,
            SQL_DESC_AUTO_UNIQUE_VALUE,
            SQL_DESC_CASE_SENSITIVE,
            SQL_DESC_SEARCHABLE,
            SQL_DESC_TYPE_NAME,
            SQL_DESC_TABLE_NAME,
            SQL_DESC_SCHEMA_NAME,
            SQL_DESC_CATALOG_NAME,
            SQL_DESC_LABEL,
            SQL_DESC_BASE_COLUMN_NAME,
            SQL_DESC_BASE_TABLE_NAME,
            SQL_DESC_DATETIME_INTERVAL_PRECISION,
            SQL_DESC_LITERAL_PREFIX,
            SQL_DESC_LITERAL_SUFFIX,
            SQL_DESC_LOCAL_TYPE_NAME,
            SQL_DESC_NUM_PREC_RADIX,
            SQL_DESC_TYPE,
            SQL_DESC_LENGTH,
            SQL_DESC_PRECISION,
            SQL_DESC_SCALE,
            SQL_DESC_DATETIME_INTERVAL_CODE,
            SQL_DESC_NULLABLE,
            SQL_DESC_NAME,
            SQL_DESC_UNNAMED,
            SQL_DESC_OCTET_LENGTH,
            DESC_FIELD_DATA_SOURCE_TYPE,
            DESC_FIELD_ENCODING,
            DESC_FIELD_EXTRA_ATTRIBUTE,
        };
        static_assert(RECORD_FIELDS.size() == 35, "the record fields of the implementation row descriptor");

        // Fields that belong to the descriptor as a whole. For these GetField ignores the record
        // number, and SetField accepts no others.
        constexpr std::array<SQLSMALLINT, 4> HEADER_FIELDS = {
            SQL_DESC_ALLOC_TYPE,
            SQL_DESC_ARRAY_STATUS_PTR,
            SQL_DESC_COUNT,
            SQL_DESC_ROWS_PROCESSED_PTR,
        };
        static_assert(HEADER_FIELDS.size() == 4, "the header fields of the implementation row descriptor");

        using DescriptorFieldIO::Write;

        // Signals that no columns have been set yet. This is a different outcome from a prepared
        // statement without columns, which is reported as no data.
        [[noreturn]] void ThrowNotPrepared()
        {
            DROVO_THROW(MakeError(ODBCMessage::StmtNotPrep));
        }

        [[noreturn]] void ThrowCannotModify()
        {
            DROVO_THROW(MakeError(ODBCMessage::CannotModImpRowDesc));
        }

        // Guards enumerated values supplied by the data store before they are narrowed to
        // SQLSMALLINT. The accepted range is 0 to in_highest inclusive; with a highest value of 2,
        // a 3 or a -1 throws an error that carries the field name and the offending number. The
        // 64-bit parameter lets the comparison see the value before the cast.
        SQLSMALLINT CheckEnumerated(std::int64_t in_value, std::int64_t in_highest, const char16_t* in_fieldName)
        {
            if ((in_value < 0) || (in_value > in_highest))
            {
                DROVO_THROW(ODBCInternalException(
                    ODBCMessage::DescFieldValueNotSupported,
                    std::vector<drovo_wstring>{drovo_wstring(in_fieldName), drovo_wstring(std::to_string(in_value))}));
            }
            return static_cast<SQLSMALLINT>(in_value);
        }

        // SQL_DESC_NAME and SQL_DESC_UNNAMED both decide through this helper, which keeps the two
        // answers consistent for a column.
        bool IsUnnamed(const DSI::IColumn& in_column)
        {
            return in_column.IsUnnamed();
        }
    }

    // The statement's own lock is passed to the base class, so descriptor access is serialised
    // with the statement. The descriptor starts unpopulated, and with m_semantics null every
    // length counts as available until a semantics object is set.
    ImplRowDescriptor::ImplRowDescriptor(SQLHDESC in_handle, Support::IMessageSource* in_messageSource,
                                         Support::ILogger* in_log, Support::CriticalSection& in_statementLock,
                                         Connection* in_connection, std::function<bool()> in_areBookmarksOff)
        : Descriptor(in_handle, in_messageSource, in_log, &in_statementLock, in_connection), m_columns(nullptr),
          m_semantics(nullptr), m_isPopulated(false), m_areBookmarksOff(std::move(in_areBookmarksOff))
    {
    }

    // Nothing here deletes the columns, so in_columns must stay alive until it is replaced or
    // cleared. Passing null is meaningful: the descriptor becomes populated with a count of 0,
    // which describes a statement that yields no result set.
    void ImplRowDescriptor::SetColumns(DSI::IColumns* in_columns)
    {
        CriticalSectionLock lock(*m_lock);
        m_columns = in_columns;
        // The count is taken once here and bounds every later record lookup, so a change in the
        // number of columns needs another SetColumns call.
        m_header.m_count = (nullptr == in_columns) ? 0 : static_cast<SQLSMALLINT>(in_columns->GetColumnCount());
        m_isPopulated = true;
    }

    // Unlike SetColumns with null, this also drops the populated flag, so later reads of the count
    // or of standard fields report an unprepared statement. Call it before the column objects go
    // away, since m_columns would otherwise dangle.
    void ImplRowDescriptor::ClearColumns()
    {
        CriticalSectionLock lock(*m_lock);
        m_columns = nullptr;
        m_isPopulated = false;
        m_header.m_count = 0;
    }

    // Takes no lock itself. A count of 0 makes every number invalid, and record 0, the bookmark
    // column, is never valid here.
    bool ImplRowDescriptor::IsValidColumnNumber(SQLSMALLINT in_recNumber) const
    {
        return (in_recNumber >= 1) && (in_recNumber <= m_header.m_count);
    }

    // Turns a record number into a column, or throws no data when the number is out of range or no
    // columns are set. Callers can therefore use the result without checking the range again.
    DSI::IColumn* ImplRowDescriptor::GetColumn(SQLSMALLINT in_recNumber)
    {
        if (!IsValidColumnNumber(in_recNumber) || (nullptr == m_columns))
        {
            DROVO_THROW(NoDataException(ODBCMessage::DescRecNotFound));
        }
        // Records count from 1 and columns from 0: with three columns, records 1 to 3 map to
        // indexes 0 to 2, and record 4 has already thrown above.
        return m_columns->GetColumn(static_cast<std::uint16_t>(in_recNumber - 1));
    }

    bool ImplRowDescriptor::IsHeaderField(SQLSMALLINT in_fieldIdentifier) const
    {
        return HEADER_FIELDS.end() != std::find(HEADER_FIELDS.begin(), HEADER_FIELDS.end(), in_fieldIdentifier);
    }

    bool ImplRowDescriptor::IsRecordField(SQLSMALLINT in_fieldIdentifier)
    {
        return RECORD_FIELDS.end() != std::find(RECORD_FIELDS.begin(), RECORD_FIELDS.end(), in_fieldIdentifier);
    }

    // Answers without throwing, in contrast to GetColumn. After ClearColumns the count is 0, so no
    // record is reported.
    bool ImplRowDescriptor::HasRecord(SQLUSMALLINT in_recNumber)
    {
        return (in_recNumber >= 1) && (static_cast<SQLSMALLINT>(in_recNumber) <= m_header.m_count);
    }

    // Lets the data store's semantics declare that a type has no usable length. The length, octet
    // length, display size and precision fields then report a substitute instead of the column
    // size.
    bool ImplRowDescriptor::IsLengthAvailable(Support::SqlTypeMetadata* in_metadata) const
    {
        return (nullptr == m_semantics) || m_semantics->IsLengthAvailable(in_metadata);
    }

    // The order of the checks decides which error the application sees: header fields need no
    // column, standard fields need a populated descriptor and a nonzero record, and anything else
    // must be a custom field of an existing column.
    void ImplRowDescriptor::GetField(DiagManager* io_diags, SQLSMALLINT in_recNumber, SQLSMALLINT in_fieldIdentifier,
                                     SQLPOINTER out_value, SQLINTEGER in_bufferLength, SQLINTEGER* out_stringLength,
                                     bool in_lengthsInChars)
    {
        CriticalSectionLock lock(*m_lock);
        if (IsHeaderField(in_fieldIdentifier))
        {
            if (SQL_DESC_COUNT == in_fieldIdentifier)
            {
                // Only the count depends on the columns, so the other header fields can be read
                // before the statement is prepared.
                if (!m_isPopulated)
                {
                    ThrowNotPrepared();
                }
                // A populated descriptor with no columns answers with no data rather than writing
                // a 0.
                if (0 == m_header.m_count)
                {
                    DROVO_THROW(NoDataException(ODBCMessage::InvalidDescCount));
                }
            }
            m_header.GetField(in_fieldIdentifier, out_value, out_stringLength);
            return;
        }
        if (IsRecordField(in_fieldIdentifier))
        {
            if (!m_isPopulated)
            {
                ThrowNotPrepared();
            }
            if (0 == in_recNumber)
            {
                // Record 0 always fails; the setting only selects the message. A missing callback
                // is treated the same as bookmarks being off.
                if (!m_areBookmarksOff || m_areBookmarksOff())
                {
                    DROVO_THROW(MakeError(ODBCMessage::BookmarkColumnNotSupportedIndex));
                }
                DROVO_THROW(ODBCInternalException(ODBCMessage::BookmarkColumnNotSupported));
            }
            GetRecordField(io_diags, GetColumn(in_recNumber), in_fieldIdentifier, out_value, in_bufferLength,
                           out_stringLength, in_lengthsInChars);
            return;
        }
        // These are standard descriptor header fields that do not apply to this descriptor.
        // Rejecting them before the column lookup gives the same error for every record number and
        // keeps them from being taken for custom fields.
        if ((SQL_DESC_ARRAY_SIZE == in_fieldIdentifier) || (SQL_DESC_BIND_OFFSET_PTR == in_fieldIdentifier) ||
            (SQL_DESC_BIND_TYPE == in_fieldIdentifier))
        {
            DescriptorHelper::ThrowInvalidFieldIdent();
        }
        DSI::IColumn* column = GetColumn(in_recNumber);
        // No populated check is needed on this path: without columns, GetColumn has already thrown
        // no data. An identifier the column does not list is reported as invalid rather than as
        // empty.
        if (0 == column->GetMetadata()->GetCustomFields().count(in_fieldIdentifier))
        {
            DescriptorHelper::ThrowInvalidFieldIdent();
        }
        GetCustomRecordField(io_diags, column, in_fieldIdentifier, out_value, in_bufferLength, out_stringLength,
                             in_lengthsInChars);
    }

    // Expects the caller to have confirmed that the column lists the field. The attribute's own
    // type determines how the value is written out.
    void ImplRowDescriptor::GetCustomRecordField(DiagManager* io_diags, DSI::IColumn* in_column,
                                                 SQLSMALLINT in_fieldIdentifier, SQLPOINTER out_value,
                                                 SQLINTEGER in_bufferLength, SQLINTEGER* out_stringLength,
                                                 bool in_lengthsInChars)
    {
        // Custom values are extracted without a character-length mode, so callers must ask for
        // lengths in bytes.
        DROVO_ASSERT(!in_lengthsInChars);
        const Support::AutoPtr<Support::AttributeData> value = in_column->GetMetadata()->GetField(in_fieldIdentifier);
        Attributes::ExtractAttrData(io_diags, value.Get(), in_bufferLength, out_value, out_stringLength);
    }

    // Produces one standard field from the column and its metadata. The type given to Write sets
    // how many bytes land in the application's buffer, so changing it changes what callers must
    // allocate. The caller holds the lock and passes a non-null column.
    void ImplRowDescriptor::GetRecordField(DiagManager* io_diags, DSI::IColumn* in_column,
                                           SQLSMALLINT in_fieldIdentifier, SQLPOINTER out_value,
                                           SQLINTEGER in_bufferLength, SQLINTEGER* out_stringLength,
                                           bool in_lengthsInChars)
    {
        DROVO_ASSERT(in_column);
        Support::SqlTypeMetadata* metadata = in_column->GetMetadata();
        const std::uint64_t columnLength = in_column->GetColumnSize();
        const bool lengthAvailable = IsLengthAvailable(metadata);
        // All text fields go through this lambda, so the buffer size and the choice between byte
        // and character lengths are handled alike.
        auto writeString = [&](const drovo_wstring& in_text)
        {
            DescriptorHelper::ExtractString(io_diags, in_text, in_bufferLength, out_value, out_stringLength,
                                            in_lengthsInChars);
        };

        switch (in_fieldIdentifier)
        {
            case SQL_DESC_CONCISE_TYPE:
                // The application's ODBC version takes part in this result, whereas SQL_DESC_TYPE
                // below is derived from the SQL type alone.
                Write<SQLSMALLINT>(DescriptorHelper::AdaptConciseTypeWithOdbcVersion(metadata->GetSqlType(),
                                                                                     m_diagMgr.GetODBCVersion()),
                                   out_value, out_stringLength);
                return;
            case SQL_COLUMN_LENGTH:
            case SQL_DESC_OCTET_LENGTH:
            {
                SQLLEN length = SQL_NO_TOTAL;
                if (!lengthAvailable)
                {
                    length = SQL_NO_TOTAL;
                }
                else if (metadata->IsAnyCharacterType())
                {
                    // The connection's own conversion table takes precedence; the process-wide one
                    // is used only when the connection has none.
                    Support::TypeConversionInfo* info = m_parentConnection->GetDSIConnection().GetTypeConversionInfo();
                    const Support::TypeConversionInfo& conversions =
                        (nullptr == info) ? Support::TypeConversionInfo::GetProcessWideInstance() : *info;
                    const std::int16_t defaultCType = Support::TypeConversionInfo::GetODBCTypeForZIVType(
                        conversions.GetCDefaultType(metadata->GetZIVType()));
                    // The byte length depends on the encoding the application would receive by
                    // default. Driver manager encoding is assumed unless the default C type is
                    // SQL_C_CHAR; then the connection's character encoding property applies, or
                    // the process default if that is not set.
                    Support::EncodingType encoding = drovo_wstring::GetDriverManagerEncoding();
                    if (SQL_C_CHAR == defaultCType)
                    {
                        const Support::AttributeData* appEncoding =
                            m_parentConnection->GetDSIConnection().GetProperty(DSI::DSI_CONN_APP_CHAR_ENCODING);
                        encoding = (nullptr == appEncoding)
                                       ? drovo_wstring::GetAppCharEncoding()
                                       : static_cast<Support::EncodingType>(appEncoding->GetInt16Value());
                    }
                    const std::uint64_t unitSize = Support::EncodingInfo::GetNumBytesInCodeUnit(encoding);
                    const auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
                    // Column size counts code units, so 10 units of 2 bytes give 20. The test
                    // divides instead of multiplying to avoid overflow: at 2 bytes, a size above
                    // 4611686018427387903 yields SQL_NO_TOTAL. The zero check protects the
                    // division.
                    length = ((0 != unitSize) && (columnLength > largest / unitSize))
                                 ? SQL_NO_TOTAL
                                 : static_cast<SQLLEN>(columnLength * unitSize);
                }
                else if (metadata->IsBinaryType())
                {
                    // For binary types the column size is already a byte count, so no scaling is
                    // applied.
                    length = static_cast<SQLLEN>(columnLength);
                }
                else
                {
                    length = static_cast<SQLLEN>(metadata->GetOctetLength());
                }
                Write<SQLLEN>(length, out_value, out_stringLength);
                return;
            }
            case SQL_COLUMN_PRECISION:
            case SQL_DESC_DATETIME_INTERVAL_PRECISION:
                // Exact numerics report their digits and intervals their interval precision; every
                // other type reports the column size. A timestamp therefore answers differently
                // here than under SQL_DESC_PRECISION, which uses the metadata's precision.
                Write<SQLINTEGER>(metadata->IsExactNumericType()
                                      ? static_cast<SQLINTEGER>(metadata->GetPrecision())
                                      : (metadata->IsIntervalType()
                                             ? static_cast<SQLINTEGER>(metadata->GetLengthOrIntervalPrecision())
                                             : static_cast<SQLINTEGER>(columnLength)),
                                  out_value, out_stringLength);
                return;
            case SQL_COLUMN_SCALE:
            case SQL_DESC_SCALE:
                // For types with a time part and for intervals, the metadata keeps the fractional
                // seconds digits in its precision, so that is what is reported as scale.
                Write<SQLSMALLINT>((metadata->HasTimePart() || metadata->IsIntervalType()) ? metadata->GetPrecision()
                                                                                           : metadata->GetScale(),
                                   out_value, out_stringLength);
                return;
            case SQL_DESC_DISPLAY_SIZE:
                Write<SQLLEN>(lengthAvailable ? static_cast<SQLLEN>(
                                                    metadata->GetDisplaySize(static_cast<std::uint32_t>(columnLength)))
                                              : static_cast<SQLLEN>(SQL_NO_TOTAL),
                              out_value, out_stringLength);
                return;
            case SQL_DESC_UNSIGNED:
                Write<SQLSMALLINT>(metadata->IsUnsigned() ? 1 : 0, out_value, out_stringLength);
                return;
            case SQL_DESC_FIXED_PREC_SCALE:
                Write<SQLSMALLINT>(metadata->IsFixedPrecScale() ? 1 : 0, out_value, out_stringLength);
                return;
            case SQL_DESC_UPDATABLE:
                Write<SQLSMALLINT>(
                    CheckEnumerated(in_column->GetUpdatable(), SQL_ATTR_READWRITE_UNKNOWN, u"SQL_DESC_UPDATABLE"),
                    out_value, out_stringLength);
                return;
            case SQL_DESC_AUTO_UNIQUE_VALUE:
                Write<SQLINTEGER>(in_column->IsAutoUnique() ? 1 : 0, out_value, out_stringLength);
                return;
            case SQL_DESC_CASE_SENSITIVE:
                Write<SQLINTEGER>(in_column->IsCaseSensitive() ? 1 : 0, out_value, out_stringLength);
                return;
            case SQL_DESC_SEARCHABLE:
                Write<SQLSMALLINT>(
                    CheckEnumerated(in_column->GetSearchable(), SQL_PRED_SEARCHABLE, u"SQL_DESC_SEARCHABLE"), out_value,
                    out_stringLength);
                return;
            case SQL_DESC_TYPE_NAME:
                writeString(metadata->GetSqlTypeName());
                return;
            case SQL_DESC_TABLE_NAME:
                writeString(in_column->GetTableName());
                return;
            case SQL_DESC_SCHEMA_NAME:
                writeString(in_column->GetSchemaName());
                return;
            case SQL_DESC_CATALOG_NAME:
                writeString(in_column->GetCatalogName());
                return;
            case SQL_DESC_LABEL:
                writeString(in_column->GetLabel());
                return;
            case SQL_DESC_BASE_COLUMN_NAME:
                writeString(in_column->GetBaseColumnName());
                return;
            case SQL_DESC_BASE_TABLE_NAME:
                writeString(in_column->GetBaseTableName());
                return;
            case SQL_DESC_LITERAL_PREFIX:
                writeString(metadata->GetLiteralPrefix());
                return;
            case SQL_DESC_LITERAL_SUFFIX:
                writeString(metadata->GetLiteralSuffix());
                return;
            case SQL_DESC_LOCAL_TYPE_NAME:
                writeString(metadata->GetTypeName());
                return;
            case SQL_DESC_NUM_PREC_RADIX:
                Write<SQLINTEGER>(metadata->GetNumPrecRadix(), out_value, out_stringLength);
                return;
            case SQL_DESC_TYPE:
                Write<SQLSMALLINT>(DescriptorHelper::ConciseTypeToVerboseType(metadata->GetSqlType()), out_value,
                                   out_stringLength);
                return;
            case SQL_DESC_LENGTH:
                // An unavailable length is reported as 0 here, while octet length and display size
                // use SQL_NO_TOTAL. Exact numerics give their precision, so a DECIMAL(10,2)
                // reports 10.
                Write<SQLLEN>(!lengthAvailable
                                  ? 0
                                  : (metadata->IsExactNumericType() ? static_cast<SQLLEN>(metadata->GetPrecision())
                                                                    : static_cast<SQLLEN>(columnLength)),
                              out_value, out_stringLength);
                return;
            case SQL_DESC_PRECISION:
            {
                SQLSMALLINT precision = 0;
                if (metadata->IsApproximateNumericType() || metadata->IsExactNumericType() ||
                    metadata->IsIntervalType() || metadata->IsDateTimeType())
                {
                    precision = metadata->GetPrecision();
                }
                else if (lengthAvailable && (columnLength <= 32767))
                {
                    // The field is a 16-bit integer, so a length fits only up to 32767. A column
                    // of 4000 reports 4000, while one of 40000 keeps the initial 0, as does a type
                    // whose length is unavailable.
                    precision = static_cast<SQLSMALLINT>(columnLength);
                }
                Write<SQLSMALLINT>(precision, out_value, out_stringLength);
                return;
            }
            case SQL_DESC_DATETIME_INTERVAL_CODE:
                Write<SQLSMALLINT>(DescriptorHelper::ConciseTypeToIntervalCode(metadata->GetSqlType()), out_value,
                                   out_stringLength);
                return;
            case SQL_DESC_NULLABLE:
                Write<SQLSMALLINT>(
                    CheckEnumerated(in_column->GetNullable(), SQL_NULLABLE_UNKNOWN, u"SQL_DESC_NULLABLE"), out_value,
                    out_stringLength);
                return;
            case SQL_DESC_NAME:
                // An unnamed column yields an empty string whatever GetName would return.
                writeString(IsUnnamed(*in_column) ? drovo_wstring(u"") : in_column->GetName());
                return;
            case SQL_DESC_UNNAMED:
                Write<SQLSMALLINT>(IsUnnamed(*in_column) ? SQL_UNNAMED : SQL_NAMED, out_value, out_stringLength);
                return;
            case DESC_FIELD_DATA_SOURCE_TYPE:
                Write<SQLSMALLINT>(metadata->GetDataSourceType(), out_value, out_stringLength);
                return;
            case DESC_FIELD_ENCODING:
                Write<SQLINTEGER>(metadata->GetEncoding(), out_value, out_stringLength);
                return;
            case DESC_FIELD_EXTRA_ATTRIBUTE:
                Write<SQLSMALLINT>(metadata->GetExtraAttribute(), out_value, out_stringLength);
                return;
            default:
                DROVO_THROW(ODBCInternalException(ODBCMessage::InvalidDescFieldIdent));
        }
    }

    // The record number and buffer length are unused because only header fields can be set, and
    // they are stored by value or as a pointer. Which header fields an application may change is
    // decided separately in RejectReadOnlyField.
    void ImplRowDescriptor::SetField(SQLSMALLINT, SQLSMALLINT in_fieldIdentifier, SQLPOINTER in_value, SQLINTEGER)
    {
        CriticalSectionLock lock(*m_lock);
        if (!IsHeaderField(in_fieldIdentifier))
        {
            DROVO_THROW(ODBCInternalException(ODBCMessage::DescFieldNotSupported));
        }
        m_header.SetField(in_fieldIdentifier, in_value);
    }

    // Lets through the two pointers an application supplies to receive row status and the
    // processed row count. Every other identifier, record fields included, raises the
    // cannot-modify error.
    void ImplRowDescriptor::RejectReadOnlyField(SQLSMALLINT in_fieldIdentifier)
    {
        if ((SQL_DESC_ARRAY_STATUS_PTR != in_fieldIdentifier) && (SQL_DESC_ROWS_PROCESSED_PTR != in_fieldIdentifier))
        {
            ThrowCannotModify();
        }
    }

    // This descriptor cannot be the target of a copy, since its contents come from the data store;
    // the call throws whatever the source is.
    void ImplRowDescriptor::CopyDesc(Descriptor*)
    {
        ThrowCannotModify();
    }

    void ImplRowDescriptor::SetRecord(SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLLEN, SQLSMALLINT, SQLSMALLINT,
                                      SQLPOINTER, SQLLEN*, SQLLEN*)
    {
        ThrowCannotModify();
    }

    // Checks the record once, then fetches all outputs under a single lock, so they describe the
    // same column. Record 0 is tested before the populated flag, so it reports the bookmark error
    // even on an unprepared statement, whereas GetField reports not prepared first.
    void ImplRowDescriptor::GetRecord(DiagManager* io_diags, SQLSMALLINT in_recNumber, SQLWCHAR* out_name,
                                      SQLSMALLINT in_bufferLength, SQLSMALLINT* out_stringLength, SQLSMALLINT* out_type,
                                      SQLSMALLINT* out_subType, SQLLEN* out_length, SQLSMALLINT* out_precision,
                                      SQLSMALLINT* out_scale, SQLSMALLINT* out_nullable)
    {
        CriticalSectionLock lock(*m_lock);
        if (0 == in_recNumber)
        {
            DescriptorHelper::ThrowBookmarkNotSupported();
        }
        if (!m_isPopulated)
        {
            ThrowNotPrepared();
        }
        DSI::IColumn* column = GetColumn(in_recNumber);
        // Calls GetRecordField directly, since the column is already resolved and GetField would
        // repeat the lookup and its checks for every output.
        const auto read = [&](SQLSMALLINT in_field, SQLPOINTER out_target, SQLINTEGER in_capacity,
                              SQLINTEGER* out_written, bool in_inChars)
        {
            GetRecordField(io_diags, column, in_field, out_target, in_capacity, out_written, in_inChars);
        };
        // The helper takes two readers; here the same one serves for both.
        DescriptorHelper::ReadRecordOutputs(read, read, out_name, in_bufferLength, out_stringLength, out_type,
                                            out_subType, out_length, out_precision, out_scale, out_nullable);
    }
}
