/*
 * Copies the row counts of a DML statement out of a job response's JSON and logs them, showing a
 * placeholder for an empty count.
 */
#include "Driver/KevraAPI/CorvalynApi/V3/IHasJobState.h"

namespace Drovo::Kevra::CorvalynApi::V3
{
    namespace
    {
        // The result points into in_count, so it is valid only as long as that string is.
        const char* OrNotPresent(const std::string& in_count)
        {
            return in_count.empty() ? "<not present>" : in_count.c_str();
        }
    }

    bool ReadDmlStatistics(const KJsonValue& in_parent, KDmlStatistics& io_stats, Support::ILogger* in_log,
                           const char* in_class)
    {
        // FindMember may only be called on an object, so this check comes first.
        if (!in_parent.IsObject())
        {
            return false;
        }
        const auto stats = in_parent.FindMember("dmlStats");
        if ((in_parent.MemberEnd() == stats) || !stats->value.IsObject())
        {
            return false;
        }
        // Filled apart from io_stats, which is replaced in one step at the end.
        KDmlStatistics counts;
        KJson::ExtractString(stats->value, "deletedRowCount", counts.m_deletedRowCount);
        KJson::ExtractString(stats->value, "insertedRowCount", counts.m_insertedRowCount);
        KJson::ExtractString(stats->value, "updatedRowCount", counts.m_updatedRowCount);
        INFO_LOG(in_log, "Drovo::Corvalyn", in_class, "PostProcess",
                 "Operation-specific DML statistics: { Deleted: %s, Inserted: %s, Updated: %s}",
                 OrNotPresent(counts.m_deletedRowCount), OrNotPresent(counts.m_insertedRowCount),
                 OrNotPresent(counts.m_updatedRowCount));
        // Comes after the logging, which still needs the texts.
        io_stats = std::move(counts);
        return true;
    }
}
