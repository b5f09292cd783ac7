// SqlCDataPool: recycles SqlCData holders so that converting a value does not allocate a holder
// and its metadata each time. Acquire hands out the last released holder re-typed to the asked
// C type (a new one when the pool is empty); Release takes a holder back. The pool has no upper
// bound, never shrinks and deletes the holders it keeps when destroyed. The free list is guarded
// by the pool's lock, held only while the list is touched; holders are made and re-typed outside
// it. Releasing an empty pointer is a broken invariant (the process ends).
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLCDATAPOOL_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLCDATAPOOL_H

#include "Support/AutoPtr.h"
#include "Support/CriticalSection.h"
#include "Support/TypedDataWrapper/SqlCData.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Drovo::Support
{
    class SqlCTypeMetadataFactory;

    class SqlCDataPool
    {
    public:
        // Uses the process-wide SqlCTypeMetadataFactory, which must be installed.
        SqlCDataPool();
        // in_factory (not owned) must outlive the pool and its holders.
        explicit SqlCDataPool(SqlCTypeMetadataFactory* in_factory);
        SqlCDataPool(const SqlCDataPool&) = delete;
        SqlCDataPool& operator=(const SqlCDataPool&) = delete;
        ~SqlCDataPool();

        // A holder of in_cType owned by the caller; the factory's exceptions propagate (a reused
        // holder whose re-typing throws is deleted).
        AutoPtr<SqlCData> Acquire(std::int16_t in_cType);
        // Takes io_data into the pool; io_data is empty afterwards.
        void Release(AutoPtr<SqlCData>& io_data);

        // Holders waiting on the free list.
        std::size_t GetPooledCount();
        SqlCTypeMetadataFactory* GetFactory() const { return m_factory; }

    private:
        std::vector<SqlCData*> m_freeList;
        // Every pool's: a pool is shared by the calls of a connection (or of the process), so fork
        // takes the lock, and a process has one pool per connection (Support/ProcessLocks.h). It
        // is held only while the free list is touched, once per column of a cursor.
        CriticalSection& m_lock;
        SqlCTypeMetadataFactory* m_factory;
    };
}

#endif
