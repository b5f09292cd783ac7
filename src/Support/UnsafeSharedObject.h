#ifndef DROVO_SUPPORT_UNSAFESHAREDOBJECT_H
#define DROVO_SUPPORT_UNSAFESHAREDOBJECT_H

#include <cstdint>

namespace Drovo
{
    namespace Support
    {
        /// Base of reference-counted objects that are used by one thread at a time.
        /// The count is not atomic. It starts at 0; destroying an object whose count is not 0
        /// is a broken invariant and ends the process.
        class UnsafeSharedObject
        {
        public:
            /// Adds one reference.
            void Retain() { ++m_refCount; }

            /// Drops one reference; the object deletes itself when the last one goes.
            void Release();

            std::int32_t GetRefCount() const { return m_refCount; }

            UnsafeSharedObject(const UnsafeSharedObject&) = delete;
            UnsafeSharedObject& operator=(const UnsafeSharedObject&) = delete;

        protected:
            UnsafeSharedObject() : m_refCount(0) {}
            virtual ~UnsafeSharedObject();

            std::int32_t m_refCount;
        };
    }
}

#endif
