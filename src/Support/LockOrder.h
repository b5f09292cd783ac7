// The driver's lock order: the one rule every lock in the driver follows, written down here once.
//
// A thread that holds a lock takes only locks that come later in this list. Within one rank a
// handle's own locks are taken in the order given; locks of two handles of the same kind are
// never held together. A component that tells listeners or calls back releases its own lock
// first, unless every lock the listener can take comes later in the list than its own.
//
//   1. Setting changes: DrovoSettingReader's change lock. SetSetting and listener registration
//      hold it while the listeners of a setting run, so a setting is never changed while any
//      other driver lock is held.
//   2. Environment: its connection list, then its transaction lock.
//   3. Connection: the connection lock of the entry points, its cancel lock, the statement-list
//      lock, the cursor-name lock; then its attributes, state manager, transaction manager and
//      information values. The connection's attributes tell their listeners (the attributes of
//      its statements) under their own lock, which is allowed because statements come later.
//   4. Statement: the statement lock of the entry points, its cancel lock, then its attributes.
//      Nothing run under a statement's locks takes its connection's locks of rank 3, apart from
//      two leaves of the connection: the cursor-name lock (SQLSetCursorName checks the names of
//      the other statements under it) and the state manager's lock (statements report their
//      cursors to it; it takes no lock under its own, reading the transaction flags first).
//      A new statement reads its connection's attributes before it takes its own attribute lock.
//   5. Descriptor: an explicit descriptor's own lock (a statement's own descriptors share the
//      statement lock of rank 4). SQLCopyDesc holds the locks of its two descriptors together,
//      taken in address order. An explicit descriptor is deleted under its connection's lock of
//      the entry points, but neither under its own lock nor under the connection's list of
//      explicit descriptors: the statements that use it are told then and take their statement
//      lock, then the descriptor's own lock to leave its listeners.
//   6. Data-store objects (DSI driver, environment, connection, statement) and their warning
//      listeners.
//   7. Diagnostics: a handle's DiagManager, which loads message texts under its lock.
//   8. The product's identity (DSProductHelper): its driver-wide settings lock or its driver name
//      cache lock, then its main lock, then its module handle's lock. Under them only the
//      settings table, the library's location, the trace and the locks after those are taken.
//   9. Leaves. Nothing that takes another driver lock runs under them, but for two that take one
//      leaf each and so come first: the platform's lock (the socket layer's start-up lock is
//      taken under it) and the log files' prefix lock (the settings table's is). The others:
//      - the message store (DSIMessageManager, then DSIMessageCache); it reads the message
//        folder setting before it takes its locks;
//      - the settings table (DrovoSettingReader's table lock): listeners are told after it is
//        released;
//      - handle maps and the handle generator, the stream converters, the C data pool;
//      - the data-store memory manager's lock (its waits sleep on it) and the swap files' size
//        lock, under which only the trace writes; the socket layer's start-up lock;
//      - the storage read module loader's lock (dlopen of the module and its gRPC libraries);
//      - the lock on which the free of an explicit descriptor waits for the calls counted in the
//        descriptor's slot (SlotCallers);
//      - then, taken under the settings table's lock, the library's location (found once by the
//        configuration reader and by the driver's support layer), under which only the trace
//        writes.
//  10. Logging, after every lock above since lines are written from under any of them:
//      - the log publisher;
//      - a logger's own lock (DSLogger). A new target is made, and an old one destroyed, outside
//        it, so that under it only the target writes: it never takes the publisher's, the
//        settings', the product's or the event log's locks;
//      - a log file's lock (FileHandler) and the event log's registration;
//      - the SQLWCHAR string converter's lock, under which a failed conversion is traced;
//      - the start of the trace (made by the first line traced, from under any lock above), its
//        tag and its writes, then the registry of secrets that log lines mask;
//      - last, locks under which nothing at all is taken: the pools of ICU converters (one at a
//        time), the set of log files refused to their owner, the default collation and the
//        setup's count of its dialogs' works.
//   A lazy holder's lock (ThreadSafeLazy) is held while its instance is made, which may take any
//   lock: it comes before every lock its instance's creation takes. So do the loaders held across
//   dlopen: the storage read module's, the security library's and the setup view's.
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
// Fork. Every lock that the calls of several handles share (the environment allocation lock, the
// shared singletons' lock, the environments' locks, the data-store driver and environments, the
// message store, the product's identity, the settings, the handle maps, the pools, the library's
// location, the loggers, the log files, the string converters and the trace) is registered with
// Support/ProcessLocks.h, whose fork handler takes them all in this order before the process is
// copied, so that a child finds them free with whole state behind them. The ranks there follow the
// list above. The lazy holders' and the loaders' locks are not taken but made anew in the child:
// they may be held across dlopen, and what they guard is published whole at their end.
//
// scripts/tsan.sh runs the whole suite under ThreadSanitizer, which reports every pair of locks
// taken in both orders; it must report nothing.
#ifndef DROVO_SUPPORT_LOCKORDER_H
#define DROVO_SUPPORT_LOCKORDER_H
#endif
