/*
 * Keeps one collation for the whole process behind a mutex and gives it to metadata that is built
 * with a null reference.
 */
#include "DSI/DSIColumnMetadata.h"

#include "DSI/Client/DSIBinaryCollation.h"

#include <mutex>

namespace Drovo::DSI
{
namespace
{
    struct DefaultCollation
    {
        std::mutex m_lock;
        Support::SharedRef<ICollation> m_collation{new DSIBinaryCollation()};
    };

    DefaultCollation& GetDefault()
    {
        // Built on first use, which C++ makes thread-safe, so static initialisation order in other
        // units does not matter.
        static DefaultCollation s_default;
        return s_default;
    }
}

DSIColumnMetadata::DSIColumnMetadata(Support::SharedRef<ICollation> in_collation) :
    m_collation(in_collation.IsNull() ? GetDefaultCollation() : in_collation)
{
}

DSIColumnMetadata::~DSIColumnMetadata() = default;

Support::SharedRef<ICollation> DSIColumnMetadata::GetDefaultCollation()
{
    DefaultCollation& holder = GetDefault();
    std::lock_guard<std::mutex> lock(holder.m_lock);
    // The returned reference is copied before the lock is released, so a concurrent
    // SetDefaultCollation cannot replace it halfway.
    return holder.m_collation;
}

void DSIColumnMetadata::SetDefaultCollation(Support::SharedRef<ICollation> in_collation)
{
    DefaultCollation& holder = GetDefault();
    std::lock_guard<std::mutex> lock(holder.m_lock);
    holder.m_collation = in_collation;
}
}
