// SqlTypeMetadata: the description of one SQL value (a result column, a parameter's SQL type, a
// catalog column): its ODBC SQL type and ZIV code, column, display and octet sizes, precision,
// scale, interval leading precision, the names and literal decorations reported to applications,
// signedness, buffer ownership and the encoding of its buffer.
//
// Objects come from SqlTypeMetadataFactory::CreateNewSqlTypeMetadata, which runs the standard
// setup of the SQL type; the constructor alone leaves most attributes for that setup. Setters store
// without checks except SetPrecision and SetLengthOrIntervalPrecision (BadPrecisionException;
// the old value is kept on a throw). Not synchronised: one column or parameter, one thread.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLTYPEMETADATA_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLTYPEMETADATA_H

#include "Support/AutoPtr.h"
#include "Support/TypedDataWrapper/TypeMetadata.h"
#include "Support/drovo_wstring.h"

#include <cstdint>

namespace Drovo::Support
{
    class SqlTypeMetadataFactory;

    class SqlTypeMetadata : public TypeMetadata
    {
    public:
        // in_factory (not owned) must outlive the object and its clones.
        explicit SqlTypeMetadata(SqlTypeMetadataFactory* in_factory);
        // Copies every field, the factory pointer included; the texts deeply.
        SqlTypeMetadata(const SqlTypeMetadata& in_other);
        SqlTypeMetadata& operator=(const SqlTypeMetadata& in_other);
        ~SqlTypeMetadata() override;

        // Exact numerics only: a negative precision throws BadPrecisionException
        // (DV_ERR_PREC_LESS_THAN_ZERO), else a negative scale BadScaleException.
        void CheckValidity() const override;

        // Column size for a column of in_length: the length itself for character and binary types,
        // else computed from precision and leading precision (or the stored size). The 64-bit form
        // narrows other lengths to 32 bits with a checked cast ("NumberCastError"). Pass a typed
        // length: a plain int literal matches both forms.
        virtual std::uint64_t GetColumnSize(std::uint64_t in_length) const;
        virtual std::uint32_t GetColumnSize(std::uint32_t in_length) const;
        // Display size for a column of in_length (binary types: twice the length).
        virtual std::uint32_t GetDisplaySize(std::uint32_t in_length) const;
        // Byte alignment of a buffer for one value, decided by the ODBC SQL type.
        virtual std::uint32_t GetAlignment() const;
        // Stored without checks.
        virtual void SetScale(std::int16_t in_scale);
        // Intervals: 0..9; exact numerics: not negative (also sets the octet length: 136 for
        // DECIMAL, else precision + 2); TIME and TIMESTAMP: 0..9; other types: unchecked.
        virtual void SetPrecision(std::int16_t in_precision);
        // A new equal object (same factory), owned by the caller.
        virtual AutoPtr<SqlTypeMetadata> Clone() const;

        // The length, or for an interval its leading precision (at most 9).
        void SetLengthOrIntervalPrecision(std::uint64_t in_value);
        std::uint64_t GetLengthOrIntervalPrecision() const { return m_lengthOrIntervalPrecision; }

        // Asks the factory to change the signedness (for integers also the ZIV code, display size
        // and local type name).
        void SetUnsigned(bool in_isUnsigned);
        bool IsUnsigned() const { return m_isUnsigned; }

        SqlTypeMetadataFactory* GetFactory() const { return m_factory; }
        std::int16_t GetSqlType() const { return m_sqlType; }
        void SetSqlType(std::int16_t in_sqlType) { m_sqlType = in_sqlType; }
        std::uint32_t GetStoredColumnSize() const { return m_columnSize; }
        void SetColumnSize(std::uint32_t in_columnSize) { m_columnSize = in_columnSize; }
        std::uint32_t GetStoredDisplaySize() const { return m_displaySize; }
        void SetDisplaySize(std::uint32_t in_displaySize) { m_displaySize = in_displaySize; }
        std::int16_t GetDataSourceType() const { return m_dataSourceType; }
        void SetDataSourceType(std::int16_t in_type) { m_dataSourceType = in_type; }
        std::int16_t GetVerboseSqlType() const { return m_verboseSqlType; }
        void SetVerboseSqlType(std::int16_t in_type) { m_verboseSqlType = in_type; }
        std::int16_t GetExtraAttribute() const { return m_extraAttribute; }
        void SetExtraAttribute(std::int16_t in_value) { m_extraAttribute = in_value; }
        std::int16_t GetDatetimeIntervalCode() const { return m_datetimeIntervalCode; }
        void SetDatetimeIntervalCode(std::int16_t in_code) { m_datetimeIntervalCode = in_code; }
        std::int16_t GetScale() const { return m_scale; }
        std::int16_t GetPrecision() const { return m_precision; }

        const drovo_wstring& GetCreateParams() const { return m_createParams; }
        void SetCreateParams(const drovo_wstring& in_text) { m_createParams = in_text; }
        const drovo_wstring& GetLiteralPrefix() const { return m_literalPrefix; }
        void SetLiteralPrefix(const drovo_wstring& in_text) { m_literalPrefix = in_text; }
        const drovo_wstring& GetLiteralSuffix() const { return m_literalSuffix; }
        void SetLiteralSuffix(const drovo_wstring& in_text) { m_literalSuffix = in_text; }
        // SQL_DESC_LOCAL_TYPE_NAME.
        const drovo_wstring& GetTypeName() const { return m_typeName; }
        void SetTypeName(const drovo_wstring& in_text) { m_typeName = in_text; }
        // SQL_DESC_TYPE_NAME: the ODBC constant name without "SQL_" after the standard setup.
        const drovo_wstring& GetSqlTypeName() const { return m_sqlTypeName; }
        void SetSqlTypeName(const drovo_wstring& in_text) { m_sqlTypeName = in_text; }

        ZIVBufferOwnership GetBufferOwnership() const { return m_bufferOwnership; }
        void SetBufferOwnership(ZIVBufferOwnership in_ownership) { m_bufferOwnership = in_ownership; }
        bool IsFixedPrecScale() const { return m_isFixedPrecScale; }
        void SetFixedPrecScale(bool in_value) { m_isFixedPrecScale = in_value; }
        bool IsUnicode() const { return m_isUnicode; }
        void SetUnicode(bool in_value) { m_isUnicode = in_value; }

    private:
        friend class SqlTypeMetadataFactory;

        // Interval sizes by m_sqlType; a non-interval type ends the process.
        std::uint32_t GetIntervalColumnSize() const;
        std::uint32_t GetIntervalDisplaySize() const;

        SqlTypeMetadataFactory* m_factory;
        std::uint32_t m_columnSize;
        std::uint32_t m_displaySize;
        std::int16_t m_dataSourceType;
        std::int16_t m_sqlType;
        std::int16_t m_verboseSqlType;
        std::int16_t m_extraAttribute;
        std::int16_t m_datetimeIntervalCode;
        std::uint64_t m_lengthOrIntervalPrecision;
        std::int16_t m_scale;
        std::int16_t m_precision;
        drovo_wstring m_createParams;
        drovo_wstring m_literalPrefix;
        drovo_wstring m_literalSuffix;
        drovo_wstring m_typeName;
        drovo_wstring m_sqlTypeName;
        ZIVBufferOwnership m_bufferOwnership;
        bool m_isFixedPrecScale;
        bool m_isUnsigned;
        bool m_isUnicode;
    };
}

#endif
