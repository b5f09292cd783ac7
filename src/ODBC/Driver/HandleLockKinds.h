// The kinds of the handles' own locks and their ranks in the lock order (Support/ProcessLocks.h):
// each lock of a connection, a statement or an explicit descriptor is made with its kind, so that
// debug builds check its takes against the table as they check the process-wide locks'. Fork takes
// none of them: a handle's locks are held only by calls on that handle. Within a rank, the locks
// are taken in the order listed here.
#ifndef DROVO_ODBC_DRIVER_HANDLELOCKKINDS_H
#define DROVO_ODBC_DRIVER_HANDLELOCKKINDS_H

#include "Support/ProcessLocks.h"

namespace Drovo::ODBC::HandleLockKinds
{
    using Support::HandleLockKind;
    using Support::ProcessLockRank;

    // A connection's calls take these before any statement lock.
    inline constexpr HandleLockKind CONNECTION_ENTRY{"a connection's entry points", ProcessLockRank::ConnectionHandle};
    inline constexpr HandleLockKind CONNECTION_CANCEL{"a connection's cancel", ProcessLockRank::ConnectionHandle};
    inline constexpr HandleLockKind CONNECTION_DESCRIPTORS{"a connection's explicit descriptors",
                                                           ProcessLockRank::ConnectionHandle};

    // A statement's own locks, and three of its connection's that are taken both around statements'
    // locks and under them: the statement list (walked to tell every statement, and held while a
    // freed statement goes), the attributes (which tell their listeners, the statements'
    // attributes, under their own lock, and which a statement leaves as it goes) and the
    // transaction manager (which ends its statements' cursors under its lock, and which a
    // statement's execution takes under the statement lock to begin a transaction).
    inline constexpr HandleLockKind CONNECTION_STATEMENTS{"a connection's statement list",
                                                          ProcessLockRank::StatementHandle};
    inline constexpr HandleLockKind CONNECTION_ATTRIBUTES{"a connection's attributes",
                                                          ProcessLockRank::StatementHandle};
    inline constexpr HandleLockKind CONNECTION_TRANSACTION{"a connection's transaction manager",
                                                           ProcessLockRank::StatementHandle};
    inline constexpr HandleLockKind STATEMENT_ENTRY{"a statement's entry points", ProcessLockRank::StatementHandle};
    inline constexpr HandleLockKind STATEMENT_CANCEL{"a statement's cancel", ProcessLockRank::StatementHandle};
    inline constexpr HandleLockKind STATEMENT_ATTRIBUTES{"a statement's attributes", ProcessLockRank::StatementHandle};

    inline constexpr HandleLockKind DESCRIPTOR_OWN{"an explicit descriptor's own lock",
                                                   ProcessLockRank::DescriptorHandle};

    // Leaves of a connection, taken under its statements' and descriptors' locks: the cursor
    // names (SQLSetCursorName checks the other statements'), the state manager (statements report
    // their cursors), the counts of statements in asynchronous or data-at-execution calls, and the
    // information values.
    inline constexpr HandleLockKind CONNECTION_CURSOR_NAMES{"a connection's cursor names",
                                                            ProcessLockRank::ConnectionLeaves};
    inline constexpr HandleLockKind CONNECTION_STATE{"a connection's state manager", ProcessLockRank::ConnectionLeaves};
    inline constexpr HandleLockKind CONNECTION_STATEMENT_COUNTS{"a connection's counts of statements",
                                                                ProcessLockRank::ConnectionLeaves};
    inline constexpr HandleLockKind CONNECTION_INFORMATION{"a connection's information values",
                                                           ProcessLockRank::ConnectionLeaves};
}

#endif
