/*
 * Holds one application buffer binding: a pooled SqlCData carries the C type metadata and the data
 * pointer, while the record itself keeps the length and indicator pointers, the verbose type and
 * the row offsets. Descriptor fields are read from and written to that metadata, and writing a
 * field other than the three pointers clears the data pointer, so an application must set the data
 * pointer last. When such a write really alters a value, the owning descriptor's version count for
 * the record goes up, which tells consumers to rebuild their converters. SetOffset then moves the
 * binding to a given row of an array, and InitDefaultEncoding settles the text encoding of a
 * parameter left at SQL_C_DEFAULT.
 */
#include "ODBC/Descriptor/AppDescriptorRecord.h"

#include "DSI/Interfaces/IConnection.h"
#include "DSI/Properties/DSIConnProperties.h"
#include "ODBC/Attributes/Attributes.h"
#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/Descriptor/AppDescriptor.h"
#include "ODBC/Descriptor/DescriptorFieldIO.h"
#include "ODBC/Descriptor/DescriptorHelper.h"
#include "ODBC/Descriptor/InvalidTypeException.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCDataPool.h"
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"

#include <cstring>

namespace Drovo::ODBC
{
    using Support::drovo_wstring;
    using Support::ErrorException;

    namespace
    {
        constexpr const char* LOG_NAMESPACE = "Drovo::ODBC";
        constexpr const char* LOG_CLASS = "AppDescriptorRecord";

        using DescriptorFieldIO::Read;
        using DescriptorFieldIO::Write;

        // Decides which metadata slot answers a length or precision query: numeric types are read
        // from the precision, the others from the length slot.
        bool IsNumericCType(const Support::SqlCTypeMetadata& in_metadata)
        {
            return in_metadata.IsApproximateNumericType() || in_metadata.IsExactNumericType();
        }

        // Compares by value within one attribute type: strings by content, pointers by address
        // alone. A missing left side or a different type counts as not the same, so the caller
        // treats the write as a change.
        bool IsSameAttribute(const Support::AttributeData* in_left, const Support::AttributeData& in_right)
        {
            if ((nullptr == in_left) || (in_left->GetAttributeType() != in_right.GetAttributeType()))
            {
                return false;
            }
            switch (in_right.GetAttributeType())
            {
                case Support::ATTR_POINTER:
                    return in_left->GetPointerValue() == in_right.GetPointerValue();
                case Support::ATTR_WSTRING:
                    return *in_left->GetWStringValue() == *in_right.GetWStringValue();
                case Support::ATTR_INT32:
                case Support::ATTR_INT16:
                case Support::ATTR_INT_NATIVE:
                    return in_left->GetIntNativeValue() == in_right.GetIntNativeValue();
                case Support::ATTR_UINT32:
                case Support::ATTR_UINT16:
                case Support::ATTR_UINT_NATIVE:
                    return in_left->GetUIntNativeValue() == in_right.GetUIntNativeValue();
            }
            // Reached for attribute types without a case above. Answering false costs at most a
            // needless version increment, whereas true could hide a change.
            return false;
        }

        // Logs the field number before throwing, since the exception carries just the message id.
        // Being noreturn, it can end a default branch or a failed lookup without a return after
        // it.
        [[noreturn]] void ThrowUnknownField(DSI::IConnection* in_connection, SQLSMALLINT in_fieldIdentifier)
        {
            Support::ILogger* log = in_connection->GetLog();
            ERROR_LOG_SWALLOW_EXCEPTIONS(log, LOG_NAMESPACE, LOG_CLASS, "Field", "in_fieldIdent=%d",
                                         in_fieldIdentifier);
            DROVO_THROW(ODBCInternalException(ODBCMessage::InvalidDescFieldIdent));
        }
    }

    // A null in_owner marks the default record, which SetField refuses to modify and which has no
    // version to count. The SqlCData is borrowed from the connection's pool and starts as
    // SQL_C_DEFAULT, matching the type given to the base class.
    AppDescriptorRecord::AppDescriptorRecord(DSI::IConnection* in_connection, AppDescriptor* in_owner,
                                             SQLUSMALLINT in_recNumber)
        : DescriptorRecord(in_connection, SQL_C_DEFAULT, 0),
          m_cData(in_connection->GetSqlCDataPool()->Acquire(SQL_C_DEFAULT)), m_indicatorPtr(nullptr),
          m_octetLengthPtr(nullptr), m_bindOffset(0), m_rowOffset(0), m_lengthStride(0), m_dataStride(0),
          m_owner(in_owner), m_recNumber(in_recNumber)
    {
    }

    AppDescriptorRecord::~AppDescriptorRecord()
    {
        // The wrapper goes back to the pool it was acquired from, so the connection must still
        // exist when the record is destroyed.
        m_connection->GetSqlCDataPool()->Release(m_cData);
    }

    // Const covers the record's pointer and not the metadata behind it, so the setters in this
    // class also use this accessor to modify the metadata in place.
    Support::SqlCTypeMetadata& AppDescriptorRecord::GetMetadata() const
    {
        Support::SqlCTypeMetadata* metadata = m_cData->GetMetadata();
        DROVO_ASSERT(metadata);
        return *metadata;
    }

    SQLSMALLINT AppDescriptorRecord::GetConciseType() const
    {
        // The concise type is kept in the metadata alone. SetConciseType derives m_type and
        // m_intervalCode from it.
        return GetMetadata().GetCType();
    }

    void* AppDescriptorRecord::GetDataPtr() const
    {
        return m_cData->GetBuffer();
    }

    bool AppDescriptorRecord::IsValidType(SQLSMALLINT in_type) const
    {
        // A connection may bring its own conversion table, which then decides alone. The
        // process-wide table is consulted when there is none.
        Support::TypeConversionInfo* info = m_connection->GetTypeConversionInfo();
        return (nullptr == info) ? Support::TypeConversionInfo::GetProcessWideInstance().IsSupportedCType(in_type)
                                 : info->IsSupportedCType(in_type);
    }

    // Validates before touching anything, so a rejected type leaves the record as it was. The
    // verbose type and interval code are refreshed together with the C type to keep the three in
    // step. Returns whether the type differs from the previous one, and leaves the version count
    // and the data pointer to the caller.
    bool AppDescriptorRecord::SetConciseType(SQLSMALLINT in_type)
    {
        if (!IsValidConciseType(in_type))
        {
            DROVO_THROW(InvalidCTypeException(ODBCMessage::IllegalDescConciseType));
        }
        const SQLSMALLINT previous = GetConciseType();
        m_cData->SetCType(in_type);
        m_type = DescriptorHelper::ConciseTypeToVerboseType(in_type);
        m_intervalCode = DescriptorHelper::ConciseTypeToIntervalCode(in_type);
        return previous != in_type;
    }

    void AppDescriptorRecord::ResetDataPtr()
    {
        // In ODBC a null data pointer means the record is unbound.
        m_cData->SetBuffer(nullptr);
    }

    void AppDescriptorRecord::OnChange()
    {
        // A consistency result obtained for the old values no longer holds once a field has
        // changed.
        ResetConsistency();
        if (nullptr != m_owner)
        {
            m_owner->IncrementRecordVersion(m_recNumber);
        }
    }

    // Fields handled here have a fixed size, so the buffer length and the diagnostics manager are
    // not used. Fields belonging to custom C types go through GetCustomField, and an unknown
    // identifier throws.
    void AppDescriptorRecord::GetField(DiagManager*, SQLSMALLINT in_fieldIdentifier, SQLPOINTER out_value, SQLINTEGER,
                                       SQLINTEGER* out_stringLength) const
    {
        const Support::SqlCTypeMetadata& metadata = GetMetadata();
        switch (in_fieldIdentifier)
        {
            case SQL_DESC_CONCISE_TYPE:
                Write<SQLSMALLINT>(metadata.GetCType(), out_value, out_stringLength);
                return;
            case SQL_DESC_DATETIME_INTERVAL_PRECISION:
                Write<SQLINTEGER>(IsNumericCType(metadata)
                                      ? static_cast<SQLINTEGER>(metadata.GetPrecision())
                                      : static_cast<SQLINTEGER>(metadata.GetLengthOrIntervalPrecision()),
                                  out_value, out_stringLength);
                return;
            case SQL_DESC_NUM_PREC_RADIX:
                Write<SQLINTEGER>(metadata.GetNumPrecRadix(), out_value, out_stringLength);
                return;
            case SQL_DESC_TYPE:
                Write<SQLSMALLINT>(m_type, out_value, out_stringLength);
                return;
            case SQL_DESC_LENGTH:
                Write<SQLLEN>(IsNumericCType(metadata) ? static_cast<SQLLEN>(metadata.GetPrecision())
                                                       : static_cast<SQLLEN>(metadata.GetLengthOrIntervalPrecision()),
                              out_value, out_stringLength);
                return;
            case SQL_DESC_OCTET_LENGTH_PTR:
                Write(m_octetLengthPtr, out_value, out_stringLength);
                return;
            case SQL_DESC_PRECISION:
                // Datetime and interval types join the numeric ones here, as their precision has
                // its own slot apart from the length. For a character type the length slot
                // answers: after a length of 20 is set, this field reads 20.
                Write<SQLSMALLINT>((IsNumericCType(metadata) || metadata.IsDateTimeType() || metadata.IsIntervalType())
                                       ? metadata.GetPrecision()
                                       : static_cast<SQLSMALLINT>(metadata.GetLengthOrIntervalPrecision()),
                                   out_value, out_stringLength);
                return;
            case SQL_DESC_SCALE:
                // Datetime and interval types have no scale of their own in this record, so their
                // precision is reported instead.
                Write<SQLSMALLINT>((metadata.IsDateTimeType() || metadata.IsIntervalType()) ? metadata.GetPrecision()
                                                                                            : metadata.GetScale(),
                                   out_value, out_stringLength);
                return;
            case SQL_DESC_DATETIME_INTERVAL_CODE:
                Write<SQLSMALLINT>(m_intervalCode, out_value, out_stringLength);
                return;
            case SQL_DESC_INDICATOR_PTR:
                Write(m_indicatorPtr, out_value, out_stringLength);
                return;
            case SQL_DESC_DATA_PTR:
                Write(m_cData->GetBuffer(), out_value, out_stringLength);
                return;
            case SQL_DESC_OCTET_LENGTH:
                Write<SQLLEN>(metadata.GetOctetLength(), out_value, out_stringLength);
                return;
            case DESC_FIELD_ENCODING:
                Write<SQLINTEGER>(metadata.GetEncoding(), out_value, out_stringLength);
                return;
            default:
                ThrowUnknownField(m_connection, in_fieldIdentifier);
        }
    }

    // Cases that alter metadata note whether the value differs and break to the shared tail, which
    // unbinds the record and signals the change. The pointer cases return early and skip that
    // tail. Comparisons must come before the matching setter, or the old value would be lost.
    void AppDescriptorRecord::SetField(DiagManager*, SQLSMALLINT in_fieldIdentifier, SQLPOINTER in_value)
    {
        // The default record stands in for unbound slots, so a write to it would show through in
        // all of them.
        if (nullptr == m_owner)
        {
            DROVO_ABORT("Assertion Failed: %s", "SetField called on default record.");
        }
        Support::SqlCTypeMetadata& metadata = GetMetadata();
        bool changed = false;
        switch (in_fieldIdentifier)
        {
            case SQL_DESC_CONCISE_TYPE:
                changed = SetConciseType(Read<SQLSMALLINT>(in_value));
                break;
            case SQL_DESC_DATETIME_INTERVAL_PRECISION:
            {
                const auto value = Read<SQLINTEGER>(in_value);
                // A value equal to the current one still counts as a change while the precision is
                // marked as default, because an explicit setting replaces the default.
                changed = (metadata.GetLengthOrIntervalPrecision() != static_cast<std::uint64_t>(value)) ||
                          metadata.IsDefaultIntervalPrecision();
                metadata.SetLengthOrIntervalPrecision(static_cast<std::uint64_t>(value));
                metadata.ClearDefaultIntervalPrecision();
                // An interval keeps two separate numbers, the leading precision in the length slot
                // and the seconds precision in the precision slot. Other types hold the same
                // number in both: setting 5 makes length and precision 5.
                if (SQL_INTERVAL != m_type)
                {
                    changed = changed || (metadata.GetPrecision() != static_cast<std::int16_t>(value));
                    metadata.SetPrecision(static_cast<std::int16_t>(value));
                }
                break;
            }
            case SQL_DESC_NUM_PREC_RADIX:
            {
                const auto value = Read<SQLINTEGER>(in_value);
                // Zero is accepted along with the two radixes, 2 and 10. Another value throws
                // before the metadata or the data pointer is touched.
                if ((0 != value) && (2 != value) && (10 != value))
                {
                    DROVO_THROW(MakeError(ODBCMessage::InvalidNumPrecRadix));
                }
                changed = metadata.GetNumPrecRadix() != value;
                metadata.SetNumPrecRadix(value);
                break;
            }
            case SQL_DESC_TYPE:
            {
                const auto value = Read<SQLSMALLINT>(in_value);
                const SQLSMALLINT previous = metadata.GetCType();
                SetType(value);
                changed = previous != value;
                break;
            }
            case SQL_DESC_LENGTH:
            {
                const auto value = Read<SQLULEN>(in_value);
                changed = metadata.GetLengthOrIntervalPrecision() != value;
                metadata.SetLengthOrIntervalPrecision(value);
                // The same split as for the interval precision above: an interval's seconds
                // precision must survive a new length, while other types take the value in both
                // slots.
                if (SQL_INTERVAL != m_type)
                {
                    changed = changed || (metadata.GetPrecision() != static_cast<std::int16_t>(value));
                    metadata.SetPrecision(static_cast<std::int16_t>(value));
                }
                break;
            }
            case SQL_DESC_OCTET_LENGTH_PTR:
                m_octetLengthPtr = static_cast<SQLLEN*>(in_value);
                // The address is not part of the type metadata, so the binding stays in place and
                // the version does not move. Code that keeps converters by version must not keep
                // this pointer with them.
                return;
            case SQL_DESC_PRECISION:
            {
                const auto value = Read<SQLSMALLINT>(in_value);
                changed = (metadata.GetPrecision() != value) || metadata.IsDefaultPrecision();
                metadata.SetPrecision(value);
                metadata.ClearDefaultPrecision();
                // For an interval, precision and scale mirror each other and the leading precision
                // is left alone. With a leading precision of 2, setting precision 3 gives
                // precision 3, scale 3 and still 2 in the length slot. Other types copy the value
                // to the length slot instead.
                if (SQL_INTERVAL == m_type)
                {
                    changed = changed || (metadata.GetScale() != value);
                    metadata.SetScale(value);
                }
                else
                {
                    changed = changed || (metadata.GetLengthOrIntervalPrecision() != static_cast<std::uint64_t>(value));
                    metadata.SetLengthOrIntervalPrecision(static_cast<std::uint64_t>(value));
                }
                break;
            }
            case SQL_DESC_SCALE:
            {
                const auto value = Read<SQLSMALLINT>(in_value);
                changed = metadata.GetScale() != value;
                metadata.SetScale(value);
                // Counterpart of the mirroring in SQL_DESC_PRECISION, so an interval reads the
                // same number through either field.
                if (SQL_INTERVAL == m_type)
                {
                    changed = changed || (metadata.GetPrecision() != value);
                    metadata.SetPrecision(value);
                }
                break;
            }
            case SQL_DESC_DATETIME_INTERVAL_CODE:
            {
                const auto value = Read<SQLSMALLINT>(in_value);
                changed = m_intervalCode != value;
                m_intervalCode = value;
                break;
            }
            case SQL_DESC_INDICATOR_PTR:
                m_indicatorPtr = static_cast<SQLLEN*>(in_value);
                return;
            case SQL_DESC_DATA_PTR:
                // The data pointer keeps its old value when the record is inconsistent.
                CheckConsistency(metadata.GetCType(), metadata);
                m_cData->SetBuffer(in_value);
                // Returning here is essential, as the shared tail would clear the pointer just
                // stored. A new address also leaves the record version unchanged.
                return;
            case SQL_DESC_OCTET_LENGTH:
            {
                const auto value = Read<SQLLEN>(in_value);
                changed = metadata.GetOctetLength() != value;
                metadata.SetOctetLength(value);
                break;
            }
            case DESC_FIELD_ENCODING:
            {
                const auto value = Read<SQLUINTEGER>(in_value);
                // Reading the value as unsigned makes one upper bound enough: -1 arrives as
                // 4294967295 and is rejected.
                if (value > static_cast<SQLUINTEGER>(Support::ENC_MAX))
                {
                    DROVO_THROW(MakeError(ODBCMessage::InvalidEncodingType));
                }
                changed = static_cast<SQLUINTEGER>(metadata.GetEncoding()) != value;
                metadata.SetEncoding(static_cast<Support::EncodingType>(value));
                break;
            }
            default:
                ThrowUnknownField(m_connection, in_fieldIdentifier);
        }
        // Runs even when the value is the same, so repeating a type or length setting also unbinds
        // the record. A rejected radix or encoding has already thrown and keeps its binding.
        ResetDataPtr();
        if (changed)
        {
            OnChange();
        }
    }

    // The order of the tests matters: the utilities may be null, and the field map is consulted
    // just for C types that the utilities call custom.
    bool AppDescriptorRecord::IsCustomField(SQLSMALLINT in_fieldIdentifier) const
    {
        return (nullptr != m_cTypeUtilities) && m_cTypeUtilities->IsCustomCType(GetConciseType()) &&
               (0 != GetMetadata().GetCustomFields().count(in_fieldIdentifier));
    }

    void AppDescriptorRecord::GetCustomField(DiagManager* io_diags, SQLSMALLINT in_fieldIdentifier,
                                             SQLPOINTER out_value, SQLINTEGER in_bufferLength,
                                             SQLINTEGER* out_stringLength, bool in_lengthsInChars) const
    {
        // Custom fields are handled with lengths in bytes, so the caller must not ask for
        // character counts.
        DROVO_ASSERT(!in_lengthsInChars);
        const Support::AutoPtr<Support::AttributeData> value = GetMetadata().GetField(in_fieldIdentifier);
        Attributes::ExtractAttrData(io_diags, value.Get(), in_bufferLength, out_value, out_stringLength);
    }

    // The custom counterpart of SetField, with the same ending: the data pointer is cleared in any
    // case and the version rises on a real change. The map entry found for the field supplies the
    // attribute type by which in_value is interpreted.
    void AppDescriptorRecord::SetCustomField(DiagManager*, SQLSMALLINT in_fieldIdentifier, SQLPOINTER in_value,
                                             SQLINTEGER in_bufferLength)
    {
        Support::SqlCTypeMetadata& metadata = GetMetadata();
        const auto& fields = metadata.GetCustomFields();
        const auto found = fields.find(in_fieldIdentifier);
        if (fields.end() == found)
        {
            ThrowUnknownField(m_connection, in_fieldIdentifier);
        }
        Support::AutoPtr<Support::AttributeData> value(
            Attributes::MakeNewAttrData(in_value, static_cast<Support::AttributeType>(found->second), in_bufferLength));
        const Support::AutoPtr<Support::AttributeData> current = metadata.GetField(in_fieldIdentifier);
        // Must be worked out before SetField, because the move leaves value empty and the old
        // attribute is about to be replaced.
        const bool changed = !IsSameAttribute(current.Get(), *value);
        metadata.SetField(in_fieldIdentifier, std::move(value));
        ResetDataPtr();
        if (changed)
        {
            OnChange();
        }
    }

    // Computes where the 1-based row lies relative to the bound addresses, stores the length
    // offset in m_rowOffset, and returns the data offset after handing it to the SqlCData. Binding
    // by column with a 4-byte type, 8-byte SQLLEN, bind offset 100 and row 3 gives a length offset
    // of 100 + 2 * 8 = 116 and a data offset of 100 + 2 * 4 = 108.
    std::int64_t AppDescriptorRecord::SetOffset(SQLULEN in_bindType, std::int64_t in_bindOffset, SQLULEN in_row)
    {
        // Row 0 would make the unsigned in_row - 1 wrap around to a huge offset.
        DROVO_ASSERT(in_row > 0);
        if (SQL_BIND_BY_COLUMN == in_bindType)
        {
            const Support::SqlCTypeMetadata& metadata = GetMetadata();
            m_lengthStride = sizeof(SQLLEN);
            // Fixed-size types ignore the octet length the application set. For variable-length
            // types that octet length is the size of one array element and so the distance between
            // rows.
            m_dataStride = metadata.IsFixedLength() ? metadata.GetFixedOctetLength()
                                                    : static_cast<std::uint64_t>(metadata.GetOctetLength());
        }
        else
        {
            // In row-wise binding the bind type is the byte size of one row structure, so data and
            // lengths advance together. With 24 bytes, bind offset 100 and row 3, both offsets are
            // 100 + 2 * 24 = 148.
            m_lengthStride = in_bindType;
            m_dataStride = in_bindType;
        }
        m_bindOffset = in_bindOffset;
        m_rowOffset = in_bindOffset + static_cast<std::int64_t>((in_row - 1) * m_lengthStride);
        const std::int64_t dataOffset = in_bindOffset + static_cast<std::int64_t>((in_row - 1) * m_dataStride);
        m_cData->SetOffset(static_cast<std::uint64_t>(dataOffset));
        return dataOffset;
    }

    // Picks an encoding for a parameter whose C type was left to the driver, based on the C type
    // that its SQL type defaults to. It writes to the metadata directly, without OnChange or
    // ResetDataPtr, so the binding survives and the version stays the same.
    void AppDescriptorRecord::InitDefaultEncoding(const Support::SqlTypeMetadata& in_parameterMetadata)
    {
        // An explicit C type keeps the encoding it already has.
        if (SQL_C_DEFAULT != GetConciseType())
        {
            return;
        }
        Support::TypeConversionInfo* info = m_connection->GetTypeConversionInfo();
        const Support::TypeConversionInfo& conversions =
            (nullptr == info) ? Support::TypeConversionInfo::GetProcessWideInstance() : *info;
        // The default is converted back to an ODBC type number so that it can be compared with the
        // SQL_C constants below. Defaults other than the two character types leave the encoding
        // untouched.
        const std::int16_t defaultCType = Support::TypeConversionInfo::GetODBCTypeForZIVType(
            conversions.GetCDefaultType(in_parameterMetadata.GetZIVType()));
        if (SQL_C_WCHAR == defaultCType)
        {
            // Wide text passes through the driver manager, so its encoding applies rather than a
            // connection setting.
            GetMetadata().SetEncoding(drovo_wstring::GetDriverManagerEncoding());
        }
        else if (SQL_C_CHAR == defaultCType)
        {
            const Support::AttributeData* encoding = m_connection->GetProperty(DSI::DSI_CONN_APP_CHAR_ENCODING);
            // Without this connection property the metadata keeps its current encoding.
            if (nullptr != encoding)
            {
                GetMetadata().SetEncoding(static_cast<Support::EncodingType>(encoding->GetInt16Value()));
            }
        }
    }
}
