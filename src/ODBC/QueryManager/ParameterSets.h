// ParameterSets: the parameter sets of one execution, as runs (chunks) of the application rows
// that are not ignored (SQL_ATTR_PARAM_OPERATION_PTR), and the two numberings they bridge: the
// application's rows (0-based physical index inside, 1-based at the interfaces) and the data
// store's dense set numbers (1-based, ignored rows left out). Built from the APD's state at
// execution; later changes of the APD do not affect it. Lookups in ascending order cost no search.
// No locks: used on the executing thread under the statement lock.
#ifndef DROVO_ODBC_QUERYMANAGER_PARAMETERSETS_H
#define DROVO_ODBC_QUERYMANAGER_PARAMETERSETS_H

#include "ODBC/ODBCDiagnostics/DiagManager.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Drovo::ODBC
{
    class AppDescriptor;

    class ParameterSets : public IParameterSetMapper
    {
    public:
        // One run of consecutive rows that are not ignored.
        struct Chunk
        {
            std::size_t StartOffset;
            std::size_t Count;
            // Sets not ignored before the run: its first set has data-store number DSIIOffset + 1.
            std::size_t DSIIOffset;
        };

        // Walks the application rows that are to be executed, in order.
        class Iterator
        {
        public:
            // in_skipToFirst: positioned on the first set at once (fatal when there is none).
            Iterator(const ParameterSets& in_sets, bool in_skipToFirst);
            // The next row (1-based); false after the last.
            bool GetNextParameterSet(std::size_t& out_row);

        private:
            std::vector<Chunk>::const_iterator m_end;
            std::vector<Chunk>::const_iterator m_current;
            std::size_t m_position;
        };

        // Without parameters a statement runs once (one set). With them, the APD's
        // SQL_DESC_ARRAY_SIZE rows, less those its operation array marks SQL_PARAM_IGNORE.
        ParameterSets(AppDescriptor& in_apd, bool in_hasParameters);
        ParameterSets(const ParameterSets& in_other);
        ParameterSets& operator=(const ParameterSets& in_other);

        std::size_t GetTotalNumParameterSets() const { return m_totalSets; }
        std::size_t GetNumParameterSets() const { return m_numSets; }
        const std::vector<Chunk>& GetChunks() const { return m_chunks; }

        // 0-based application row (not ignored) to data-store set number.
        std::size_t MapApplicationParameterSetToDSIIParameterSet(std::size_t in_physicalIndex) const;
        // Data-store set number to 1-based application row; numbers of 0 or less come back as they
        // are, numbers above the sets give SQL_ROW_NUMBER_UNKNOWN. Used to number diagnostics.
        std::int64_t MapDSIIParameterSetToApplicationParameterSet(std::int64_t in_dsiSet) const override;
        // As above for a number that must be in range (fatal otherwise).
        std::size_t MapDSIIParameterSetToApplicationParameterSetStrict(std::size_t in_dsiSet) const;

    private:
        void CreateChunks(AppDescriptor& in_apd, bool in_hasParameters);
        // 0-based data-store index to 0-based application row.
        std::size_t Lookup(std::size_t in_dsiIndex) const;

        std::vector<Chunk> m_chunks;
        std::size_t m_totalSets;
        std::size_t m_numSets;
        mutable std::size_t m_cachedChunk;
    };
}

#endif
