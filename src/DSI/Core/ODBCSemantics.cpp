/*
 * Supplies default behaviour for the points at which a driver can adjust ODBC handling. Most hooks
 * do nothing or return a constant without touching their arguments, so null pointers are harmless
 * to them. The exceptions are GetNullCatalogFilter(), which reads the connection, and
 * OnRowLimitReached(), which ends in an abort. GetRowLimit() and OnRowLimitReached() belong
 * together: a class that overrides the first must override the second.
 */
#include "DSI/Core/ODBCSemantics.h"

#include "DSI/Interfaces/IConnection.h"
#include "DSI/Interfaces/IStatement.h"
#include "DSI/Properties/DSIConnProperties.h"
#include "Support/AttributeData.h"
#include "Support/DrovoAbort.h"

namespace Drovo::DSI
{
    ODBCSemantics::~ODBCSemantics() = default;

    void ODBCSemantics::OnConnect(IConnection*, ConnectKind) {}

    void ODBCSemantics::OnBeforeGetData(IStatement*, std::uint16_t, Support::SqlTypeMetadata*, Support::SqlCData*) {}

    std::uint64_t ODBCSemantics::GetRowLimit(IStatement*)
    {
        // Zero stands for no limit; OnRowLimitReached() takes any other value as proof of an
        // override.
        return 0;
    }

    // The value comes as a mutable reference, so an override can rewrite it in place; here it
    // stays as given.
    void ODBCSemantics::HandleSensitiveSetting(IConnection*, const Support::drovo_wstring&, Support::drovo_wstring&,
                                               const Support::ConnSettingMap&)
    {
    }

    // Both paths abort; GetRowLimit() is asked just to pick the message. An override returning 500
    // gets the first text, and one returning 0 for this statement gets the second.
    void ODBCSemantics::OnRowLimitReached(IStatement* in_statement)
    {
        // Reaching here means a limit nobody handles: continuing would return rows past it.
        if (0 != GetRowLimit(in_statement))
        {
            DROVO_ABORT("OnRowLimitReached must be overriden if GetRowLimit is.");
        }
        DROVO_ABORT("Should never be called, unless GetRowLimit is overriden.");
    }

    bool ODBCSemantics::UseInternalParamStatusArray(IQueryExecutor*, std::uint16_t*, std::uint16_t*, std::uint64_t)
    {
        return false;
    }

    void ODBCSemantics::OnParameterBound(IStatement*, std::uint16_t, std::int16_t, std::int16_t, std::int16_t,
                                         std::uint64_t, std::int16_t, bool, std::int64_t, Support::SqlTypeMetadata*,
                                         Support::SqlCTypeMetadata*)
    {
    }

    std::int32_t ODBCSemantics::GetSettingsCompareMode(IConnection*)
    {
        return 0;
    }

    // Arguments come by pointer so that an override can replace them; the default leaves them all
    // as bound.
    void ODBCSemantics::AdjustBindParameterArguments(IStatement*, std::uint16_t*, std::int16_t*, std::int16_t*,
                                                     std::int16_t*, std::uint64_t*, std::int16_t*, void**,
                                                     std::int64_t*, std::int64_t**)
    {
    }

    void ODBCSemantics::OnZeroParameterSize(IStatement*) {}

    bool ODBCSemantics::ShouldIgnoreTransactions(IConnection*)
    {
        return false;
    }

    Support::drovo_wstring ODBCSemantics::GetNullCatalogFilter(std::uint16_t, IStatement* in_statement)
    {
        DROVO_ASSERT(nullptr != in_statement);
        IConnection* connection = in_statement->GetParentConnection();
        DROVO_ASSERT(nullptr != connection);
        // Read from the connection at each call, so the filter follows a change of the current
        // catalog. The property must be present, as the result is used without a test.
        return connection->GetProperty(DSI_CONN_CURRENT_CATALOG)->ToString();
    }

    bool ODBCSemantics::IsAutoIPDSupported(IConnection*)
    {
        return true;
    }

    void ODBCSemantics::AdjustColumnAttribute(IStatement*, IColumn*, std::uint16_t, std::int64_t*) {}

    void ODBCSemantics::AdjustDescribedParameter(IStatement*, std::uint16_t, std::int16_t*, std::uint64_t*,
                                                 std::int16_t*, std::int16_t*, Support::SqlTypeMetadata*)
    {
    }

    bool ODBCSemantics::IsForwardOnlyScrollRestricted(IConnection*)
    {
        return true;
    }

    bool ODBCSemantics::IsLengthAvailable(Support::SqlTypeMetadata*)
    {
        return true;
    }

    bool ODBCSemantics::ShouldComputeTotalLength(std::int32_t in_kind, Support::SqlTypeMetadata*)
    {
        // Other kinds answer false, and the type metadata is ignored, so the answer is the same
        // for every SQL type.
        return (TOTAL_LENGTH_RESULT_COLUMN == in_kind) || (TOTAL_LENGTH_OUTPUT_PARAMETER == in_kind);
    }

    void ODBCSemantics::IgnoreEmptyUidPwd(bool& out_ignoreEmptyUid, bool& out_ignoreEmptyPwd)
    {
        // Both outputs are written, so the caller need not initialise them.
        out_ignoreEmptyUid = false;
        out_ignoreEmptyPwd = false;
    }
}
