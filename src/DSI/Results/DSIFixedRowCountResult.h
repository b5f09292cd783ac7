// DSIFixedRowCountResult: a row-count result with a count fixed by the driver. The all-ones
// count means "unknown". GetRowCount keeps the raising default: read the count through
// TryGetRowCount.
#ifndef DROVO_DSI_DSIFIXEDROWCOUNTRESULT_H
#define DROVO_DSI_DSIFIXEDROWCOUNTRESULT_H

#include "DSI/Results/DSIRowCountResult.h"

#include <cstdint>

namespace Drovo::DSI
{
    class DSIFixedRowCountResult : public DSIRowCountResult
    {
    public:
        explicit DSIFixedRowCountResult(std::uint64_t in_rowCount = UINT64_MAX);

        bool HasRowCount() override { return m_hasRowCount; }
        bool TryGetRowCount(std::uint64_t& out_rowCount) override;

        void SetRowCount(std::uint64_t in_rowCount, bool in_hasRowCount);
        // Known unless all ones.
        void SetRowCount(std::uint64_t in_rowCount);

    private:
        std::uint64_t m_rowCount;
        bool m_hasRowCount;
    };
}

#endif
