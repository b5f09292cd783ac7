// AppDescriptorRecord: one record of an application descriptor: a C data holder (its C type
// metadata carries type, length, precision, scale, octet length and encoding; it also holds the
// bound data pointer), the indicator and octet-length pointers, and the strides and offsets that
// address one row of a bound array. Changing a type field unbinds the data pointer and counts as
// a change of the record for consumers that cache converters.
#ifndef DROVO_ODBC_DESCRIPTOR_APPDESCRIPTORRECORD_H
#define DROVO_ODBC_DESCRIPTOR_APPDESCRIPTORRECORD_H

#include "ODBC/Descriptor/DescriptorRecord.h"
#include "Support/AutoPtr.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <cstring>

namespace Drovo::Support
{
    class SqlCData;
    class SqlCTypeMetadata;
    class SqlTypeMetadata;
}

namespace Drovo::ODBC
{
    // A length or indicator in the application's buffers. Row-wise binding puts them wherever the
    // application's structure does, and packed structures (pyodbc's parameter arrays among them)
    // leave them unaligned, so they are read and written bytewise.
    inline SQLLEN LoadLength(const SQLLEN* in_at)
    {
        SQLLEN value = 0;
        std::memcpy(&value, in_at, sizeof(value));
        return value;
    }

    inline void StoreLength(SQLLEN* out_at, SQLLEN in_value)
    {
        std::memcpy(out_at, &in_value, sizeof(in_value));
    }

    // Whether a parameter's length and indicator ask for its value at execution time (SQL_NULL_DATA wins).
    inline bool IsDataAtExecutionLength(const SQLLEN* in_octetLength, const SQLLEN* in_indicator)
    {
        if ((nullptr != in_indicator) && (SQL_NULL_DATA == LoadLength(in_indicator)))
        {
            return false;
        }
        if (nullptr == in_octetLength)
        {
            return false;
        }
        const SQLLEN length = LoadLength(in_octetLength);
        return (SQL_DATA_AT_EXEC == length) || (length <= SQL_LEN_DATA_AT_EXEC_OFFSET);
    }

    class AppDescriptor;
    class DiagManager;

    class AppDescriptorRecord : public DescriptorRecord
    {
    public:
        // in_owner null makes the default record, which answers reads of unbound records.
        AppDescriptorRecord(DSI::IConnection* in_connection, AppDescriptor* in_owner, SQLUSMALLINT in_recNumber);
        AppDescriptorRecord(const AppDescriptorRecord&) = delete;
        ~AppDescriptorRecord() override;

        bool IsValidType(SQLSMALLINT in_type) const override;
        bool SetConciseType(SQLSMALLINT in_type) override;

        // The written size (2, 4 or 8) goes to out_stringLength; a null value writes nothing.
        // Unknown identifiers raise HY000 "InvalidDescFieldIdent".
        void GetField(DiagManager* io_diags, SQLSMALLINT in_fieldIdentifier, SQLPOINTER out_value,
                      SQLINTEGER in_bufferLength, SQLINTEGER* out_stringLength) const;
        // Pointer fields take in_value itself, the others read it from where in_value points.
        void SetField(DiagManager* io_diags, SQLSMALLINT in_fieldIdentifier, SQLPOINTER in_value);
        // Fields of a custom C type (the type's own field list).
        void GetCustomField(DiagManager* io_diags, SQLSMALLINT in_fieldIdentifier, SQLPOINTER out_value,
                            SQLINTEGER in_bufferLength, SQLINTEGER* out_stringLength, bool in_lengthsInChars) const;
        void SetCustomField(DiagManager* io_diags, SQLSMALLINT in_fieldIdentifier, SQLPOINTER in_value,
                            SQLINTEGER in_bufferLength);
        bool IsCustomField(SQLSMALLINT in_fieldIdentifier) const;

        // Strides and offsets of a 1-based row; returns the data offset of the row.
        std::int64_t SetOffset(SQLULEN in_bindType, std::int64_t in_bindOffset, SQLULEN in_row);

        // For SQL_C_DEFAULT: the encoding the default C type of the parameter's SQL type converts with.
        void InitDefaultEncoding(const Support::SqlTypeMetadata& in_parameterMetadata);

        Support::SqlCData& GetCData() const { return *m_cData; }
        Support::SqlCTypeMetadata& GetMetadata() const;
        SQLSMALLINT GetConciseType() const;
        void* GetDataPtr() const;
        SQLLEN* GetIndicatorPtr() const { return m_indicatorPtr; }
        SQLLEN* GetOctetLengthPtr() const { return m_octetLengthPtr; }
        std::int64_t GetBindOffset() const { return m_bindOffset; }
        std::int64_t GetRowOffset() const { return m_rowOffset; }
        // The length and indicator of the row SetOffset chose (null when not bound).
        SQLLEN* GetOctetLengthPtrAtRow() const { return AtRowOffset(m_octetLengthPtr); }
        SQLLEN* GetIndicatorPtrAtRow() const { return AtRowOffset(m_indicatorPtr); }
        bool IsDataAtExecutionAtRow() const
        {
            return IsDataAtExecutionLength(GetOctetLengthPtrAtRow(), GetIndicatorPtrAtRow());
        }
        std::uint64_t GetLengthStride() const { return m_lengthStride; }
        std::uint64_t GetDataStride() const { return m_dataStride; }
        SQLUSMALLINT GetRecordNumber() const { return m_recNumber; }

    private:
        void ResetDataPtr();
        void OnChange();
        SQLLEN* AtRowOffset(SQLLEN* in_pointer) const
        {
            return (nullptr == in_pointer)
                       ? nullptr
                       : reinterpret_cast<SQLLEN*>(reinterpret_cast<std::uint8_t*>(in_pointer) + m_rowOffset);
        }

        Support::AutoPtr<Support::SqlCData> m_cData;
        SQLLEN* m_indicatorPtr;
        SQLLEN* m_octetLengthPtr;
        std::int64_t m_bindOffset;
        std::int64_t m_rowOffset;
        std::uint64_t m_lengthStride;
        std::uint64_t m_dataStride;
        AppDescriptor* m_owner;
        SQLUSMALLINT m_recNumber;
    };
}

#endif
