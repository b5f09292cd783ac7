// KHighThroughputAPIResponseCache: the rows of a result read through the storage read API. The
// storage read client writes each Avro row block (its bytes, byte length and row count) into the
// cache's block slots; the fetcher hands the session's Avro schema over once; then the cache steps
// through the rows of the block, decoding every column straight into its data cell, and delivers
// single cells in the column's SQL type with the same values and texts as the REST road.
//
// The schema is compiled by Apache Avro C (a text that is no Avro schema is refused with the
// library's reason) and turned into a flat decoding plan; the rows are then decoded against that
// plan by a bounds-checked reader that views texts in place, so a row costs no allocation: cells
// are reused and texts are copied into the storage they already have. Nested values (records and
// arrays) are rendered while the row is decoded into the JSON text the REST road delivers for them:
// {"v":...} with {"f":[...]} for records, [...] for arrays, scalars as quoted texts and null bare.
//
// The block bytes belong to the storage read client and stay valid until its next block read; the
// fetcher opens each block (MoveToNextRow with the flag set) right after reading it. A block that
// ends before its reported rows, or holds bytes beyond them, is refused ("KAvroBlockInvalid"),
// never read as garbage.
//
// One thread uses the cache at a time (the statement's); it takes no lock.
#ifndef DROVO_DRIVER_DATAENGINE_QUERYENGINE_V1_RESPONSECACHES_KHIGHTHROUGHPUTAPIRESPONSECACHE_H
#define DROVO_DRIVER_DATAENGINE_QUERYENGINE_V1_RESPONSECACHES_KHIGHTHROUGHPUTAPIRESPONSECACHE_H

#include "Driver/DataEngine/QueryEngine/V1/KResultColumnInfo.h"
#include "Driver/KevraAPI/HighThroughputAPI/V2/DataStructures/KAvroBinaryReader.h"
#include "Driver/KevraAPI/HighThroughputAPI/V2/DataStructures/KAvroDataCell.h"
#include "Support/ILogger.h"
#include "Support/TypedDataWrapper/ISqlToCBulkConverter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Drovo::Support
{
    class SqlData;
}

namespace Drovo::Kevra::QueryEngine::V1
{
    class KHighThroughputAPIResponseCache
    {
    public:
        // The decoding plan of a schema; internal.
        class Plan;

        // in_log (not owned) may be null; in_columns must outlive the cache. A column whose service
        // type has no cell raises KHighThroughputApiErrorException.
        KHighThroughputAPIResponseCache(Support::ILogger* in_log, const std::vector<KResultColumnInfo>& in_columns);
        KHighThroughputAPIResponseCache(const KHighThroughputAPIResponseCache&) = delete;
        KHighThroughputAPIResponseCache& operator=(const KHighThroughputAPIResponseCache&) = delete;
        virtual ~KHighThroughputAPIResponseCache();

        // Compiles and checks the schema: a top-level record with one field per column, each field's
        // "displayName" (when present) equal to the column's name byte for byte, each field's type
        // able to carry the column's service type, and decimals with "precision" and "scale".
        void SetAvroSchema(const std::string& in_schema);

        // The slots the storage read client writes the current block into.
        const char** GetBlockDataSlot() { return &m_blockData; }
        std::uint64_t* GetBlockLengthSlot() { return &m_blockLength; }
        std::int64_t* GetBlockRowCountSlot() { return &m_blockRowCount; }
        // A new block: opened by the next MoveToNextRow or DecodeRows.
        void SetBlock(const char* in_data, std::uint64_t in_length, std::int64_t in_rowCount)
        {
            m_blockData = in_data;
            m_blockLength = in_length;
            m_blockRowCount = in_rowCount;
            m_blockOpen = false;
        }

        // Makes the next row of the block current, opening the block in the slots first when
        // in_newBlock is set or none is open; false once the block's rows are used up (and before
        // a schema was set).
        bool MoveToNextRow(bool in_newBlock);

        // Delivers the current row's value of the column into the holder of the column's SQL type;
        // true while more of a character or binary value remains after the piece written.
        bool RetrieveDataFromCell(std::uint16_t in_column, Support::SqlData* io_data, std::uint64_t in_offset,
                                  std::int64_t in_maxSize, const KResultColumnInfo& in_columnInfo);

        // Whether DecodeRows serves the column: a scalar column delivered as BIGINT, DOUBLE, FLOAT,
        // TYPE_DATE, TYPE_TIME, TYPE_TIMESTAMP, NUMERIC, DECIMAL or a character type.
        bool CanDecodeInBlocks(std::uint16_t in_column) const;

        // The rows of the block in the slots not taken yet (0 before a schema was set).
        std::uint64_t GetUnreadRows();

        // Takes the next in_count unread rows (at most GetUnreadRows) and delivers the values of
        // each column of in_columns (each one CanDecodeInBlocks serves) as one block of source
        // values for the bulk converters, in the order of in_columns: fixed-size typed values of
        // the column's SQL type (int64, double, ZIVDate, ZIVTime, ZIVTimestamp, ZIVExactNumericType)
        // in strided blocks, UTF-8 texts as pairs viewing the block's bytes; NULL as
        // NULL_DATA_LENGTH. The blocks stay valid until the next DecodeRows or block. No row is
        // current afterwards: the cells of in_columns do not hold the last row.
        const std::vector<Support::BulkSourceLayout>& DecodeRows(std::uint64_t in_count,
                                                                 const std::vector<std::uint16_t>& in_columns);

        // The column's cell of the current row.
        const HighThroughputAPI::V2::KAvroDataCell& GetCell(std::uint16_t in_column) const
        {
            return *m_cells[in_column];
        }

    private:
        // The typed values of one column for DecodeRows.
        struct BulkColumn
        {
            enum class Sink : std::uint8_t
            {
                None,
                Int64,
                Double,
                Date,
                Time,
                Timestamp,
                Numeric,
                Text
            };
            Sink m_sink = Sink::None;
            std::vector<std::int64_t> m_integers;
            std::vector<double> m_doubles;
            std::vector<Support::ZIVDate> m_dates;
            std::vector<Support::ZIVTime> m_times;
            std::vector<Support::ZIVTimestamp> m_timestamps;
            std::vector<Support::ZIVExactNumericType> m_numerics;
            std::vector<Support::BulkSourceValue> m_texts;
            std::vector<std::int64_t> m_lengths;
        };

        static BulkColumn::Sink SinkOf(const KResultColumnInfo& in_column);
        // Opens the block in the slots when it is not open yet.
        void OpenBlock();
        // Refuses bytes left after the block's last row.
        void CheckBlockEnd() const;
        void Collect(std::size_t in_column, std::uint64_t in_row);

        // Refuses a field whose Avro type cannot carry the column's service type.
        void CheckCarries(const Plan& in_plan, std::uint32_t in_node, std::size_t in_column) const;
        // Decodes the next row into the cells.
        void FillNextRow();
        // Decodes the next row into row in_row of the bulk columns (and the other columns into
        // their cells): a value of the kind the service writes for the column's sink goes straight
        // into the block, any other through the column's cell.
        void FillBulkRow(std::uint64_t in_row);
        // Reads the value of plan node in_index (a union's branch already chosen) straight into the
        // column's block; false, with nothing read, for a kind the sink does not take so.
        bool StoreInBlock(std::size_t in_column, std::uint32_t in_index, std::uint64_t in_row);
        // Reads the value of plan node in_index (a union's branch already chosen) into the cell.
        void FillCell(std::size_t in_column, std::uint32_t in_index);
        // Reads one value of plan node in_node as its JSON form, {"v":...}, appended to io_out.
        void AvroTypeToString(std::uint32_t in_node, std::string& io_out);
        // Reads one scalar of the node and appends its text (unquoted).
        void AppendScalarText(std::uint32_t in_node, std::string& io_out);
        // The value in a narrower integer, with the REST road's range error.
        template <typename T>
        static T Narrow(std::int64_t in_value);

        Support::ILogger* m_log;
        const std::vector<KResultColumnInfo>& m_columns;

        const char* m_blockData = nullptr;
        std::uint64_t m_blockLength = 0;
        std::int64_t m_blockRowCount = 0;

        std::vector<std::unique_ptr<HighThroughputAPI::V2::KAvroDataCell>> m_cells;
        std::int64_t m_rowIndex = 0;
        bool m_blockOpen = false;
        HighThroughputAPI::V2::KAvroBinaryReader m_reader;

        std::string m_schemaText;
        std::unique_ptr<Plan> m_plan;
        // Scratch text of nested date-time values.
        std::string m_scratch;
        std::vector<BulkColumn> m_bulk;
        std::vector<Support::BulkSourceLayout> m_bulkBlocks;
    };
}

#endif
