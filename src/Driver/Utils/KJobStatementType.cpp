/*
 * Translates statement type names to numbers and back from one table, s_names, from which two maps
 * are built on first use, one for each direction. The constructor and the assignment from text go
 * through FromName, which raises an error for a name without a row, while FromServiceText searches
 * the same map and falls back to UNKNOWN. ToString uses the other map and fails for a number
 * without a row.
 */
#include "Driver/Utils/KJobStatementType.h"

#include "Driver/Utils/KMapLookup.h"

#include <map>
#include <string_view>
#include <utility>

namespace Drovo::Kevra
{
    namespace
    {
        // The single source of both maps, so a new statement type needs an enumerator, a row here
        // and a higher count in the assertion below. Row order does not matter, but numbers and
        // names must each be unique: emplace keeps the first entry and silently drops a later one
        // with the same key.
        constexpr std::pair<JobStatementTypeEnum, std::string_view> s_names[] = {
            {UNKNOWN, "UNKNOWN"},
            {SELECT, "SELECT"},
            {INSERT, "INSERT"},
            {UPDATE, "UPDATE"},
            {DELETE, "DELETE"},
            {CREATE_TABLE, "CREATE_TABLE"},
            {CREATE_TABLE_AS_SELECT, "CREATE_TABLE_AS_SELECT"},
            {CREATE_VIEW, "CREATE_VIEW"},
            {DROP_TABLE, "DROP_TABLE"},
            {DROP_VIEW, "DROP_VIEW"},
            {MERGE, "MERGE"},
            {CREATE_MODEL, "CREATE_MODEL"},
            {DROP_MODEL, "DROP_MODEL"},
            {CREATE_FUNCTION, "CREATE_FUNCTION"},
            {DROP_FUNCTION, "DROP_FUNCTION"},
            {ALTER_TABLE, "ALTER_TABLE"},
            {SCRIPT, "SCRIPT"},
            {CREATE_MATERIALIZED_VIEW, "CREATE_MATERIALIZED_VIEW"},
            {DROP_MATERIALIZED_VIEW, "DROP_MATERIALIZED_VIEW"},
            {ALTER_VIEW, "ALTER_VIEW"},
            {CREATE_PROCEDURE, "CREATE_PROCEDURE"},
            {DROP_PROCEDURE, "DROP_PROCEDURE"},
            {ALTER_MATERIALIZED_VIEW, "ALTER_MATERIALIZED_VIEW"},
            {ASSERT, "ASSERT"},
            {CREATE_ROW_ACCESS_POLICY, "CREATE_ROW_ACCESS_POLICY"},
            {DROP_ROW_ACCESS_POLICY, "DROP_ROW_ACCESS_POLICY"},
            {TRUNCATE_TABLE, "TRUNCATE_TABLE"},
            {CREATE_EXTERNAL_TABLE, "CREATE_EXTERNAL_TABLE"},
            {EXPORT_DATA, "EXPORT_DATA"},
            {CALL, "CALL"},
            {BEGIN_TRANSACTION, "BEGIN_TRANSACTION"},
            {COMMIT_TRANSACTION, "COMMIT_TRANSACTION"},
            {ROLLBACK_TRANSACTION, "ROLLBACK_TRANSACTION"},
            {DROP_EXTERNAL_TABLE, "DROP_EXTERNAL_TABLE"},
            {EXPORT_MODEL, "EXPORT_MODEL"},
            {GRANT, "GRANT"},
            {REVOKE, "REVOKE"},
            {GRANT_ON_SCHEMA, "GRANT_ON_SCHEMA"},
            {REVOKE_ON_SCHEMA, "REVOKE_ON_SCHEMA"},
            {ALTER_BI_CAPACITY, "ALTER_BI_CAPACITY"},
            {CREATE_RESERVATION, "CREATE_RESERVATION"},
            {ALTER_RESERVATION, "ALTER_RESERVATION"},
            {DROP_RESERVATION, "DROP_RESERVATION"},
            {CREATE_ASSIGNMENT, "CREATE_ASSIGNMENT"},
            {DROP_ASSIGNMENT, "DROP_ASSIGNMENT"},
            {CREATE_CAPACITY, "CREATE_CAPACITY"},
            {ALTER_CAPACITY, "ALTER_CAPACITY"},
            {DROP_CAPACITY, "DROP_CAPACITY"},
            {GRANT_ON_TABLE, "GRANT_ON_TABLE"},
            {REVOKE_ON_TABLE, "REVOKE_ON_TABLE"},
            {GRANT_ON_VIEW, "GRANT_ON_VIEW"},
            {REVOKE_ON_VIEW, "REVOKE_ON_VIEW"},
            {CREATE_SCHEMA, "CREATE_SCHEMA"},
            {ALTER_SCHEMA, "ALTER_SCHEMA"},
            {DROP_SCHEMA, "DROP_SCHEMA"},
            {CREATE_TABLE_FUNCTION, "CREATE_TABLE_FUNCTION"},
            {DROP_TABLE_FUNCTION, "DROP_TABLE_FUNCTION"},
            {CLONE_DATA, "CLONE_DATA"},
            {CREATE_SNAPSHOT_TABLE, "CREATE_SNAPSHOT_TABLE"},
            {DROP_SEARCH_INDEX, "DROP_SEARCH_INDEX"},
            {CREATE_SEARCH_INDEX, "CREATE_SEARCH_INDEX"},
            {DROP_SNAPSHOT_TABLE, "DROP_SNAPSHOT_TABLE"},
            {CREATE_EXPLORE, "CREATE_EXPLORE"},
            {DROP_EXPLORE, "DROP_EXPLORE"},
            {LOAD_DATA, "LOAD_DATA"}};
        // The enumerators run from 0 to 65 without 12, which makes 65. The check catches a row
        // added or lost, but not a wrong pairing or a duplicate.
        static_assert(std::size(s_names) == 65);

        // ToString hands out references, so the names live as strings for the process's life.
        const std::map<JobStatementTypeEnum, std::string>& NamesByNumber()
        {
            // The lambda runs once, even when several threads make the first call together,
            // because initialising a local static is synchronised. The map is never deleted, so a
            // reference from ToString stays valid during shutdown too.
            static const auto* s_map = []
            {
                auto* map = new std::map<JobStatementTypeEnum, std::string>();
                for (const auto& [number, name] : s_names)
                {
                    map->emplace(number, std::string(name));
                }
                return map;
            }();
            return *s_map;
        }

        // The transparent std::less<> lets find accept a std::string_view or a literal without
        // building a std::string first.
        const std::map<std::string, JobStatementTypeEnum, std::less<>>& NumbersByName()
        {
            static const auto* s_map = []
            {
                auto* map = new std::map<std::string, JobStatementTypeEnum, std::less<>>();
                for (const auto& [number, name] : s_names)
                {
                    map->emplace(std::string(name), number);
                }
                return map;
            }();
            return *s_map;
        }
    }

    // FromName is static, so it can run before the base class is constructed; if it throws, no
    // object comes into being.
    KJobStatementType::KJobStatementType(const std::string& in_name) : KAbstractEnumType(FromName(in_name)) {}

    KJobStatementType& KJobStatementType::operator=(const std::string& in_name)
    {
        // The lookup finishes before the value is stored, so an unknown name throws and leaves the
        // old value in place.
        m_value = FromName(in_name);
        return *this;
    }

    KJobStatementType KJobStatementType::FromServiceText(const std::string& in_name)
    {
        const auto& numbers = NumbersByName();
        const auto found = numbers.find(in_name);
        // Uses find instead of AtKey so that a missing name is no error. An empty text or "select"
        // in lower case also becomes UNKNOWN, and the text received is not kept: ToString then
        // answers "UNKNOWN".
        return KJobStatementType((numbers.end() == found) ? UNKNOWN : found->second);
    }

    const std::string& KJobStatementType::ToString() const
    {
        // The enum constructor does not check its value, so an object holding 12 throws here and
        // not where it was made.
        return AtKey(NamesByNumber(), m_value);
    }

    JobStatementTypeEnum KJobStatementType::FromName(const std::string& in_name)
    {
        return AtKey(NumbersByName(), in_name);
    }
}
