// The bodies of the SQL-to-SQL conversions: plain functions, one per kind of conversion, that the
// converter table (SqlToSqlTable.h) points at. A body is only called for a source that is not
// NULL and after the target's null flag was cleared (the converter does that frame); it reads the
// type codes, precisions and encodings it needs from the two holders' metadata, so one body
// serves every pair of its kind.
//
// Result contract: an empty result is success; otherwise a new ConversionResult owned by the
// caller. Data problems are never thrown; exceptions come only from the holders (SetLength of an
// attached holder) or from broken invariants. Lengths: the "converted length" of the target
// (SqlData::SetConvertedLength) is the byte count of the value a body produced; the data length
// (SetLength) is what the holder keeps.
//
// Targets whose holder does not grow to the length a body asks for (a custom holder, or the base
// SqlData that ignores SetLength) are never written past their length: text and binary copies are
// cut with string right truncation, values that cannot be cut (numbers, date-times, intervals,
// GUIDs, binary images) give an error result and write nothing.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLTOSQL_SQLTOSQLBODIES_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLTOSQL_SQLTOSQLBODIES_H

#include "Support/AutoPtr.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <cstddef>
#include <cstdint>

namespace Drovo::Support
{
    class IWideStreamConverter;
    class ConversionResult;
    class SqlCData;
    class SqlData;

    // The conversion flags a converter copies from the factory's flags source when it is made.
    struct SqlToSqlFlags
    {
        bool m_keepNumStringLeadingZero = false;
        bool m_truncateNumStringZero = false;
        bool m_padLeadingIntervalField = false;
        bool m_keepTimestampStringFractionZero = false;
        bool m_keepTimeStringFractionZero = false;
    };

    using SqlToSqlResult = AutoPtr<ConversionResult>;
    using SqlToSqlBody = SqlToSqlResult (*)(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags& in_flags);
    // The C-data form of a body (application text or numbers as the source), for the converters
    // that also serve C-to-SQL requests. The source is not NULL and the target's flag is cleared.
    using CToSqlBody = SqlToSqlResult (*)(SqlCData& in_source, SqlData& io_target, const SqlToSqlFlags& in_flags);

    namespace SqlToSql
    {
        // Character and wide-character sources (CharacterToSql.cpp). Wide text is narrowed to
        // ASCII first; a character outside ASCII gives InvalidCharValForCast.
        SqlToSqlResult CopyBytes(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags& in_flags);
        // Between different encodings; io_cache keeps the stream converter of the latest pair.
        SqlToSqlResult Transcode(SqlData& in_source, SqlData& io_target, AutoPtr<IWideStreamConverter>& io_cache);
        SqlToSqlResult CharToBinary(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags& in_flags);
        SqlToSqlResult CharToBit(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags& in_flags);
        SqlToSqlResult CharToExact(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags& in_flags);
        SqlToSqlResult CharToInteger(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags& in_flags);
        SqlToSqlResult CharToApprox(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags& in_flags);
        SqlToSqlResult CharToDate(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags& in_flags);
        SqlToSqlResult CharToTime(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags& in_flags);
        SqlToSqlResult CharToTimestamp(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags& in_flags);
        SqlToSqlResult CharToInterval(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags& in_flags);
        SqlToSqlResult CharToGuid(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags& in_flags);
        SqlToSqlResult CCharToGuid(SqlCData& in_source, SqlData& io_target, const SqlToSqlFlags& in_flags);

        // Number sources: BIT, NUMERIC, DECIMAL, the integers, REAL, FLOAT, DOUBLE
        // (NumberToSql.cpp).
        SqlToSqlResult NumberToText(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags& in_flags);
        SqlToSqlResult CApproxToText(SqlCData& in_source, SqlData& io_target, const SqlToSqlFlags& in_flags);
        SqlToSqlResult NumberToBit(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags& in_flags);
        SqlToSqlResult NumberToExact(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags& in_flags);
        SqlToSqlResult NumberToInteger(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags& in_flags);
        SqlToSqlResult NumberToApprox(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags& in_flags);
        SqlToSqlResult NumberToSingleFieldInterval(SqlData& in_source, SqlData& io_target,
                                                   const SqlToSqlFlags& in_flags);
        SqlToSqlResult NumberToMultiFieldInterval(SqlData& in_source, SqlData& io_target,
                                                  const SqlToSqlFlags& in_flags);

        // Fixed-size values into BINARY, VARBINARY, LONGVARBINARY: their in-memory image
        // (BinaryGuidToSql.cpp), and the binary and GUID sources.
        SqlToSqlResult ValueToBinary(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags& in_flags);
        SqlToSqlResult BinaryToText(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags& in_flags);
        SqlToSqlResult GuidToText(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags& in_flags);
        SqlToSqlResult GuidToGuid(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags& in_flags);

        // DATE, TIME and TIMESTAMP sources (DateTimeToSql.cpp).
        SqlToSqlResult DateTimeToText(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags& in_flags);
        SqlToSqlResult DateTimeToDateTime(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags& in_flags);

        // Interval sources (IntervalToSql.cpp).
        SqlToSqlResult IntervalToText(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags& in_flags);
        SqlToSqlResult IntervalToNumber(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags& in_flags);
        SqlToSqlResult IntervalToInterval(SqlData& in_source, SqlData& io_target, const SqlToSqlFlags& in_flags);
    }
}

#endif
