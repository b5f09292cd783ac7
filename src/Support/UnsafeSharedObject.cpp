/*
 * Counts references down and deletes the object at zero, so instances must come from new and stay
 * untouched after their last Release.
 */
#include "Support/UnsafeSharedObject.h"

#include "Support/DrovoAbort.h"

namespace Drovo
{
    namespace Support
    {
        void UnsafeSharedObject::Release()
        {
            DROVO_ASSERT(m_refCount > 0);
            if (0 == --m_refCount)
            {
                delete this;
            }
        }

        UnsafeSharedObject::~UnsafeSharedObject()
        {
            DROVO_ASSERT(!m_refCount);
        }
    }
}
