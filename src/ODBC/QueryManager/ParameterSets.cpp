/*
 * Cuts the application's array of parameter rows into runs of consecutive rows to execute, and
 * translates between those rows and the dense numbers the data store counts by. CreateChunks
 * builds the runs once, ascending in both StartOffset and DSIIOffset, and the binary searches in
 * both directions rely on that order. Data-store numbers go through Lookup, which remembers the
 * run it last hit, so even a const lookup changes state.
 */
#include "ODBC/QueryManager/ParameterSets.h"

#include "ODBC/Descriptor/AppDescriptor.h"
#include "Support/DrovoAbort.h"
#include "Tools/trace.h"

#include <algorithm>

namespace Drovo::ODBC
{
    ParameterSets::ParameterSets(AppDescriptor& in_apd, bool in_hasParameters)
        : m_totalSets(in_hasParameters ? in_apd.GetHeader().m_arraySize : 1), m_numSets(0), m_cachedChunk(0)
    {
        CreateChunks(in_apd, in_hasParameters);
        if (!m_chunks.empty())
        {
            // The last run's offset plus its length is the number of sets to execute: runs {0, 2,
            // 0} and {3, 2, 2} give 2 + 2 = 4. Without runs it stays 0.
            m_numSets = m_chunks.back().DSIIOffset + m_chunks.back().Count;
        }
    }

    ParameterSets::ParameterSets(const ParameterSets& in_other)
        : m_chunks(in_other.m_chunks), m_totalSets(in_other.m_totalSets), m_numSets(in_other.m_numSets),
          m_cachedChunk(0)
    {
    }

    ParameterSets& ParameterSets::operator=(const ParameterSets& in_other)
    {
        m_chunks = in_other.m_chunks;
        m_totalSets = in_other.m_totalSets;
        m_numSets = in_other.m_numSets;
        // The remembered index belonged to the replaced runs, so it starts over.
        m_cachedChunk = 0;
        return *this;
    }

    // Scans the operation array once, opening a run at the first row to execute and closing it at
    // the next ignored one. Five rows with only index 2 ignored give {0, 2, 0} and {3, 2, 2}: the
    // gap shows in StartOffset but not in DSIIOffset.
    void ParameterSets::CreateChunks(AppDescriptor& in_apd, bool in_hasParameters)
    {
        if (!in_hasParameters)
        {
            m_chunks.push_back({0, 1, 0});
            return;
        }
        const std::size_t rows = in_apd.GetHeader().m_arraySize;
        if (0 == rows)
        {
            return;
        }
        const SQLUSMALLINT* operations = in_apd.GetHeader().m_arrayStatusPtr;
        if (nullptr == operations)
        {
            m_chunks.push_back({0, rows, 0});
            return;
        }
        bool runOpen = false;
        std::size_t runStart = 0;
        std::size_t offset = 0;
        for (std::size_t i = 0; i < rows; ++i)
        {
            if (SQL_PARAM_IGNORE == operations[i])
            {
                if (runOpen)
                {
                    DROVO_ASSERT(i > runStart);
                    m_chunks.push_back({runStart, i - runStart, offset});
                    offset += i - runStart;
                    runOpen = false;
                }
            }
            else if (!runOpen)
            {
                runStart = i;
                runOpen = true;
            }
        }
        if (runOpen)
        {
            // A run that reaches the end of the array meets no ignored row to close it, so it is
            // added here.
            m_chunks.push_back({runStart, rows - runStart, offset});
        }
    }

    std::size_t ParameterSets::MapApplicationParameterSetToDSIIParameterSet(std::size_t in_physicalIndex) const
    {
        DROVO_ASSERT(in_physicalIndex < GetTotalNumParameterSets());
        // The search finds the first run that starts after the row, so the candidate is the one
        // before it. With runs {0, 2, 0} and {3, 2, 2}, index 4 gives 2 + (4 - 3) + 1 = 4, while
        // index 2 lies past the end of the first run and aborts.
        auto chunk =
            std::upper_bound(m_chunks.begin(), m_chunks.end(), in_physicalIndex,
                             [](std::size_t in_row, const Chunk& in_chunk) { return in_row < in_chunk.StartOffset; });
        // Callers pass only rows inside a run: an ignored row has no data-store number.
        if ((chunk == m_chunks.begin()) || (in_physicalIndex >= (chunk - 1)->StartOffset + (chunk - 1)->Count))
        {
            DROVO_ABORT("Ignored parameter set index %zu passed in.", in_physicalIndex);
        }
        --chunk;
        return chunk->DSIIOffset + (in_physicalIndex - chunk->StartOffset) + 1;
    }

    std::size_t ParameterSets::Lookup(std::size_t in_dsiIndex) const
    {
        // Only an index outside the remembered run needs a search; the bounds check covers an
        // empty run list.
        const Chunk* cached = (m_cachedChunk < m_chunks.size()) ? &m_chunks[m_cachedChunk] : nullptr;
        if ((nullptr == cached) || (in_dsiIndex < cached->DSIIOffset) ||
            (in_dsiIndex >= cached->DSIIOffset + cached->Count))
        {
            auto chunk = std::upper_bound(m_chunks.begin(), m_chunks.end(), in_dsiIndex,
                                          [](std::size_t in_index, const Chunk& in_chunk)
                                          { return in_index < in_chunk.DSIIOffset; });
            DROVO_ASSERT(chunk != m_chunks.begin());
            m_cachedChunk = static_cast<std::size_t>(chunk - m_chunks.begin()) - 1;
            cached = &m_chunks[m_cachedChunk];
        }
        return cached->StartOffset + in_dsiIndex - cached->DSIIOffset;
    }

    std::int64_t ParameterSets::MapDSIIParameterSetToApplicationParameterSet(std::int64_t in_dsiSet) const
    {
        if (in_dsiSet <= 0)
        {
            // Diagnostics use negative row numbers as markers, which must not be translated.
            return in_dsiSet;
        }
        if (static_cast<std::size_t>(in_dsiSet) > m_numSets)
        {
            Support::drovo_trace(1, __func__, __FILE__, __LINE__,
                                 "Invalid DSII paramset %lld, only %zu non-ignored paramsets in total.",
                                 static_cast<long long>(in_dsiSet), m_numSets);
            return SQL_ROW_NUMBER_UNKNOWN;
        }
        const auto row = static_cast<std::int64_t>(Lookup(static_cast<std::size_t>(in_dsiSet) - 1)) + 1;
        return (row < 0) ? SQL_ROW_NUMBER_UNKNOWN : row;
    }

    std::size_t ParameterSets::MapDSIIParameterSetToApplicationParameterSetStrict(std::size_t in_dsiSet) const
    {
        if ((0 == in_dsiSet) || (in_dsiSet > m_numSets))
        {
            DROVO_ABORT("Invalid row %zu passed in (must be in [1, %zu])", in_dsiSet, m_numSets);
        }
        return Lookup(in_dsiSet - 1) + 1;
    }

    // Holds iterators into the run list of in_sets, which must therefore outlive this object and
    // not be assigned to meanwhile.
    ParameterSets::Iterator::Iterator(const ParameterSets& in_sets, bool in_skipToFirst)
        : m_end(in_sets.m_chunks.end()), m_current(in_sets.m_chunks.begin()), m_position(0)
    {
        if (in_skipToFirst)
        {
            std::size_t unused = 0;
            DROVO_ASSERT(GetNextParameterSet(unused));
        }
    }

    bool ParameterSets::Iterator::GetNextParameterSet(std::size_t& out_row)
    {
        while (m_current != m_end)
        {
            // The position is raised before use, which makes the row 1-based: a run with
            // StartOffset 3 yields row 4 first. When the run is used up, the loop goes on to the
            // next.
            const std::size_t old = m_position++;
            if (old < m_current->Count)
            {
                out_row = m_current->StartOffset + m_position;
                return true;
            }
            ++m_current;
            m_position = 0;
        }
        return false;
    }
}
