// The SQL-to-SQL converter family: the table of which (source, target) SQL type pairs convert and
// with which body, the three converter classes that run a body, and the one creator that the
// factory's SQL-to-SQL table holds in every filled cell.
//
// A converter is a body pointer and the conversion flags it needs, copied from the factory's
// flags source when it is made (a later change of a connection property reaches only converters
// made afterwards; with no flags source every flag is off). Convert: a NULL source only marks the
// target NULL; otherwise the target's flag is cleared and the body runs once and returns its
// result, which the caller owns. Stateless converters may convert on several threads at once;
// the transcoding converter keeps a stream converter and serves one thread at a time.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLTOSQL_SQLTOSQLCONVERTER_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLTOSQL_SQLTOSQLCONVERTER_H

#include "Support/AutoPtr.h"
#include "Support/TypedDataWrapper/ConverterCreators.h"
#include "Support/TypedDataWrapper/ICToSqlConverter.h"
#include "Support/TypedDataWrapper/ISqlToSqlConverter.h"
#include "Support/TypedDataWrapper/SqlToSql/SqlToSqlBodies.h"

#include <cstdint>
#include <span>

namespace Drovo::Support
{
    class IConversionFlagsSource;
    class IWideStreamConverter;

    // Which flags a cell's converter takes from the flags source.
    enum class SqlToSqlFlagSet : std::uint8_t
    {
        NONE,
        NUMERIC_TEXT,  // KeepNumStringLeadingZero, TruncateNumStringZero
        INTERVAL_TEXT, // PadLeadingIntervalField
        TIME_TEXT,     // KeepTimeStringFractionZero
        TIMESTAMP_TEXT // KeepTimestampStringFractionZero
    };

    // One cell of the table. m_body is null for a pair that does not convert. Character pairs
    // choose their converter by the two encodings when it is made; a cell with m_cBody also
    // converts application values (ICToSqlConverter).
    struct SqlToSqlCell
    {
        SqlToSqlBody m_body = nullptr;
        CToSqlBody m_cBody = nullptr;
        SqlToSqlFlagSet m_flags = SqlToSqlFlagSet::NONE;
        bool m_isCharacterPair = false;
        // Whether the pair converts (m_body is set), answerable while the table is built.
        bool m_isFilled = false;
    };

    SqlToSqlCell GetSqlToSqlCell(std::int32_t in_sourceType, std::int32_t in_targetType);

    // Every filled cell with the family's creator, for the factory's table.
    std::span<const SqlToSqlCreatorEntry> GetSqlToSqlCreators();

    // The creator of every cell: reads the cell of the two metadata's codes and makes its
    // converter.
    AutoPtr<ISqlToSqlConverter> CreateSqlToSqlConverter(SqlTypeMetadata* in_sourceMetadata,
                                                        SqlTypeMetadata* in_targetMetadata,
                                                        IConversionFlagsSource* in_flags);

    // The flags of a set, asked once each from in_flags (all off without a source).
    SqlToSqlFlags ReadSqlToSqlFlags(SqlToSqlFlagSet in_set, IConversionFlagsSource* in_flags);

    // A body and its flags.
    class SqlToSqlBodyConverter final : public ISqlToSqlConverter
    {
    public:
        SqlToSqlBodyConverter(SqlToSqlBody in_body, const SqlToSqlFlags& in_flags);

        AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlData& io_target) override;

        SqlToSqlBody GetBody() const { return m_body; }
        const SqlToSqlFlags& GetFlags() const { return m_flags; }

    private:
        SqlToSqlBody m_body;
        SqlToSqlFlags m_flags;
    };

    // A body that also reads application values: approximate numbers into text, text into GUID.
    class SqlToSqlDualConverter final : public ISqlToSqlConverter, public ICToSqlConverter
    {
    public:
        SqlToSqlDualConverter(SqlToSqlBody in_body, CToSqlBody in_cBody, const SqlToSqlFlags& in_flags);

        AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlData& io_target) override;
        AutoPtr<ConversionResult> Convert(SqlCData& in_source, SqlData& io_target) override;

        SqlToSqlBody GetBody() const { return m_body; }

    private:
        SqlToSqlBody m_body;
        CToSqlBody m_cBody;
        SqlToSqlFlags m_flags;
    };

    // Text between two different encodings; keeps the stream converter of its latest pair of
    // encodings and reuses it while they stay the same.
    class SqlToSqlTranscodingConverter final : public ISqlToSqlConverter
    {
    public:
        SqlToSqlTranscodingConverter();
        ~SqlToSqlTranscodingConverter() override;

        AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlData& io_target) override;

        const IWideStreamConverter* GetStreamConverter() const { return m_streamConverter.Get(); }

    private:
        AutoPtr<IWideStreamConverter> m_streamConverter;
    };
}

#endif
