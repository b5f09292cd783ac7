#include "Support/TypedDataWrapper/SqlCDataPool.h"

#include "Support/DrovoAbort.h"
#include "Support/ProcessLocks.h"
#include "Support/SingletonWrapperT.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadataFactory.h"

namespace Drovo::Support
{
    namespace
    {
        CriticalSection& PoolsLock()
        {
            static CriticalSection& s_lock = MakeProcessSection("C data pools", ProcessLockRank::Leaf);
            return s_lock;
        }
    }

    SqlCDataPool::SqlCDataPool()
        : m_lock(PoolsLock()), m_factory(SingletonWrapperT<SqlCTypeMetadataFactory>::GetInstance())
    {
    }

    SqlCDataPool::SqlCDataPool(SqlCTypeMetadataFactory* in_factory) : m_lock(PoolsLock()), m_factory(in_factory)
    {
        DROVO_ASSERT(nullptr != in_factory);
    }

    SqlCDataPool::~SqlCDataPool()
    {
        for (SqlCData* data : m_freeList)
        {
            delete data;
        }
    }

    AutoPtr<SqlCData> SqlCDataPool::Acquire(std::int16_t in_cType)
    {
        AutoPtr<SqlCData> data;
        {
            CriticalSectionLock lock(m_lock);
            if (!m_freeList.empty())
            {
                data.Attach(m_freeList.back());
                m_freeList.pop_back();
            }
        }
        // Making and re-typing holders may allocate and call driver hooks: never under the lock.
        if (data.IsNull())
        {
            return AutoPtr<SqlCData>(new SqlCData(m_factory, in_cType));
        }
        // When re-typing throws, the AutoPtr deletes the holder.
        data->SetCType(in_cType);
        return data;
    }

    void SqlCDataPool::Release(AutoPtr<SqlCData>& io_data)
    {
        CriticalSectionLock lock(m_lock);
        DROVO_ASSERT(!io_data.IsNull());
        // Ownership moves only once the list holds the pointer: a failed growth leaves the holder
        // with the caller, and growing keeps every holder already pooled.
        m_freeList.push_back(io_data.Get());
        io_data.Detach();
    }

    std::size_t SqlCDataPool::GetPooledCount()
    {
        CriticalSectionLock lock(m_lock);
        return m_freeList.size();
    }
}
