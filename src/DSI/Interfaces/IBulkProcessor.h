// IBulkProcessor: one rowset of a bulk fetch, as the result sees it: the bound columns, each with a
// converter that writes blocks of that column's source values straight into the application's
// arrays.
//
// The result's side of IResult::BulkFetch(n, processor): it takes up to n consecutive rows from its
// current position, in one or more blocks; for each block it calls ConvertBlock of every column
// converter once, in the processor's order, each with the same row count and that column's values;
// it advances past the rows handed over and returns how many it handed over (never above n; fewer
// only at the end of its rows). Each block lands after the rows converted so far in this rowset.
// Values a converter cannot take reach the application as per-row diagnostics, never as a failure
// of the call.
#ifndef DROVO_DSI_IBULKPROCESSOR_H
#define DROVO_DSI_IBULKPROCESSOR_H

#include <cstddef>
#include <cstdint>

namespace Drovo::Support
{
    struct BulkSourceLayout;
}

namespace Drovo::DSI
{
    class IBulkColumnConverter
    {
    public:
        virtual ~IBulkColumnConverter() = default;

        // The result column, counted from 0, whose values this converter takes.
        virtual std::uint16_t GetColumnIndex() const = 0;
        // Converts one block of the column's values; the number of rows converted (the block's).
        virtual std::uint64_t ConvertBlock(const Support::BulkSourceLayout& in_block) = 0;
        // True when the bound target takes a block of the values' own texts
        // (Support::BULK_LAYOUT_VALUE_TEXTS) in place of the values: a result that holds its values
        // as text in exactly that form may hand the texts over without reading them.
        virtual bool TakesValueTexts() const { return false; }
    };

    class IBulkProcessor
    {
    public:
        virtual ~IBulkProcessor() = default;

        virtual std::size_t GetColumnCount() const = 0;
        // in_index below GetColumnCount.
        virtual IBulkColumnConverter& GetColumn(std::size_t in_index) = 0;
    };
}

#endif
