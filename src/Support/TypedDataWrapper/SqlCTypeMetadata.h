// SqlCTypeMetadata: the description of an application buffer of one ODBC C type. The constructor
// sets only the C type, the custom-type flag and the two "default" flags; the C type metadata
// factory applies the type's standard defaults (ZIV code, radix, encoding, flags, lengths) right
// after construction. Setters do not validate; CheckValidity refuses a negative precision of
// SQL_C_NUMERIC only.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLCTYPEMETADATA_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLCTYPEMETADATA_H

#include "Support/TypedDataWrapper/TypeMetadata.h"

#include <cstdint>

namespace Drovo::Support
{
    class SqlCTypeMetadata : public TypeMetadata
    {
    public:
        // in_isCustomCType: the C data-type utilities' answer for in_cType.
        SqlCTypeMetadata(std::int16_t in_cType, bool in_isCustomCType);
        SqlCTypeMetadata(const SqlCTypeMetadata& in_other) = default;
        SqlCTypeMetadata& operator=(const SqlCTypeMetadata& in_other) = default;
        ~SqlCTypeMetadata() override;

        // SQL_C_NUMERIC (2) with a negative precision: BadPrecisionException
        // (DV_ERR_PREC_LESS_THAN_ZERO).
        void CheckValidity() const override;

        std::int16_t GetCType() const { return m_cType; }
        void SetCType(std::int16_t in_cType) { m_cType = in_cType; }
        bool IsCustomCType() const { return m_isCustomCType; }

        // The size of a fixed-size C type; also marks the type as fixed-length, so readers of the
        // value's length take this size instead of the application's buffer length.
        void SetFixedOctetLength(std::uint64_t in_length);
        std::uint64_t GetFixedOctetLength() const { return m_fixedOctetLength; }
        bool IsFixedLength() const { return m_isFixedLength; }
        void SetFixedLength(bool in_isFixedLength) { m_isFixedLength = in_isFixedLength; }

        void SetLengthOrIntervalPrecision(std::uint64_t in_value) { m_lengthOrIntervalPrecision = in_value; }
        std::uint64_t GetLengthOrIntervalPrecision() const { return m_lengthOrIntervalPrecision; }
        void SetPrecision(std::int16_t in_precision) { m_precision = in_precision; }
        std::int16_t GetPrecision() const { return m_precision; }
        void SetScale(std::int16_t in_scale) { m_scale = in_scale; }
        std::int16_t GetScale() const { return m_scale; }

        // True until the application sets the interval precision (or precision) explicitly.
        bool IsDefaultIntervalPrecision() const { return m_isDefaultIntervalPrecision; }
        void ClearDefaultIntervalPrecision() { m_isDefaultIntervalPrecision = false; }
        bool IsDefaultPrecision() const { return m_isDefaultPrecision; }
        void ClearDefaultPrecision() { m_isDefaultPrecision = false; }

    private:
        std::int16_t m_cType;
        std::uint64_t m_fixedOctetLength;
        std::uint64_t m_lengthOrIntervalPrecision;
        std::int16_t m_precision;
        std::int16_t m_scale;
        bool m_isFixedLength;
        bool m_isCustomCType;
        bool m_isDefaultIntervalPrecision;
        bool m_isDefaultPrecision;
    };
}

#endif
