// Stand-alone conversion routines beside the SQL-to-SQL bodies, for callers that convert one value
// outside a converter: each returns its warning or error as a new ConversionResult owned by the
// caller (null for none), or posts it to a listener it is given. They run the same rules as the
// bodies and the SQL-to-C conversions; instances exist for the storages named at each.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLTOSQL_SQLTOSQLROUTINES_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLTOSQL_SQLTOSQLROUTINES_H

#include "Support/TypedDataWrapper/SqlToSql/SqlToSqlBodies.h"

#include <cstddef>
#include <cstdint>

namespace Drovo::Support
{
    class IConversionListener;
    class ZIVExactNumericType;
    class drovo_wstring;
}

namespace Drovo::Support::SqlToSql
{
    // Text into an integer (the eight integer storages) by the text-to-integer rule, with the
    // last posted result returned.
    template <typename T>
    SqlToSqlResult ConvertCharToIntegerResult(const char* in_text, std::size_t in_length,
                                              bool in_fractionalTruncationIsError, T* out_target);

    // The decimal text of the integer held by in_source (storage T, any of the eight; its null flag
    // is not consulted) into out_buffer of in_bufferLength bytes. *out_length gets the characters
    // written, terminator not counted. Text that does not fit, with the terminator when
    // in_nullTerminate, is out of range without direction; the characters written so far stay, in
    // generation order (lowest digit first). A missing or empty buffer is refused before anything
    // is written.
    template <typename T>
    SqlToSqlResult ConvertIntegerToCharBuffer(SqlData& in_source, char* out_buffer, std::uint64_t in_bufferLength,
                                              std::int32_t* out_length, bool in_nullTerminate);

    // The same text into a wide text holder (any of the eight storages), with a terminating code
    // unit when asked; a NULL source makes the target NULL. A holder that does not take the text
    // is out of range without direction.
    template <typename T>
    SqlToSqlResult ConvertIntegerToWChar(SqlData& in_source, SqlData& io_target, bool in_nullTerminate);

    // An approximate value (F float or double) into an integer storage T with the result returned:
    // out of range by direction (nothing written; NaN without direction), or the value cut toward
    // zero with "FractionalTrunc". The listener form is Drovo::Support::ConvertApproxToInteger.
    template <typename T, typename F>
    SqlToSqlResult ConvertApproxToInteger(F in_value, T* out_target);

    // The integer of storage T held by in_source into the leading field of a DAY, HOUR, MINUTE,
    // MONTH or YEAR holder, or into an INTERVAL_SECOND holder (fraction 0). The target's converted
    // length is set (8 or 12) also for a NULL source, which makes the target NULL.
    template <typename T>
    SqlToSqlResult ConvertIntegerToSingleFieldInterval(SqlData& in_source, SqlData& io_target);
    template <typename T>
    SqlToSqlResult ConvertIntegerToSecondInterval(SqlData& in_source, SqlData& io_target);

    // An integer into a bit: above 1 out of range with 0, below 0 with 1, nothing written then.
    // The second argument is not read.
    template <typename T>
    SqlToSqlResult ConvertIntegerToBit(const T* in_source, const void* in_unused, std::uint8_t* out_target);

    // The value of an exact numeric in storage T (the eight integers, float, double), written in
    // every case as the value's getter gives it; true when it did not fit (the out-of-range result
    // is dropped).
    template <typename T>
    bool IsExactNumericOutOfRange(const ZIVExactNumericType& in_value, T* out_target);
    // The same posting "NumericValOutOfRange" (0 not negative, 1 negative) to in_listener; true
    // when the value fitted (T the 32-bit storages).
    template <typename T>
    bool CheckExactNumericRange(const ZIVExactNumericType& in_value, IConversionListener* in_listener, T* out_target);

    // "FractionalTrunc" (1 not negative, 0 negative) when the exact value has a fraction.
    SqlToSqlResult CheckFractionalTruncation(const ZIVExactNumericType& in_value);
    void CheckFractionalTruncation(const ZIVExactNumericType& in_value, IConversionListener* in_listener);

    // The approximate-number text of a REAL (F float, 7 digits) or FLOAT/DOUBLE (F double, 15
    // digits) value into a narrow text holder, or into a wide one, with a terminator when asked.
    // The source is an SQL value or an application value (C float or double); a NULL source makes
    // the target NULL. A whole part that does not fit is out of range without direction; a cut
    // fraction is "FractionalTrunc".
    template <typename F>
    SqlToSqlResult ConvertApproxToChar(SqlData& in_source, SqlData& io_target, bool in_terminate);
    template <typename F>
    SqlToSqlResult ConvertApproxToChar(SqlCData& in_source, SqlData& io_target, bool in_terminate);
    template <typename F>
    SqlToSqlResult ConvertApproxToWChar(SqlData& in_source, SqlData& io_target, bool in_terminate);
    template <typename F>
    SqlToSqlResult ConvertApproxToWChar(SqlCData& in_source, SqlData& io_target, bool in_terminate);

    // A BIT as the text "0" or "1" in a narrow or a wide text holder (by the holder's type), with a
    // terminator when asked; a NULL source makes the target NULL. A stored byte of 2 or more is no
    // bit value (out of range above); a holder without room for the digit (and the terminator) is
    // out of range without direction.
    SqlToSqlResult ConvertBitToText(SqlData& in_source, SqlData& io_target, bool in_terminate);

    // A special word ("NaN", "INFINITY", "-INFINITY") into a narrow or a wide text holder, whole or
    // not at all (out of range without direction), with a terminator when asked.
    SqlToSqlResult WriteSpecialText(const char* in_text, SqlData& io_target, bool in_terminate);
    SqlToSqlResult WriteWideSpecialText(const drovo_wstring& in_text, SqlData& io_target, bool in_terminate);

    // Wide text into a REAL (F float) or FLOAT/DOUBLE (F double) holder; a NULL source makes the
    // target NULL.
    template <typename F>
    SqlToSqlResult ConvertWCharToApprox(SqlData& in_source, SqlData& io_target);
}

#endif
