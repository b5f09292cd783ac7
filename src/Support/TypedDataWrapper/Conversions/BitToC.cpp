/*
 * Converts a one-byte BIT value to C text, fixed-size values and single-field intervals. The text
 * and fixed-size functors first put their stored buffer length into *io_targetLength; the shared
 * bodies read it as the capacity and then replace it with the size of the result. That order
 * matters, since one cell carries both meanings. A null target ends the work once the size is
 * reported, with nothing posted. The text bodies turn a nonzero byte into '1', while the
 * fixed-size and interval bodies store the byte's value as it is.
 */
#include "Support/TypedDataWrapper/Conversions/BitToC.h"

#include "Support/DrovoAbort.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/PlatformAbstraction/IWStringConverter.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/TypedDataWrapper/Conversions/IntervalToCTypes.h"
#include "Tools/bytecopy.h"

#include <cstring>
#include <limits>

#include <sqltypes.h>

namespace Drovo::Support
{
    namespace
    {
        // Size of each fixed target of BIT.
        std::int64_t FixedSizeOf(std::int32_t in_cType)
        {
            // These sizes must agree case by case with what WriteFixed stores, because
            // ConvertBitToFixed checks the capacity against this size and then writes without
            // another check.
            switch (in_cType)
            {
                case ZIV_C_BINARY:
                case ZIV_C_STINYINT:
                case ZIV_C_UTINYINT:
                case ZIV_C_TINYINT:
                    return 1;
                case ZIV_C_SSHORT:
                case ZIV_C_USHORT:
                case ZIV_C_SHORT:
                    return 2;
                case ZIV_C_SLONG:
                case ZIV_C_ULONG:
                case ZIV_C_LONG:
                case ZIV_C_FLOAT:
                    return 4;
                case ZIV_C_SBIGINT:
                case ZIV_C_UBIGINT:
                case ZIV_C_DOUBLE:
                    return 8;
                case ZIV_C_NUMERIC:
                    return SQLTOC_NUMERIC_STRUCT_SIZE;
                default:
                    // An unlisted code is a caller's mistake, not a data error, so it aborts
                    // instead of posting to the listener.
                    DROVO_ABORT("Not a fixed-size target of BIT: %d", static_cast<int>(in_cType));
            }
        }

        // T is named at each call and alone decides how many bytes are written: a bit of 1 stored
        // as std::uint32_t fills four bytes. Copying bytes also means that out_target need not be
        // aligned for T.
        template <typename T>
        void Store(T in_value, void* out_target)
        {
            drovo_memcpy(out_target, sizeof(T), &in_value, sizeof(T));
        }

        // Expects a non-null target that has already been checked against FixedSizeOf.
        void WriteFixed(std::uint8_t in_bit, std::int32_t in_cType, void* out_target)
        {
            switch (in_cType)
            {
                case ZIV_C_BINARY:
                case ZIV_C_STINYINT:
                case ZIV_C_UTINYINT:
                case ZIV_C_TINYINT:
                    Store<std::uint8_t>(in_bit, out_target);
                    return;
                // Signed and unsigned targets share one store, since 0 and 1 have the same bytes
                // in both.
                case ZIV_C_SSHORT:
                case ZIV_C_USHORT:
                case ZIV_C_SHORT:
                    Store<std::uint16_t>(in_bit, out_target);
                    return;
                case ZIV_C_SLONG:
                case ZIV_C_ULONG:
                case ZIV_C_LONG:
                    Store<std::uint32_t>(in_bit, out_target);
                    return;
                case ZIV_C_SBIGINT:
                case ZIV_C_UBIGINT:
                    Store<std::uint64_t>(in_bit, out_target);
                    return;
                case ZIV_C_FLOAT:
                    Store<float>(static_cast<float>(in_bit), out_target);
                    return;
                case ZIV_C_DOUBLE:
                    Store<double>(static_cast<double>(in_bit), out_target);
                    return;
                case ZIV_C_NUMERIC:
                {
                    // Starting from zeros matters: only the first byte of val is set below, and
                    // the rest of the magnitude must be zero.
                    SQL_NUMERIC_STRUCT numeric{};
                    numeric.precision = 1;
                    numeric.scale = 0;
                    // In the ODBC numeric structure a sign of 1 means positive.
                    numeric.sign = 1;
                    // The magnitude is little-endian, so the first byte is the lowest one and
                    // holds the whole value.
                    numeric.val[0] = in_bit;
                    drovo_memcpy(out_target, SQLTOC_NUMERIC_STRUCT_SIZE, &numeric, SQLTOC_NUMERIC_STRUCT_SIZE);
                    return;
                }
                default:
                    DROVO_ABORT("Not a fixed-size target of BIT: %d", static_cast<int>(in_cType));
            }
        }

        // A wide capacity: the magnitude of a negative one, the six most negative values as 0.
        std::int32_t BitWideCapacity(std::int64_t in_length)
        {
            std::int64_t capacity = in_length;
            // Tested before the negation below, which would overflow for the minimum value.
            if (in_length <= std::numeric_limits<std::int64_t>::min() + 5)
            {
                capacity = 0;
            }
            else if (in_length < 0)
            {
                capacity = -in_length;
            }
            // Capacities beyond 32 bits are clamped rather than wrapped: 5000000000 becomes
            // 2147483647, while -16 has already become 16.
            return (std::numeric_limits<std::int32_t>::max() < capacity) ? std::numeric_limits<std::int32_t>::max()
                                                                         : static_cast<std::int32_t>(capacity);
        }

        // Reads exactly one byte without a null check, so every functor here needs a valid source
        // pointer, even when the target is null.
        std::uint8_t ReadBit(const void* in_source)
        {
            return *static_cast<const std::uint8_t*>(in_source);
        }
    }

    // The digit and its terminator need two bytes, but the reported length of 1 leaves the
    // terminator out. With a capacity of 1 the error is posted, the buffer is untouched and the
    // length is still 1.
    void ConvertBitToChar(std::uint8_t in_bit, void* out_target, std::int64_t* io_targetLength,
                          IConversionListener* in_listener)
    {
        // Taken before the next statement overwrites the cell with the result length.
        const std::int64_t capacity = *io_targetLength;
        *io_targetLength = 1;
        if (nullptr == out_target)
        {
            return;
        }
        // A negative capacity also ends here, unlike in the wide body, which uses its magnitude.
        if (capacity < 2)
        {
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
            return;
        }
        char* target = static_cast<char*>(out_target);
        target[0] = (0 != in_bit) ? '1' : '0';
        target[1] = '\0';
    }

    // The reported length is the bytes of one code unit, for example 2 in UTF-16. The capacity is
    // not compared here: the platform's converter gets it, and its failure is posted as a range
    // error.
    void ConvertBitToWChar(std::uint8_t in_bit, EncodingType in_encoding, void* out_target,
                           std::int64_t* io_targetLength, IConversionListener* in_listener)
    {
        const std::int32_t capacity = BitWideCapacity(*io_targetLength);
        *io_targetLength = EncodingInfo::GetNumBytesInCodeUnit(in_encoding);
        if (nullptr == out_target)
        {
            return;
        }
        // A single character without a terminator, which is why the length 1 is passed along with
        // its address.
        const char character = (0 != in_bit) ? '1' : '0';
        Platform* platform = Platform::GetPlatform();
        DROVO_ASSERT(nullptr != platform);
        if (!platform->GetWStringConverter()->ConvertFromASCIIString(&character, 1, out_target, capacity, in_encoding,
                                                                     true))
        {
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
        }
    }

    // A four-byte target with a capacity of 3 posts the range error, reports 4 and stays
    // unwritten; a capacity of 4 or more is written.
    void ConvertBitToFixed(std::uint8_t in_bit, std::int32_t in_cType, void* out_target, std::int64_t* io_targetLength,
                           IConversionListener* in_listener)
    {
        const std::int64_t capacity = *io_targetLength;
        // The size is looked up before the null test, so an unsupported type code aborts even when
        // only the length is wanted.
        const std::int64_t size = FixedSizeOf(in_cType);
        *io_targetLength = size;
        if (nullptr == out_target)
        {
            return;
        }
        if (capacity < size)
        {
            in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN));
            return;
        }
        WriteFixed(in_bit, in_cType, out_target);
    }

    // The entry value of *io_targetLength is not read, so no capacity is checked: a non-null
    // target must have room for the whole interval structure.
    void ConvertBitToInterval(std::uint8_t in_bit, std::int32_t in_cType, std::uint64_t in_leadingPrecision,
                              void* out_target, std::int64_t* io_targetLength, IConversionListener* in_listener)
    {
        *io_targetLength = SQLTOC_INTERVAL_STRUCT_SIZE;
        if (nullptr == out_target)
        {
            return;
        }
        SQL_INTERVAL_STRUCT interval;
        // The whole structure is copied out at the end, so it is cleared first. The sign and the
        // fields not set below then reach the caller as zero instead of stack contents.
        std::memset(&interval, 0, sizeof(interval));
        // The switch below works on the ODBC interval code, not on in_cType, so the translation
        // has to come first.
        interval.interval_type = static_cast<SQLINTERVAL>(GetSingleFieldOdbcIntervalCode(in_cType));
        // One leading digit is enough for 0 or 1. A precision of 0 has room for no digit, so even
        // a bit of 0 posts the overflow.
        if (in_leadingPrecision < 1)
        {
            in_listener->Post(ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(OVERFLOW_TOO_LARGE));
        }
        else
        {
            switch (interval.interval_type)
            {
                case SQL_IS_YEAR:
                    interval.intval.year_month.year = in_bit;
                    break;
                case SQL_IS_MONTH:
                    interval.intval.year_month.month = in_bit;
                    break;
                case SQL_IS_DAY:
                    interval.intval.day_second.day = in_bit;
                    break;
                case SQL_IS_HOUR:
                    interval.intval.day_second.hour = in_bit;
                    break;
                case SQL_IS_MINUTE:
                    interval.intval.day_second.minute = in_bit;
                    break;
                case SQL_IS_SECOND:
                    interval.intval.day_second.second = in_bit;
                    break;
                // The multi-field codes are listed by name instead of under a default, which lets
                // a compiler warn about an enumerator that is not handled.
                case SQL_IS_YEAR_TO_MONTH:
                case SQL_IS_DAY_TO_HOUR:
                case SQL_IS_DAY_TO_MINUTE:
                case SQL_IS_DAY_TO_SECOND:
                case SQL_IS_HOUR_TO_MINUTE:
                case SQL_IS_HOUR_TO_SECOND:
                case SQL_IS_MINUTE_TO_SECOND:
                    DROVO_ABORT("Not a single-field interval type: %d", static_cast<int>(interval.interval_type));
            }
        }
        // This also runs after an overflow, so the caller then gets a structure with its interval
        // type set and its fields zero.
        drovo_memcpy(out_target, SQLTOC_INTERVAL_STRUCT_SIZE, &interval, SQLTOC_INTERVAL_STRUCT_SIZE);
    }

    // The shared body takes the capacity from the cell, so the functor's own buffer length goes in
    // first and whatever the caller left there is lost. The source length is ignored.
    void SqlToCFunctor<ZIV_SQL_BIT, ZIV_C_CHAR, void>::operator()(const void* in_source, std::int64_t, void* out_target,
                                                                  std::int64_t* io_targetLength,
                                                                  IConversionListener* in_listener)
    {
        *io_targetLength = m_targetBufferLength;
        ConvertBitToChar(ReadBit(in_source), out_target, io_targetLength, in_listener);
    }

    // The stored buffer length passes through BitWideCapacity, so a negative one counts by its
    // magnitude.
    void SqlToCFunctor<ZIV_SQL_BIT, ZIV_C_WCHAR, void>::operator()(const void* in_source, std::int64_t,
                                                                   void* out_target, std::int64_t* io_targetLength,
                                                                   IConversionListener* in_listener)
    {
        *io_targetLength = m_targetBufferLength;
        ConvertBitToWChar(ReadBit(in_source), m_encoding, out_target, io_targetLength, in_listener);
    }

    // The compile-time type C becomes an ordinary argument, so all the fixed targets share one
    // body.
    template <std::int32_t C>
    void SqlToCFunctor<ZIV_SQL_BIT, C, std::enable_if_t<IsBitToCFixedTarget(C)>>::operator()(
        const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* in_listener)
    {
        *io_targetLength = m_targetBufferLength;
        ConvertBitToFixed(ReadBit(in_source), C, out_target, io_targetLength, in_listener);
    }

    template <std::int32_t C>
    void SqlToCFunctor<ZIV_SQL_BIT, C, std::enable_if_t<IsBitToCIntervalTarget(C)>>::operator()(
        const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* in_listener)
    {
        // Unlike the other functors, this one does not fill the cell first, because
        // ConvertBitToInterval only writes to it.
        ConvertBitToInterval(ReadBit(in_source), C, m_leadingPrecision, out_target, io_targetLength, in_listener);
    }

    // Every pair of the family, instantiated here: a pair missing from this list fails to link.
    template class SqlToCFunctor<ZIV_SQL_BIT, ZIV_C_BINARY>;
    template class SqlToCFunctor<ZIV_SQL_BIT, ZIV_C_NUMERIC>;
    template class SqlToCFunctor<ZIV_SQL_BIT, ZIV_C_STINYINT>;
    template class SqlToCFunctor<ZIV_SQL_BIT, ZIV_C_UTINYINT>;
    template class SqlToCFunctor<ZIV_SQL_BIT, ZIV_C_TINYINT>;
    template class SqlToCFunctor<ZIV_SQL_BIT, ZIV_C_SBIGINT>;
    template class SqlToCFunctor<ZIV_SQL_BIT, ZIV_C_UBIGINT>;
    template class SqlToCFunctor<ZIV_SQL_BIT, ZIV_C_SSHORT>;
    template class SqlToCFunctor<ZIV_SQL_BIT, ZIV_C_USHORT>;
    template class SqlToCFunctor<ZIV_SQL_BIT, ZIV_C_SHORT>;
    template class SqlToCFunctor<ZIV_SQL_BIT, ZIV_C_SLONG>;
    template class SqlToCFunctor<ZIV_SQL_BIT, ZIV_C_ULONG>;
    template class SqlToCFunctor<ZIV_SQL_BIT, ZIV_C_LONG>;
    template class SqlToCFunctor<ZIV_SQL_BIT, ZIV_C_FLOAT>;
    template class SqlToCFunctor<ZIV_SQL_BIT, ZIV_C_DOUBLE>;
    // The pairs from here on select the interval specialization through its enable_if condition.
    // CHAR and WCHAR need no line in this list, because they are full specializations whose
    // members are ordinary functions defined above.
    template class SqlToCFunctor<ZIV_SQL_BIT, ZIV_C_INTERVAL_YEAR>;
    template class SqlToCFunctor<ZIV_SQL_BIT, ZIV_C_INTERVAL_MONTH>;
    template class SqlToCFunctor<ZIV_SQL_BIT, ZIV_C_INTERVAL_DAY>;
    template class SqlToCFunctor<ZIV_SQL_BIT, ZIV_C_INTERVAL_HOUR>;
    template class SqlToCFunctor<ZIV_SQL_BIT, ZIV_C_INTERVAL_MINUTE>;
    template class SqlToCFunctor<ZIV_SQL_BIT, ZIV_C_INTERVAL_SECOND>;
}
