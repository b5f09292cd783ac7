/*
 * Chooses a hasher for a column from the column's type metadata. CreateHasher first turns away
 * columns without metadata and those with a data source type of their own, then lets ForType map
 * the ZIV code to a hasher class, and last applies the seed. Character columns are the exception
 * to the fixed mapping, since their collation decides which values are equal and so has to supply
 * the hasher. A null result means that the column cannot be hashed, and callers must be ready for
 * it.
 */
#include "DSI/Client/DSIHasherFactory.h"

#include "DSI/Client/DSIHashers.h"
#include "DSI/Client/ICollation.h"
#include "DSI/Interfaces/IColumn.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"
#include "Support/TypedDataWrapper/ZIVDate.h"
#include "Support/TypedDataWrapper/ZIVDayHourInterval.h"
#include "Support/TypedDataWrapper/ZIVDayMinuteInterval.h"
#include "Support/TypedDataWrapper/ZIVDaySecondInterval.h"
#include "Support/TypedDataWrapper/ZIVGuid.h"
#include "Support/TypedDataWrapper/ZIVHourMinuteInterval.h"
#include "Support/TypedDataWrapper/ZIVHourSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVMinuteSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSingleFieldInterval.h"
#include "Support/TypedDataWrapper/ZIVTime.h"
#include "Support/TypedDataWrapper/ZIVTimestamp.h"
#include "Support/TypedDataWrapper/ZIVYearMonthInterval.h"

using namespace Drovo::Support;

namespace Drovo::DSI
{
    namespace
    {
        // The new hasher still has seed 0; CreateHasher sets the real one.
        template <typename T>
        AutoPtr<IHasher> Make()
        {
            return AutoPtr<IHasher>(new T());
        }

        // The hasher for a ZIV code of the standard SQL types; null for those that have none.
        AutoPtr<IHasher> ForType(const IColumn& in_column, const SqlTypeMetadata& in_metadata)
        {
            switch (in_metadata.GetZIVType())
            {
                case ZIV_SQL_CHAR:
                case ZIV_SQL_VARCHAR:
                case ZIV_SQL_LONGVARCHAR:
                case ZIV_SQL_WCHAR:
                case ZIV_SQL_WVARCHAR:
                case ZIV_SQL_WLONGVARCHAR:
                {
                    // Values that the collation treats as equal must hash alike, so no general
                    // byte hasher is used as a fallback: a column without a collation gets null.
                    const SharedRef<ICollation> collation = in_column.GetCollation();
                    return collation.IsNull() ? AutoPtr<IHasher>() : collation->CreateHasher(in_metadata.GetEncoding());
                }
                case ZIV_SQL_BIT:
                case ZIV_SQL_STINYINT:
                case ZIV_SQL_UTINYINT:
                    // Signedness plays no part, as the hash covers the bytes alone: a signed -1
                    // and an unsigned 255 are both the byte 0xFF. Width does matter, so the value
                    // 1 in a 1-byte and in a 4-byte column need not hash alike.
                    return Make<IntegerTypeHasher<1>>();
                case ZIV_SQL_SSMALLINT:
                case ZIV_SQL_USMALLINT:
                    return Make<IntegerTypeHasher<2>>();
                case ZIV_SQL_SINTEGER:
                case ZIV_SQL_UINTEGER:
                    return Make<IntegerTypeHasher<4>>();
                case ZIV_SQL_SBIGINT:
                case ZIV_SQL_UBIGINT:
                    return Make<IntegerTypeHasher<8>>();
                case ZIV_SQL_BINARY:
                case ZIV_SQL_VARBINARY:
                case ZIV_SQL_LONGVARBINARY:
                    // No trimming here, unlike character data: trailing bytes are part of a binary
                    // value.
                    return Make<DSIBinaryHasher>();
                case ZIV_SQL_NUMERIC:
                case ZIV_SQL_DECIMAL:
                    // Not a FixedLenTypeHasher, because equal numerics may be stored with
                    // different scales and so differ in their bytes.
                    return Make<ExactNumericHasher>();
                case ZIV_SQL_TYPE_DATE:
                    return Make<FixedLenTypeHasher<ZIVDate>>();
                case ZIV_SQL_TYPE_TIME:
                    return Make<FixedLenTypeHasher<ZIVTime>>();
                case ZIV_SQL_TYPE_TIMESTAMP:
                    return Make<FixedLenTypeHasher<ZIVTimestamp>>();
                case ZIV_SQL_GUID:
                    return Make<FixedLenTypeHasher<ZIVGuid>>();
                case ZIV_SQL_INTERVAL_DAY:
                case ZIV_SQL_INTERVAL_HOUR:
                case ZIV_SQL_INTERVAL_MINUTE:
                case ZIV_SQL_INTERVAL_MONTH:
                case ZIV_SQL_INTERVAL_YEAR:
                    // These five codes share one holder type and therefore one hasher class.
                    // INTERVAL_SECOND is not among them, as it has a larger holder of its own (12
                    // bytes against 8).
                    return Make<FixedLenTypeHasher<ZIVSingleFieldInterval>>();
                case ZIV_SQL_INTERVAL_DAY_TO_HOUR:
                    return Make<FixedLenTypeHasher<ZIVDayHourInterval>>();
                case ZIV_SQL_INTERVAL_DAY_TO_MINUTE:
                    return Make<FixedLenTypeHasher<ZIVDayMinuteInterval>>();
                case ZIV_SQL_INTERVAL_DAY_TO_SECOND:
                    return Make<FixedLenTypeHasher<ZIVDaySecondInterval>>();
                case ZIV_SQL_INTERVAL_HOUR_TO_MINUTE:
                    return Make<FixedLenTypeHasher<ZIVHourMinuteInterval>>();
                case ZIV_SQL_INTERVAL_HOUR_TO_SECOND:
                    return Make<FixedLenTypeHasher<ZIVHourSecondInterval>>();
                case ZIV_SQL_INTERVAL_MINUTE_TO_SECOND:
                    return Make<FixedLenTypeHasher<ZIVMinuteSecondInterval>>();
                case ZIV_SQL_INTERVAL_SECOND:
                    return Make<FixedLenTypeHasher<ZIVSecondInterval>>();
                case ZIV_SQL_INTERVAL_YEAR_TO_MONTH:
                    return Make<FixedLenTypeHasher<ZIVYearMonthInterval>>();
                default:
                    // REAL, FLOAT and DOUBLE (where equal values need not share bytes) and every code
                    // outside the standard SQL types.
                    return AutoPtr<IHasher>();
            }
        }
    }

    // The seed is part of the result, so hashes are comparable only between hashers created with
    // the same one.
    AutoPtr<IHasher> DSIHasherFactory::CreateHasher(const IColumn& in_column, std::uint32_t in_seed)
    {
        const SqlTypeMetadata* const metadata = in_column.GetMetadata();
        // Must come before ForType: a nonzero data source type marks a custom type, which gets no
        // hasher whatever its ZIV code says.
        if ((nullptr == metadata) || (0 != metadata->GetDataSourceType()))
        {
            return AutoPtr<IHasher>();
        }
        AutoPtr<IHasher> hasher = ForType(in_column, *metadata);
        // ForType yields null for types without a hasher and for character columns without a
        // collation, so the seed is set only on a real object.
        if (!hasher.IsNull())
        {
            hasher->SetSeed(in_seed);
        }
        return hasher;
    }
}
