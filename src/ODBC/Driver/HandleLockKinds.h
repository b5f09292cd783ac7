// The kinds of the handles' own locks and their ranks in the lock order (Support/ProcessLocks.h):
// each lock of a connection, a statement or an explicit descriptor is made with its kind, so that
// debug builds check its takes against the table as they check the process-wide locks'. Fork takes
// none of them: a handle's locks are held only by calls on that handle. Within a rank, a thread
// takes the locks in the order of their places, which is the order they are listed in here (a test
// holds the two together), and takes two locks of one kind only where the kind says so, the lock
// at the lower address first; debug builds abort on any other nesting.
#ifndef DROVO_ODBC_DRIVER_HANDLELOCKKINDS_H
#define DROVO_ODBC_DRIVER_HANDLELOCKKINDS_H

#include "Support/ProcessLocks.h"

namespace Drovo::ODBC::HandleLockKinds
{
    using Support::HandleLockKind;
    using Support::ProcessLockRank;
    using SameKind = HandleLockKind::SameKind;

    // A connection's calls take these before any statement lock.
    inline constexpr HandleLockKind CONNECTION_ENTRY{"a connection's entry points", ProcessLockRank::ConnectionHandle,
                                                     0};
    inline constexpr HandleLockKind CONNECTION_CANCEL{"a connection's cancel", ProcessLockRank::ConnectionHandle, 1};
    inline constexpr HandleLockKind CONNECTION_DESCRIPTORS{"a connection's explicit descriptors",
                                                           ProcessLockRank::ConnectionHandle, 2};

    // Two of a connection's locks are taken around its statements' locks: the statement list
    // (walked to tell every statement of a transaction's end, and held while a freed statement
    // goes) and the attributes (which tell their listeners, the statements' attributes, under
    // their own lock). Then a statement's own locks: two statements' entry locks are taken
    // together in address order (SQLCopyDesc between their descriptors). Last the connection's
    // transaction manager, which a statement's call takes under the statement's lock to begin a
    // transaction; it is let go before the statements are told of a transaction's end.
    inline constexpr HandleLockKind CONNECTION_STATEMENTS{"a connection's statement list",
                                                          ProcessLockRank::StatementHandle, 0};
    inline constexpr HandleLockKind CONNECTION_ATTRIBUTES{"a connection's attributes", ProcessLockRank::StatementHandle,
                                                          1};
    inline constexpr HandleLockKind STATEMENT_ENTRY{"a statement's entry points", ProcessLockRank::StatementHandle, 2,
                                                    SameKind::NestedInAddressOrder};
    inline constexpr HandleLockKind STATEMENT_CANCEL{"a statement's cancel", ProcessLockRank::StatementHandle, 3};
    inline constexpr HandleLockKind STATEMENT_ATTRIBUTES{"a statement's attributes", ProcessLockRank::StatementHandle,
                                                         4};
    inline constexpr HandleLockKind CONNECTION_TRANSACTION{"a connection's transaction manager",
                                                           ProcessLockRank::StatementHandle, 5};

    // Two explicit descriptors are taken together in address order (SQLCopyDesc between them).
    inline constexpr HandleLockKind DESCRIPTOR_OWN{
        "an explicit descriptor's own lock", ProcessLockRank::DescriptorHandle, 0, SameKind::NestedInAddressOrder};

    // Leaves of a connection, taken under its statements' and descriptors' locks: the cursor
    // names (SQLSetCursorName checks the other statements'), the state manager (statements report
    // their cursors), the counts of statements in asynchronous or data-at-execution calls, and the
    // information values.
    inline constexpr HandleLockKind CONNECTION_CURSOR_NAMES{"a connection's cursor names",
                                                            ProcessLockRank::ConnectionLeaves, 0};
    inline constexpr HandleLockKind CONNECTION_STATE{"a connection's state manager", ProcessLockRank::ConnectionLeaves,
                                                     1};
    inline constexpr HandleLockKind CONNECTION_STATEMENT_COUNTS{"a connection's counts of statements",
                                                                ProcessLockRank::ConnectionLeaves, 2};
    inline constexpr HandleLockKind CONNECTION_INFORMATION{"a connection's information values",
                                                           ProcessLockRank::ConnectionLeaves, 3};

    // Every kind, in the order listed above (LockOrderEntryPointsTest checks that the ranks never
    // go back and that within a rank the places rise from 0 one by one).
    inline constexpr const HandleLockKind* ALL_IN_LISTED_ORDER[] = {
        &CONNECTION_ENTRY,
        &CONNECTION_CANCEL,
        &CONNECTION_DESCRIPTORS,
        &CONNECTION_STATEMENTS,
        &CONNECTION_ATTRIBUTES,
        &STATEMENT_ENTRY,
        &STATEMENT_CANCEL,
        &STATEMENT_ATTRIBUTES,
        &CONNECTION_TRANSACTION,
        &DESCRIPTOR_OWN,
        &CONNECTION_CURSOR_NAMES,
        &CONNECTION_STATE,
        &CONNECTION_STATEMENT_COUNTS,
        &CONNECTION_INFORMATION,
    };
}

#endif
