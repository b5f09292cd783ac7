// KJobStatementType: the kind of statement a finished query job ran, as the service names it in
// "statistics"."query"."statementType". Names match exactly and case-sensitively; a name or a
// number without a row raises std::out_of_range("invalid map<K, T> key"). The tables are
// constant and may be read from any thread.
#ifndef DROVO_DRIVER_UTILS_KJOBSTATEMENTTYPE_H
#define DROVO_DRIVER_UTILS_KJOBSTATEMENTTYPE_H

#include "Driver/Utils/KAbstractEnumType.h"

#include <cstdint>
#include <string>

namespace Drovo::Kevra
{
    // 12 has no name: the service retired that kind.
    enum JobStatementTypeEnum : std::int32_t
    {
        UNKNOWN = 0,
        SELECT,
        INSERT,
        UPDATE,
        DELETE,
        CREATE_TABLE,
        CREATE_TABLE_AS_SELECT,
        CREATE_VIEW,
        DROP_TABLE,
        DROP_VIEW,
        MERGE,
        CREATE_MODEL,
        DROP_MODEL = 13,
        CREATE_FUNCTION,
        DROP_FUNCTION,
        ALTER_TABLE,
        SCRIPT,
        CREATE_MATERIALIZED_VIEW,
        DROP_MATERIALIZED_VIEW,
        ALTER_VIEW,
        CREATE_PROCEDURE,
        DROP_PROCEDURE,
        ALTER_MATERIALIZED_VIEW,
        ASSERT,
        CREATE_ROW_ACCESS_POLICY,
        DROP_ROW_ACCESS_POLICY,
        TRUNCATE_TABLE,
        CREATE_EXTERNAL_TABLE,
        EXPORT_DATA,
        CALL,
        BEGIN_TRANSACTION,
        COMMIT_TRANSACTION,
        ROLLBACK_TRANSACTION,
        DROP_EXTERNAL_TABLE,
        EXPORT_MODEL,
        GRANT,
        REVOKE,
        GRANT_ON_SCHEMA,
        REVOKE_ON_SCHEMA,
        ALTER_BI_CAPACITY,
        CREATE_RESERVATION,
        ALTER_RESERVATION,
        DROP_RESERVATION,
        CREATE_ASSIGNMENT,
        DROP_ASSIGNMENT,
        CREATE_CAPACITY,
        ALTER_CAPACITY,
        DROP_CAPACITY,
        GRANT_ON_TABLE,
        REVOKE_ON_TABLE,
        GRANT_ON_VIEW,
        REVOKE_ON_VIEW,
        CREATE_SCHEMA,
        ALTER_SCHEMA,
        DROP_SCHEMA,
        CREATE_TABLE_FUNCTION,
        DROP_TABLE_FUNCTION,
        CLONE_DATA,
        CREATE_SNAPSHOT_TABLE,
        DROP_SEARCH_INDEX,
        CREATE_SEARCH_INDEX,
        DROP_SNAPSHOT_TABLE,
        CREATE_EXPLORE,
        DROP_EXPLORE,
        LOAD_DATA
    };

    class KJobStatementType : public KAbstractEnumType<JobStatementTypeEnum>
    {
    public:
        // Stored unchecked: a value without a name fails only when it is named.
        explicit KJobStatementType(JobStatementTypeEnum in_value = UNKNOWN) : KAbstractEnumType(in_value) {}
        explicit KJobStatementType(const std::string& in_name);

        KJobStatementType& operator=(const std::string& in_name);

        const std::string& ToString() const override;

        // The number of a name; the lookup the constructor and the assignment use.
        static JobStatementTypeEnum FromName(const std::string& in_name);
        // The type of a job as the service reports it. A name this driver does not know reads as
        // UNKNOWN: the service adds statement types over time, and the job itself ran.
        static KJobStatementType FromServiceText(const std::string& in_name);
    };
}

#endif
