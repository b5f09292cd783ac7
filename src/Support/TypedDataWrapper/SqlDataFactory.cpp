/*
 * Chooses the concrete SqlData subclass for a type description and allocates it. A request goes
 * first to the custom hook; when that answers empty, one switch over the ZIV type picks a holder,
 * going on to buffer ownership for the variable-length types and to a C++ value type for the
 * others. The metadata pointer is passed down unchanged to the holder's constructor, and nothing
 * is kept between calls.
 */
#include "Support/TypedDataWrapper/SqlDataFactory.h"

#include "Support/Drovo.h"
#include "Support/Exceptions/SupportExceptions.h"
#include "Support/TypedDataWrapper/SqlFixedLengthType.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlVarLengthAttachedType.h"
#include "Support/TypedDataWrapper/SqlVarLengthOwnedType.h"

#include <vector>

namespace Drovo::Support
{
    namespace
    {
        // Serves the nine character and binary codes alike: ownership alone decides the class, so
        // a CHAR and a LONGVARBINARY with the same ownership get the same kind of holder and are
        // told apart by their metadata.
        AutoPtr<SqlData> CreateVarLengthHolder(SqlTypeMetadata* in_metadata)
        {
            const ZIVBufferOwnership ownership = in_metadata->GetBufferOwnership();
            switch (ownership)
            {
                case ZIV_BUFFER_OWNED:
                    return AutoPtr<SqlData>(new SqlVarLengthOwnedType(in_metadata));
                case ZIV_BUFFER_ATTACHED:
                    return AutoPtr<SqlData>(new SqlVarLengthAttachedType(in_metadata));
            }
            // Reached only when the value matches neither label. The macro does not come back,
            // which is why no return follows it.
            DROVO_INVALID_ENUM(ownership);
        }

        // T is the C++ type the value is stored as. It has to agree with the ZIV code in the
        // metadata, and the compiler cannot check that pairing, which is made case by case in
        // CreateStandardHolder.
        template <typename T>
        AutoPtr<SqlData> CreateFixedHolder(SqlTypeMetadata* in_metadata)
        {
            return AutoPtr<SqlData>(new SqlFixedLengthType<T>(in_metadata));
        }

        [[noreturn]] void ThrowNotSupported(const char* in_typeName)
        {
            DROVO_THROW(SupportException(SupportError(DV_ERR_INVALID_SQL_ZIV_TYPE),
                                         std::vector<drovo_wstring>{drovo_wstring(in_typeName)}));
        }

        AutoPtr<SqlData> CreateStandardHolder(SqlTypeMetadata* in_metadata)
        {
            const std::int32_t code = in_metadata->GetZIVType();
            // The code is tested as a plain integer before the cast, so an unknown number or a C
            // code stops here and the switch sees only values from the SQL range.
            if ((code < ZIV_FIRST_SQL_TYPE) || (code > ZIV_LAST_SQL_TYPE))
            {
                DROVO_INVALID_ENUM(code);
            }
            const ZIVType type = static_cast<ZIVType>(code);
            // There is no default label, so a compiler that warns about unhandled enumerators can
            // point at a newly added ZIV type.
            switch (type)
            {
                case ZIV_SQL_CHAR:
                case ZIV_SQL_VARCHAR:
                case ZIV_SQL_LONGVARCHAR:
                case ZIV_SQL_WCHAR:
                case ZIV_SQL_WVARCHAR:
                case ZIV_SQL_WLONGVARCHAR:
                case ZIV_SQL_BINARY:
                case ZIV_SQL_VARBINARY:
                case ZIV_SQL_LONGVARBINARY:
                    return CreateVarLengthHolder(in_metadata);

                case ZIV_SQL_STINYINT:
                    return CreateFixedHolder<std::int8_t>(in_metadata);
                // A bit takes a whole byte, in the same holder as an unsigned TINYINT; only the
                // metadata's type code tells them apart.
                case ZIV_SQL_BIT:
                case ZIV_SQL_UTINYINT:
                    return CreateFixedHolder<std::uint8_t>(in_metadata);
                case ZIV_SQL_SSMALLINT:
                    return CreateFixedHolder<std::int16_t>(in_metadata);
                case ZIV_SQL_USMALLINT:
                    return CreateFixedHolder<std::uint16_t>(in_metadata);
                case ZIV_SQL_SINTEGER:
                    return CreateFixedHolder<std::int32_t>(in_metadata);
                case ZIV_SQL_UINTEGER:
                    return CreateFixedHolder<std::uint32_t>(in_metadata);
                case ZIV_SQL_SBIGINT:
                    return CreateFixedHolder<std::int64_t>(in_metadata);
                case ZIV_SQL_UBIGINT:
                    return CreateFixedHolder<std::uint64_t>(in_metadata);
                case ZIV_SQL_REAL:
                    return CreateFixedHolder<float>(in_metadata);
                // FLOAT goes with DOUBLE and not with REAL, so a FLOAT buffer must be read as
                // double.
                case ZIV_SQL_FLOAT:
                case ZIV_SQL_DOUBLE:
                    return CreateFixedHolder<double>(in_metadata);
                case ZIV_SQL_NUMERIC:
                case ZIV_SQL_DECIMAL:
                    return CreateFixedHolder<ZIVExactNumericType>(in_metadata);
                case ZIV_SQL_TYPE_DATE:
                    return CreateFixedHolder<ZIVDate>(in_metadata);
                case ZIV_SQL_TYPE_TIME:
                    return CreateFixedHolder<ZIVTime>(in_metadata);
                case ZIV_SQL_TYPE_TIMESTAMP:
                    return CreateFixedHolder<ZIVTimestamp>(in_metadata);
                case ZIV_SQL_GUID:
                    return CreateFixedHolder<ZIVGuid>(in_metadata);
                // One holder type serves these five units, so the C++ type does not tell a year
                // from a minute; the metadata's code does. SECOND has a type of its own.
                case ZIV_SQL_INTERVAL_YEAR:
                case ZIV_SQL_INTERVAL_MONTH:
                case ZIV_SQL_INTERVAL_DAY:
                case ZIV_SQL_INTERVAL_HOUR:
                case ZIV_SQL_INTERVAL_MINUTE:
                    return CreateFixedHolder<ZIVSingleFieldInterval>(in_metadata);
                case ZIV_SQL_INTERVAL_SECOND:
                    return CreateFixedHolder<ZIVSecondInterval>(in_metadata);
                case ZIV_SQL_INTERVAL_YEAR_TO_MONTH:
                    return CreateFixedHolder<ZIVYearMonthInterval>(in_metadata);
                case ZIV_SQL_INTERVAL_DAY_TO_HOUR:
                    return CreateFixedHolder<ZIVDayHourInterval>(in_metadata);
                case ZIV_SQL_INTERVAL_DAY_TO_MINUTE:
                    return CreateFixedHolder<ZIVDayMinuteInterval>(in_metadata);
                case ZIV_SQL_INTERVAL_DAY_TO_SECOND:
                    return CreateFixedHolder<ZIVDaySecondInterval>(in_metadata);
                case ZIV_SQL_INTERVAL_HOUR_TO_MINUTE:
                    return CreateFixedHolder<ZIVHourMinuteInterval>(in_metadata);
                case ZIV_SQL_INTERVAL_HOUR_TO_SECOND:
                    return CreateFixedHolder<ZIVHourSecondInterval>(in_metadata);
                case ZIV_SQL_INTERVAL_MINUTE_TO_SECOND:
                    return CreateFixedHolder<ZIVMinuteSecondInterval>(in_metadata);

                // ThrowNotSupported is [[noreturn]], so control cannot run from the first label
                // into the second although neither has a break.
                case ZIV_SQL_NOTYPE:
                    ThrowNotSupported("ZIV_SQL_NOTYPE");
                case ZIV_SQL_CUSTOM:
                    ThrowNotSupported("ZIV_SQL_CUSTOM");

                // C codes never describe an SQL value; the range test above keeps them out.
                case ZIV_C_CHAR:
                case ZIV_C_BIT:
                case ZIV_C_WCHAR:
                case ZIV_C_BINARY:
                case ZIV_C_NUMERIC:
                case ZIV_C_STINYINT:
                case ZIV_C_UTINYINT:
                case ZIV_C_TINYINT:
                case ZIV_C_SBIGINT:
                case ZIV_C_UBIGINT:
                case ZIV_C_SSHORT:
                case ZIV_C_USHORT:
                case ZIV_C_SHORT:
                case ZIV_C_SLONG:
                case ZIV_C_ULONG:
                case ZIV_C_LONG:
                case ZIV_C_FLOAT:
                case ZIV_C_DOUBLE:
                case ZIV_C_TYPE_DATE:
                case ZIV_C_TYPE_TIME:
                case ZIV_C_TYPE_TIMESTAMP:
                case ZIV_C_INTERVAL_DAY:
                case ZIV_C_INTERVAL_DAY_TO_HOUR:
                case ZIV_C_INTERVAL_DAY_TO_MINUTE:
                case ZIV_C_INTERVAL_DAY_TO_SECOND:
                case ZIV_C_INTERVAL_HOUR:
                case ZIV_C_INTERVAL_HOUR_TO_MINUTE:
                case ZIV_C_INTERVAL_HOUR_TO_SECOND:
                case ZIV_C_INTERVAL_MINUTE:
                case ZIV_C_INTERVAL_MINUTE_TO_SECOND:
                case ZIV_C_INTERVAL_MONTH:
                case ZIV_C_INTERVAL_SECOND:
                case ZIV_C_INTERVAL_YEAR:
                case ZIV_C_INTERVAL_YEAR_TO_MONTH:
                case ZIV_C_GUID:
                case ZIV_C_DEFAULT:
                case ZIV_C_XML:
                case ZIV_C_CUSTOM:
                    break;
            }
            // Only the break of the C codes leads here; the SQL cases have returned or thrown.
            DROVO_INVALID_ENUM(code);
        }
    }

    SqlDataFactory::SqlDataFactory() = default;

    SqlDataFactory::~SqlDataFactory() = default;

    AutoPtr<SqlData> SqlDataFactory::CreateNewCustomSqlData(SqlTypeMetadata*)
    {
        // Empty means that there is no special holder and sends CreateNewSqlData on to the
        // standard choice, so an override can answer for some types and leave the others.
        return AutoPtr<SqlData>();
    }

    AutoPtr<SqlData> SqlDataFactory::CreateNewSqlData(SqlTypeMetadata* in_metadata)
    {
        // Checked before the pointer is passed on, since CreateStandardHolder reads the type
        // through it with no test of its own.
        DROVO_ASSERT(in_metadata);
        // The custom hook comes first so that an override can replace a standard holder, and
        // because ZIV_SQL_CUSTOM and ZIV_SQL_NOTYPE have no standard one: CreateStandardHolder
        // would throw for them.
        AutoPtr<SqlData> result = CreateNewCustomSqlData(in_metadata);
        if (result.IsNull())
        {
            result = CreateStandardHolder(in_metadata);
        }
        DROVO_ASSERT(!result.IsNull());
        return result;
    }
}
