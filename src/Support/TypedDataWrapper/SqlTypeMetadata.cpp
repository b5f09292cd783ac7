/*
 * Works out the column size, display size and alignment of an SQL type from its stored attributes,
 * and guards the setters of those attributes. m_precision counts all digits for exact numerics but
 * fraction digits for times, timestamps and intervals, whose leading precision is kept in
 * m_lengthOrIntervalPrecision. The setters judge a value by the type held at the time of the call,
 * so the type has to be in place before precision is set. The size methods trust those checks and
 * cast to unsigned without testing again. The factory pointer supplies the display policy and
 * carries out changes of signedness.
 */
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include "Support/Drovo.h"
#include "Support/Exceptions/SupportExceptions.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/OdbcSqlTypes.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <limits>
#include <vector>

namespace Drovo::Support
{
    namespace
    {
        constexpr std::int16_t MAX_INTERVAL_OR_FRACTION_PRECISION = 9;
        // Equals DECIMAL_DISPLAY_DIGITS + 2, the same margin that SetPrecision adds for the other
        // exact types, so the two constants belong together.
        constexpr std::int64_t DECIMAL_OCTET_LENGTH = 136;
        constexpr std::uint32_t DECIMAL_DISPLAY_DIGITS = 134;

        // The message parameters are the refused value, then the limit. The 64-bit parameter takes
        // the setter's 16-bit precision without loss.
        [[noreturn]] void ThrowPrecisionExceeded(std::int64_t in_value)
        {
            DROVO_THROW(
                BadPrecisionException(SupportError(DV_ERR_PREC_EXCEEDED),
                                      std::vector<drovo_wstring>{
                                          NumberConverter::ConvertInt64ToWString(in_value),
                                          NumberConverter::ConvertInt32ToWString(MAX_INTERVAL_OR_FRACTION_PRECISION)}));
        }

        [[noreturn]] void ThrowPrecisionLessThanZero()
        {
            DROVO_THROW(BadPrecisionException(SupportError(DV_ERR_PREC_LESS_THAN_ZERO)));
        }

        // Seconds add a point and the fraction digits when there is a fraction.
        std::uint32_t FractionWidth(std::int16_t in_fractionPrecision)
        {
            // Precision 3 gives 4, the point and three digits; precision 0 drops the point as
            // well.
            return (0 == in_fractionPrecision) ? 0 : static_cast<std::uint32_t>(in_fractionPrecision) + 1;
        }
    }

    // The factory may be null for the size queries, where GetDisplaySize then skips the policy,
    // but SetUnsigned needs it.
    SqlTypeMetadata::SqlTypeMetadata(SqlTypeMetadataFactory* in_factory)
        : m_factory(in_factory), m_columnSize(0), m_displaySize(0), m_dataSourceType(0), m_sqlType(0),
          m_verboseSqlType(0), m_extraAttribute(1), m_datetimeIntervalCode(0), m_lengthOrIntervalPrecision(0),
          m_scale(0), m_precision(0), m_bufferOwnership(ZIV_BUFFER_OWNED), m_isFixedPrecScale(false),
          m_isUnsigned(false), m_isUnicode(false)
    {
    }

    // Copies member by member, so the copy refers to the same factory as its source.
    SqlTypeMetadata::SqlTypeMetadata(const SqlTypeMetadata& in_other) = default;

    SqlTypeMetadata& SqlTypeMetadata::operator=(const SqlTypeMetadata& in_other) = default;

    SqlTypeMetadata::~SqlTypeMetadata() = default;

    // Applies to exact numerics only and throws on the first fault found, precision before scale.
    // This is where a negative scale comes to light, since SetScale stores it without a check.
    void SqlTypeMetadata::CheckValidity() const
    {
        if (!IsExactNumericType())
        {
            return;
        }
        if (m_precision < 0)
        {
            ThrowPrecisionLessThanZero();
        }
        if (m_scale < 0)
        {
            DROVO_THROW(BadScaleException(SupportError(DV_ERR_SCALE_LESS_THAN_ZERO)));
        }
    }

    std::uint64_t SqlTypeMetadata::GetColumnSize(std::uint64_t in_length) const
    {
        // Text and binary lengths are returned before the narrowing below, because they may exceed
        // 32 bits. For the remaining types the 32-bit overload ignores the length and answers from
        // the metadata.
        if (IsBinaryType() || IsCharacterType() || IsWideCharacterType())
        {
            return in_length;
        }
        return GetColumnSize(DROVO_NARROWING_CAST(std::uint32_t, in_length));
    }

    std::uint32_t SqlTypeMetadata::GetColumnSize(std::uint32_t in_length) const
    {
        if (IsBinaryType() || IsCharacterType() || IsWideCharacterType())
        {
            return in_length;
        }
        if (IsExactNumericType())
        {
            // Relies on the precision not being negative; the cast would turn -1 into 4294967295.
            return static_cast<std::uint32_t>(m_precision);
        }
        if (ZIV_SQL_TYPE_TIMESTAMP == m_zivType)
        {
            // 19 is the width of "yyyy-mm-dd hh:mm:ss". A fraction adds the point and its digits,
            // so precision 6 gives 26.
            return (0 == m_precision) ? 19 : 20 + static_cast<std::uint32_t>(m_precision);
        }
        if (ZIV_SQL_TYPE_TIME == m_zivType)
        {
            // "hh:mm:ss" takes 8 characters; precision 3 adds the point and three digits, which
            // makes 12.
            return (0 == m_precision) ? 8 : 9 + static_cast<std::uint32_t>(m_precision);
        }
        if (IsIntervalType())
        {
            return GetIntervalColumnSize();
        }
        return m_columnSize;
    }

    std::uint32_t SqlTypeMetadata::GetDisplaySize(std::uint32_t in_length) const
    {
        if (IsCharacterType() || IsWideCharacterType())
        {
            return in_length;
        }
        if (IsBinaryType())
        {
            // Two hex digits per byte; a length past half the range cannot be shown in 32 bits.
            constexpr std::uint32_t MAX_UINT32 = std::numeric_limits<std::uint32_t>::max();
            return (in_length > MAX_UINT32 / 2) ? MAX_UINT32 : in_length * 2;
        }
        if (IsExactNumericType())
        {
            // DECIMAL is shown with a fixed digit count whatever its precision is, and the
            // comparison with the scale below uses that count too.
            const std::uint32_t digits =
                (ODBC_SQL_DECIMAL == m_sqlType) ? DECIMAL_DISPLAY_DIGITS : static_cast<std::uint32_t>(m_precision);
            // With the scale equal to the digit count there are no whole digits. For precision 3
            // and scale 3, "-.123" fits digits + 2 = 5, while "-0.123" needs digits + 3 = 6; the
            // policy, when there is one, decides whether the extra character is counted.
            if (static_cast<std::int64_t>(digits) == m_scale)
            {
                const DecimalDisplayPolicy* policy = (nullptr == m_factory) ? nullptr : m_factory->GetDisplayPolicy();
                if ((nullptr != policy) && policy->NeedsExtraDisplayCharacter(in_length, *this))
                {
                    return digits + 3;
                }
            }
            // The two extra characters are the sign and the decimal point.
            return digits + 2;
        }
        if ((ZIV_SQL_TYPE_TIMESTAMP == m_zivType) || (ZIV_SQL_TYPE_TIME == m_zivType))
        {
            // The column size of these types is already the width of their text, and they have no
            // sign to add.
            return GetColumnSize(in_length);
        }
        if (IsIntervalType())
        {
            return GetIntervalDisplaySize();
        }
        return m_displaySize;
    }

    // The width without a sign: the leading precision, 3 for each further field (a separator and
    // two digits), then the fraction. DAY TO SECOND with leading precision 2 and fraction
    // precision 6 gives 2 + 9 + 7 = 18, the length of "dd hh:mm:ss.ffffff".
    std::uint32_t SqlTypeMetadata::GetIntervalColumnSize() const
    {
        // SetLengthOrIntervalPrecision limits interval types to 9, so the cast from 64 bits loses
        // nothing.
        const std::uint32_t lp = static_cast<std::uint32_t>(m_lengthOrIntervalPrecision);
        const std::uint32_t fraction = FractionWidth(m_precision);
        switch (m_sqlType)
        {
            case ODBC_SQL_INTERVAL_YEAR:
            case ODBC_SQL_INTERVAL_MONTH:
            case ODBC_SQL_INTERVAL_DAY:
            case ODBC_SQL_INTERVAL_HOUR:
            case ODBC_SQL_INTERVAL_MINUTE:
                return lp;
            case ODBC_SQL_INTERVAL_SECOND:
                return lp + fraction;
            case ODBC_SQL_INTERVAL_YEAR_TO_MONTH:
            case ODBC_SQL_INTERVAL_DAY_TO_HOUR:
            case ODBC_SQL_INTERVAL_HOUR_TO_MINUTE:
                return lp + 3;
            case ODBC_SQL_INTERVAL_DAY_TO_MINUTE:
                return lp + 6;
            case ODBC_SQL_INTERVAL_DAY_TO_SECOND:
                return lp + 9 + fraction;
            case ODBC_SQL_INTERVAL_HOUR_TO_SECOND:
                return lp + 6 + fraction;
            case ODBC_SQL_INTERVAL_MINUTE_TO_SECOND:
                return lp + 3 + fraction;
            default:
                // The callers test IsIntervalType first, while this switch goes by m_sqlType; a
                // new interval type needs a case here and in GetIntervalDisplaySize.
                drovo_abort(__func__, __FILE__, __LINE__, "%d is not an interval SQL type",
                            static_cast<int>(m_sqlType));
        }
    }

    // One character more than the column size, for the sign. The types with seconds count the
    // decimal point even when the fraction precision is 0, so for them the width is then two more:
    // INTERVAL SECOND with leading precision 2 gives 4 against a column size of 2.
    std::uint32_t SqlTypeMetadata::GetIntervalDisplaySize() const
    {
        const std::uint32_t lp = static_cast<std::uint32_t>(m_lengthOrIntervalPrecision);
        const std::uint32_t fp = static_cast<std::uint32_t>(m_precision);
        switch (m_sqlType)
        {
            case ODBC_SQL_INTERVAL_YEAR:
            case ODBC_SQL_INTERVAL_MONTH:
            case ODBC_SQL_INTERVAL_DAY:
            case ODBC_SQL_INTERVAL_HOUR:
            case ODBC_SQL_INTERVAL_MINUTE:
                return lp + 1;
            case ODBC_SQL_INTERVAL_SECOND:
                return lp + fp + 2;
            case ODBC_SQL_INTERVAL_YEAR_TO_MONTH:
            case ODBC_SQL_INTERVAL_DAY_TO_HOUR:
            case ODBC_SQL_INTERVAL_HOUR_TO_MINUTE:
                return lp + 4;
            case ODBC_SQL_INTERVAL_DAY_TO_MINUTE:
                return lp + 7;
            case ODBC_SQL_INTERVAL_DAY_TO_SECOND:
                // The 11 is the sign, three further fields of 3 characters each and the decimal
                // point.
                return lp + fp + 11;
            case ODBC_SQL_INTERVAL_HOUR_TO_SECOND:
                return lp + fp + 8;
            case ODBC_SQL_INTERVAL_MINUTE_TO_SECOND:
                return lp + fp + 5;
            default:
                drovo_abort(__func__, __FILE__, __LINE__, "%d is not an interval SQL type",
                            static_cast<int>(m_sqlType));
        }
    }

    std::uint32_t SqlTypeMetadata::GetAlignment() const
    {
        switch (m_sqlType)
        {
            case ODBC_SQL_CHAR:
            case ODBC_SQL_VARCHAR:
            case ODBC_SQL_LONGVARCHAR:
            case ODBC_SQL_WCHAR:
            case ODBC_SQL_WVARCHAR:
            case ODBC_SQL_WLONGVARCHAR:
                // Text is aligned to one code unit, so the answer follows the encoding: 2 for
                // UTF-16, 4 for UTF-32.
                return EncodingInfo::GetNumBytesInCodeUnit(m_encoding);
            case ODBC_SQL_NUMERIC:
            case ODBC_SQL_DECIMAL:
            case ODBC_SQL_INTEGER:
            case ODBC_SQL_REAL:
            case ODBC_SQL_TIMESTAMP:
            case ODBC_SQL_TYPE_TIMESTAMP:
            case ODBC_SQL_INTERVAL_YEAR:
            case ODBC_SQL_INTERVAL_MONTH:
            case ODBC_SQL_INTERVAL_DAY:
            case ODBC_SQL_INTERVAL_HOUR:
            case ODBC_SQL_INTERVAL_MINUTE:
            case ODBC_SQL_INTERVAL_SECOND:
            case ODBC_SQL_INTERVAL_YEAR_TO_MONTH:
            case ODBC_SQL_INTERVAL_DAY_TO_HOUR:
            case ODBC_SQL_INTERVAL_DAY_TO_MINUTE:
            case ODBC_SQL_INTERVAL_DAY_TO_SECOND:
            case ODBC_SQL_INTERVAL_HOUR_TO_MINUTE:
            case ODBC_SQL_INTERVAL_HOUR_TO_SECOND:
            case ODBC_SQL_INTERVAL_MINUTE_TO_SECOND:
            case ODBC_SQL_GUID:
                // The interval structures consist of 32-bit fields, and the ODBC timestamp and
                // GUID structures each contain a 32-bit member.
                return 4;
            case ODBC_SQL_SMALLINT:
            case ODBC_SQL_DATE:
            case ODBC_SQL_TIME:
            case ODBC_SQL_TYPE_DATE:
            case ODBC_SQL_TYPE_TIME:
                // The ODBC date and time structures are made of 16-bit fields.
                return 2;
            case ODBC_SQL_BIT:
            case ODBC_SQL_TINYINT:
            case ODBC_SQL_BINARY:
            case ODBC_SQL_VARBINARY:
            case ODBC_SQL_LONGVARBINARY:
                return 1;
            default:
                // BIGINT, FLOAT and DOUBLE have no case of their own and get their 8 here; an
                // unknown code receives the same wide alignment.
                return 8;
        }
    }

    void SqlTypeMetadata::SetScale(std::int16_t in_scale)
    {
        m_scale = in_scale;
    }

    // Checks come before the assignment, so a refused value leaves the old precision in place.
    // Intervals, times and timestamps accept 0 to 9, exact numerics anything not negative, and
    // other types are stored unchecked.
    void SqlTypeMetadata::SetPrecision(std::int16_t in_precision)
    {
        if (IsIntervalType())
        {
            if (in_precision > MAX_INTERVAL_OR_FRACTION_PRECISION)
            {
                ThrowPrecisionExceeded(in_precision);
            }
            if (in_precision < 0)
            {
                ThrowPrecisionLessThanZero();
            }
        }
        else if (IsExactNumericType())
        {
            if (in_precision < 0)
            {
                ThrowPrecisionLessThanZero();
            }
            // The octet length follows the precision, with two more for sign and point: precision
            // 10 gives 12. DECIMAL keeps its fixed length.
            m_octetLength = (ODBC_SQL_DECIMAL == m_sqlType) ? DECIMAL_OCTET_LENGTH : in_precision + 2;
        }
        else if ((ZIV_SQL_TYPE_TIMESTAMP == m_zivType) || (ZIV_SQL_TYPE_TIME == m_zivType))
        {
            if (in_precision < 0)
            {
                ThrowPrecisionLessThanZero();
            }
            if (in_precision > MAX_INTERVAL_OR_FRACTION_PRECISION)
            {
                ThrowPrecisionExceeded(in_precision);
            }
        }
        m_precision = in_precision;
    }

    AutoPtr<SqlTypeMetadata> SqlTypeMetadata::Clone() const
    {
        return AutoPtr<SqlTypeMetadata>(new SqlTypeMetadata(*this));
    }

    // One member serves two purposes: a length for most types, with no limit here, and the leading
    // precision for intervals, at most 9.
    void SqlTypeMetadata::SetLengthOrIntervalPrecision(std::uint64_t in_value)
    {
        if (IsIntervalType() && (in_value > static_cast<std::uint64_t>(MAX_INTERVAL_OR_FRACTION_PRECISION)))
        {
            // Formats the value as unsigned; ThrowPrecisionExceeded takes a signed number and
            // would show values from 2^63 upward as negative.
            DROVO_THROW(
                BadPrecisionException(SupportError(DV_ERR_PREC_EXCEEDED),
                                      std::vector<drovo_wstring>{
                                          NumberConverter::ConvertUInt64ToWString(in_value),
                                          NumberConverter::ConvertInt32ToWString(MAX_INTERVAL_OR_FRACTION_PRECISION)}));
        }
        m_lengthOrIntervalPrecision = in_value;
    }

    // Stores nothing itself: the factory receives this object and makes the change, so metadata
    // built without a factory must not be given a signedness.
    void SqlTypeMetadata::SetUnsigned(bool in_isUnsigned)
    {
        DROVO_ASSERT(nullptr != m_factory);
        m_factory->ChangeSignedness(*this, in_isUnsigned);
    }
}
