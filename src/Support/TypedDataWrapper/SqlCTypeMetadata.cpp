/*
 * Carries the description of one C type from its neutral starting values to the fixed size and
 * precision that are set later, and refuses one bad combination on demand.
 */
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"

#include "Support/Exceptions/SupportExceptions.h"

namespace Drovo::Support
{
    namespace
    {
        constexpr std::int16_t ODBC_C_NUMERIC = 2;
    }

    SqlCTypeMetadata::SqlCTypeMetadata(std::int16_t in_cType, bool in_isCustomCType)
        : m_cType(in_cType), m_fixedOctetLength(0), m_lengthOrIntervalPrecision(0), m_precision(0), m_scale(0),
          m_isFixedLength(false), m_isCustomCType(in_isCustomCType), m_isDefaultIntervalPrecision(true),
          m_isDefaultPrecision(true)
    {
    }

    SqlCTypeMetadata::~SqlCTypeMetadata() = default;

    void SqlCTypeMetadata::CheckValidity() const
    {
        // Zero passes, and so does a negative precision on a C type other than code 2.
        if ((ODBC_C_NUMERIC == m_cType) && (m_precision < 0))
        {
            DROVO_THROW(BadPrecisionException(SupportError(DV_ERR_PREC_LESS_THAN_ZERO)));
        }
    }

    void SqlCTypeMetadata::SetFixedOctetLength(std::uint64_t in_length)
    {
        m_fixedOctetLength = in_length;
        // Set even when in_length is 0, so callers describing a variable-length type must clear
        // the flag afterwards.
        m_isFixedLength = true;
    }
}
