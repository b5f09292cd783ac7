// DSISimpleResultSet: the base of the driver's result sets. It keeps the fetch position: the
// first BulkFetch starts at row 0, each later one moves one row on, and a fetch of n rows ends
// n - 1 rows further. CloseCursor starts over. Subclasses supply the three Do/Move operations.
#ifndef DROVO_DSI_DSISIMPLERESULTSET_H
#define DROVO_DSI_DSISIMPLERESULTSET_H

#include "DSI/IResult.h"

#include <cstdint>
#include <vector>

namespace Drovo::DSI
{
    class DSISimpleResultSet : public IResult
    {
    public:
        DSISimpleResultSet();

        std::uint64_t BulkFetch(std::uint64_t in_rowsetSize, IBulkProcessor* in_processor) override;
        void CloseCursor() override;
        void SetDataNeeded(std::uint16_t in_column, bool in_dataNeeded) override;
        // False for a column never marked.
        bool GetDataNeeded(std::uint16_t in_column) override;
        ResultType GetResultType() override { return RESULT_RESULT_SET; }

        std::int64_t GetCurrentRow() const { return m_currentRow; }
        bool HasStartedFetch() const { return m_hasStartedFetch; }

    protected:
        virtual void DoCloseCursor() = 0;
        virtual std::uint64_t DoBulkFetch(std::uint64_t in_rowsetSize, IBulkProcessor* in_processor) = 0;
        virtual bool MoveToNextRow() = 0;

    private:
        bool m_hasStartedFetch;
        std::int64_t m_currentRow;
        std::vector<std::uint8_t> m_dataNeeded;
    };
}

#endif
