// The driver's lock order. The order itself is one table, DROVO_PROCESS_LOCK_RANKS in
// Support/ProcessLocks.h: each rank in turn, with why it sits there, the ranks of the handles' own
// locks among them (the kinds of those locks, with their ranks, are in
// ODBC/Driver/HandleLockKinds.h). Fork takes the registered locks by it, and debug builds check
// every take of a registered lock or a handle's lock against it. What follows are the rules that
// are not ranks.
//
// A thread that holds a lock takes only locks of later ranks. Within one rank a handle's own locks
// are taken in the order of their kinds' places; locks of two handles of the same kind are never
// held together, but for SQLCopyDesc's two descriptors (a statement's lock before an explicit
// descriptor's, two of one kind in address order). A connection's transaction manager is taken
// under a statement's lock (a statement's call begins a transaction) and never held while a
// statement's lock is taken: the end of a transaction tells the statements after it lets the
// manager go, and a statement's call that may begin a transaction is told first of an end still
// being told. A component that tells
// listeners or calls back releases its own lock first, unless every lock the listener can take
// comes later than its own. A new statement reads its connection's attributes before it takes its
// own attribute lock. An explicit descriptor is deleted under its connection's lock of the entry
// points, but neither under its own lock nor under the connection's list of explicit descriptors:
// the statements that use it are told then and take their statement lock, then the descriptor's
// own lock to leave its listeners. The message store reads the message folder setting before it
// takes its locks, and the settings tell their listeners after the table's lock is let go.
//
// Waits for calls. A call is counted on the handle it found (a statement's, a connection's, or a
// descriptor's: on its statement for a statement's own descriptor, on its connection and in its
// own slot for an explicit one) before it reads the object, and counting never waits. A deletion
// waits for the counted calls, or turns them away, holding no lock that a counted call takes:
// the free of a statement and of a connection wait before they take the connection's or the
// statement's locks, the free of an explicit descriptor waits before it takes its connection's
// lock, and a disconnect, which holds the connection's lock, waits only for statements in which
// no call was counted when it withdrew their handles (else it answers HY010), so that a call
// counted later finds its handle withdrawn and leaves. A count therefore never closes a cycle
// with a lock. A call on a descriptor takes only the descriptor's lock (its statement's lock, for
// a statement's own descriptor) and the locks that come later.
//
// Every call but the allocation and the release of an environment is also counted on the running
// driver (ODBC/Driver/DriverCall.h) from its driver state check to its return. The release of the
// last environment waits for those calls holding the environment allocation lock and the driver
// lock, which are taken only by the allocation and release of environments, never by a counted
// call; a call counted after the wait began is turned away.
//
// Fork. Every lock that the calls of several handles share is registered with
// Support/ProcessLocks.h, whose fork handler takes them all, rank by rank, before the process is
// copied, so that a child finds them free with whole state behind them. The lazy holders' and the
// loaders' locks are not taken but made anew in the child: they may be held across dlopen, and
// what they guard is published whole at their end.
//
// Environments. Their locks are one of each kind for all environments, so nothing that waits on
// the service runs under them: an environment's SQLEndTran takes its connection list under the
// lock, marks each connection as one it has to visit, and ends them outside it; a free of such a
// connection waits, holding no lock, until the ends are done with it.
//
// In debug builds every take of a registered lock or a handle's lock is checked against the table
// (a lock of an earlier rank than one the thread holds aborts, naming both, and so does one of the
// same rank unless both are handle locks in the order of their kinds' places, or two of a kind that
// nests in address order), and so is every unregistration; scripts/tsan.sh runs
// the whole suite under ThreadSanitizer, which reports every pair of locks taken in both orders,
// registered or not: it must report nothing.
#ifndef DROVO_SUPPORT_LOCKORDER_H
#define DROVO_SUPPORT_LOCKORDER_H
#endif
