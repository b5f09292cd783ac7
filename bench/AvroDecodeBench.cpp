// Decoding of storage-read row blocks: rows of the generated bench table (INT64, FLOAT64, STRING,
// DATE, TIMESTAMP, NUMERIC, all REQUIRED) written with Avro C, then read through the
// high-throughput response cache, every cell delivered into a holder of its column's SQL type as
// the ODBC layer asks for it. Reports rows per second ("items_per_second").
#include "Driver/DataEngine/QueryEngine/V1/ResponseCaches/KHighThroughputAPIResponseCache.h"

#include "Support/EncodingType.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <avro.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using namespace Drovo;
    using Kevra::QueryEngine::V1::KHighThroughputAPIResponseCache;
    using Kevra::QueryEngine::V1::KResultColumnInfo;

    // The field order is a contract: WriteBlock sets fields by index 0 to 5 and Columns lists its
    // types in the same order. The same text also goes to the cache in RunOnBlock, so the writer
    // and the reader agree on the layout.
    constexpr const char* SCHEMA =
        R"({"type":"record","name":"__root__","fields":[)"
        R"({"name":"id","type":"long","displayName":"id"},)"
        R"({"name":"value","type":"double","displayName":"value"},)"
        R"({"name":"name","type":"string","displayName":"name"},)"
        R"({"name":"day","type":{"type":"int","logicalType":"date"},"displayName":"day"},)"
        R"({"name":"ts","type":{"type":"long","logicalType":"timestamp-micros"},"displayName":"ts"},)"
        R"({"name":"amount","type":{"type":"bytes","logicalType":"decimal","precision":38,"scale":9},)"
        R"("displayName":"amount"}]})";

    // Returns the rows as Avro binary records laid end to end, with no header, schema or row count
    // in the bytes. The reader must therefore be given the schema and the count separately. One
    // row value is reused, and each pass sets all six fields, so nothing carries over from the row
    // before.
    std::string WriteBlock(std::int64_t in_rows)
    {
        avro_schema_t schema = nullptr;
        if (0 != avro_schema_from_json_length(SCHEMA, std::strlen(SCHEMA), &schema))
        {
            throw std::runtime_error(avro_strerror());
        }
        avro_value_iface_t* rowClass = avro_generic_class_from_schema(schema);
        avro_value_t row;
        avro_generic_value_new(rowClass, &row);
        std::string block;
        // Holds one encoded row at a time, not the block. A row takes well under 100 bytes, as its
        // only variable text is a short name.
        std::vector<char> buffer(4096);
        for (std::int64_t i = 0; i < in_rows; ++i)
        {
            avro_value_t field;
            avro_value_get_by_index(&row, 0, &field, nullptr);
            avro_value_set_long(&field, i + 1);
            avro_value_get_by_index(&row, 1, &field, nullptr);
            avro_value_set_double(&field, static_cast<double>(i) * 0.25);
            avro_value_get_by_index(&row, 2, &field, nullptr);
            const std::string name = "name_" + std::to_string(i);
            // Avro C counts the terminating NUL in this length, hence the + 1: "name_0" has 6
            // characters and is passed as 7. Without it the last character would be lost.
            avro_value_set_string_len(&field, name.c_str(), name.size() + 1);
            avro_value_get_by_index(&row, 3, &field, nullptr);
            // Days since 1970-01-01: row 0 is 2022-01-08, and the dates repeat after 1000 rows.
            avro_value_set_int(&field, static_cast<std::int32_t>(19000 + i % 1000));
            avro_value_get_by_index(&row, 4, &field, nullptr);
            // Microseconds since 1970. The step is one second and one microsecond, so the fraction
            // changes from row to row as well as the seconds.
            avro_value_set_long(&field, 1600000000000000 + i * 1000001);
            avro_value_get_by_index(&row, 5, &field, nullptr);
            char amount[16] = {};
            // The schema's scale is 9, so the value is i * 1.25: row 1 stores 1250000000, which
            // reads as 1.25.
            const std::int64_t unscaled = i * 1250000000;
            for (int b = 0; b < 8; ++b)
            {
                // Avro decimals are big-endian two's complement, so the lowest byte goes last. For
                // row 1, 0x4A817C80 puts 0x80 at index 15 and 0x4A at index 12. The upper eight
                // bytes stay zero, which is the right sign extension because i is never negative;
                // a negative value would need 0xFF there.
                amount[15 - b] = static_cast<char>((unscaled >> (8 * b)) & 0xFF);
            }
            avro_value_set_bytes(&field, amount, sizeof amount);
            // A new writer starts at the front of the buffer for each row, so avro_writer_tell
            // gives the length of this row alone.
            avro_writer_t writer = avro_writer_memory(buffer.data(), static_cast<int64_t>(buffer.size()));
            avro_value_write(writer, &row);
            block.append(buffer.data(), static_cast<std::size_t>(avro_writer_tell(writer)));
            avro_writer_free(writer);
        }
        avro_value_decref(&row);
        avro_value_iface_decref(rowClass);
        avro_schema_decref(schema);
        return block;
    }

    // The bench table's columns and a holder of each column's SQL type.
    struct Columns
    {
        // Fills four parallel vectors: position c means the same column in m_infos, m_metadata,
        // m_holders and m_indices. A column added here needs its field in SCHEMA and its setter in
        // WriteBlock.
        Columns()
        {
            const std::pair<const char*, Kevra::CorvalynDatatype> types[] = {
                {"id", Kevra::CV_INT64}, {"value", Kevra::CV_FLOAT64}, {"name", Kevra::CV_STRING},
                {"day", Kevra::CV_DATE}, {"ts", Kevra::CV_TIMESTAMP},  {"amount", Kevra::CV_NUMERIC}};
            for (const auto& [name, type] : types)
            {
                KResultColumnInfo column;
                column.name = name;
                column.dataType = Kevra::KCVDatatype(type);
                column.sqlType = Kevra::GetSqlTypeFromDatatypeName(column.dataType.ToString(), true);
                m_infos.push_back(column);
                m_metadata.push_back(m_metadataFactory.CreateNewSqlTypeMetadata(column.sqlType));
                m_holders.push_back(m_dataFactory.CreateNewSqlData(m_metadata.back().Get()));
                // The size is taken before the push, so the indices run from 0 to 5, the full
                // column selection passed to DecodeRows.
                m_indices.push_back(static_cast<std::uint16_t>(m_indices.size()));
            }
        }

        // Members are built in declaration order, so this exists before the factory that receives
        // its address. They are destroyed in reverse, so the holders go before the metadata they
        // were created from.
        Support::SqlDataTypeUtilities m_utilities;
        Support::SqlTypeMetadataFactory m_metadataFactory{&m_utilities, Support::ENC_UTF8, Support::ENC_UTF8};
        Support::SqlDataFactory m_dataFactory;
        std::vector<KResultColumnInfo> m_infos;
        std::vector<Support::AutoPtr<Support::SqlTypeMetadata>> m_metadata;
        std::vector<Support::AutoPtr<Support::SqlData>> m_holders;
        std::vector<std::uint16_t> m_indices;
    };

    // Reads a block of the benchmark's row count with in_read(cache, columns) per iteration.
    template <typename Read>
    void RunOnBlock(benchmark::State& io_state, Read in_read)
    {
        const std::int64_t rows = io_state.range(0);
        const std::string block = WriteBlock(rows);
        Columns columns;
        KHighThroughputAPIResponseCache cache(nullptr, columns.m_infos);
        // Set once, before the first SetBlock, because the blocks themselves carry no schema.
        cache.SetAvroSchema(SCHEMA);
        for (auto _ : io_state)
        {
            // The same bytes are handed over again in each iteration, so in_read has to consume
            // all the rows for iterations to be comparable. Writing the block stays outside the
            // timed loop.
            cache.SetBlock(block.data(), block.size(), rows);
            in_read(cache, columns);
        }
        io_state.SetItemsProcessed(io_state.iterations() * rows);
        io_state.SetBytesProcessed(io_state.iterations() * static_cast<std::int64_t>(block.size()));
    }

    // Row by row, every cell into its holder, as SQLFetch with SQLGetData or single-row binding.
    void DecodeRowByRow(benchmark::State& io_state)
    {
        RunOnBlock(io_state,
                   [](KHighThroughputAPIResponseCache& io_cache, Columns& io_columns)
                   {
                       while (io_cache.MoveToNextRow(false))
                       {
                           for (std::uint16_t c = 0; c < io_columns.m_infos.size(); ++c)
                           {
                               io_cache.RetrieveDataFromCell(c, io_columns.m_holders[c].Get(), 0, -1,
                                                             io_columns.m_infos[c]);
                           }
                       }
                       // Makes the compiler treat the first holder's buffer pointer as used after
                       // the last row.
                       benchmark::DoNotOptimize(io_columns.m_holders.front()->GetBuffer());
                   });
    }

    // In rowsets of 1000 rows, every column into typed arrays for the bulk converters.
    void DecodeInBlocks(benchmark::State& io_state)
    {
        RunOnBlock(io_state,
                   [](KHighThroughputAPIResponseCache& io_cache, Columns& io_columns)
                   {
                       // The loop relies on DecodeRows lowering the unread count. With 10000 rows
                       // and full rowsets of 1000, it runs ten times.
                       while (0 != io_cache.GetUnreadRows())
                       {
                           benchmark::DoNotOptimize(io_cache.DecodeRows(1000, io_columns.m_indices).data());
                       }
                   });
    }
}

BENCHMARK(DecodeRowByRow)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeInBlocks)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
