// HandleMap: translates a generated handle value into the object it stands for, without ever
// dereferencing the value. Handle n lives in slot n-1; an empty slot, a value past every slot made
// so far or the null handle all give null, so stale, foreign and forged handles are simply not
// found. The map does not own its objects. Every ODBC call looks its handle up, so a lookup takes
// no lock: the slots are atomic pointers in segments that never move once made; changes are
// exclusive among themselves. Each slot also holds the activity word of the object it stands for
// (ActivityWord.h), renewed to a new generation whenever the slot is given to an object: the
// slots live as long as the map, so a call that found an object can still mark itself there
// after the object is gone, and fail. The five wrappers below are the maps the driver holds; all
// share the driver's one generator, so a value denotes at most one live object of any kind.
#ifndef DROVO_ODBC_DRIVER_HANDLEMAP_H
#define DROVO_ODBC_DRIVER_HANDLEMAP_H

#include "ODBC/Driver/HandleGenerator.h"
#include "ODBC/Task/ActivityWord.h"
#include "Support/DrovoAbort.h"
#include "Support/ProcessLocks.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>

namespace Drovo::ODBC
{
    class Environment;
    class Connection;
    class Statement;
    class Descriptor;
    class AppDescriptor;

    // The writes of every handle map: every call looks its handle up in one, so a child of fork must
    // find the maps whole, and one lock for all of them keeps what fork holds small
    // (Support/ProcessLocks.h). Writes are the allocations and frees of handles, which are rare.
    inline Support::OrderedMutex& HandleMapsWriteLock()
    {
        static Support::OrderedMutex& s_lock = Support::MakeProcessMutex("handle maps", Support::ProcessLockRank::Leaf);
        return s_lock;
    }

    template <typename T>
    class HandleMap
    {
    public:
        explicit HandleMap(HandleGenerator<void*>& in_generator)
            : m_writeLock(HandleMapsWriteLock()), m_generator(in_generator)
        {
        }

        HandleMap(const HandleMap&) = delete;
        HandleMap& operator=(const HandleMap&) = delete;

        static std::size_t HandleToIndex(void* in_handle)
        {
            const std::uintptr_t handleAsIndex = reinterpret_cast<std::uintptr_t>(in_handle);
            DROVO_ASSERT(handleAsIndex);
            return static_cast<std::size_t>(handleAsIndex - 1);
        }

        // The slot must be empty. Its activity word gets a new generation; in_bind(word,
        // generation) runs before the object is published, for an object that keeps its activity
        // word there (ODBCTaskContainer::BindActivityWord).
        template <typename TBind>
        void AssociateHandle(void* in_handle, T* in_object, TBind&& in_bind)
        {
            const std::size_t handleAsIndex = HandleToIndex(in_handle);
            std::lock_guard lock(m_writeLock);
            DROVO_ASSERT(!m_handleMap[handleAsIndex].m_object.load(std::memory_order_relaxed));
            Slot& slot = m_handleMap[handleAsIndex];
            // Nobody is marked in the word: the object that had the slot before was released.
            const std::uint64_t generation =
                (slot.m_activity.load(std::memory_order_relaxed) & ACTIVITY_GENERATION_MASK) + ACTIVITY_GENERATION_ONE;
            slot.m_activity.store(generation, std::memory_order_release);
            in_bind(slot.m_activity, generation);
            slot.m_object.store(in_object, std::memory_order_release);
            m_slotCount = std::max(m_slotCount, handleAsIndex + 1);
        }

        void AssociateHandle(void* in_handle, T* in_object)
        {
            AssociateHandle(in_handle, in_object, [](ActivityWord&, std::uint64_t) {});
        }

        T* GetObject(void* in_handle) const
        {
            const Slot* slot = (nullptr == in_handle) ? nullptr : m_handleMap.Find(HandleToIndex(in_handle));
            return (nullptr == slot) ? nullptr : slot->m_object.load(std::memory_order_acquire);
        }

        // What a call needs to mark itself on the object of a handle: the object (null: none),
        // its slot's activity word with the generation read before the object, and the slot
        // itself, to look again whether the handle still stands for the object.
        struct Entry
        {
            T* m_object = nullptr;
            ActivityRef m_activity;
            const std::atomic<T*>* m_slot = nullptr;

            bool IsStillMapped() const { return m_slot->load(std::memory_order_acquire) == m_object; }
        };

        Entry Lookup(void* in_handle) const
        {
            const Slot* slot = (nullptr == in_handle) ? nullptr : m_handleMap.Find(HandleToIndex(in_handle));
            if (nullptr == slot)
            {
                return Entry{};
            }
            // The generation first: a mark made with it finds the slot still given to the object
            // read after it (or to none), since a new object comes with a new generation.
            const std::uint64_t generation =
                slot->m_activity.load(std::memory_order_acquire) & ACTIVITY_GENERATION_MASK;
            T* const object = slot->m_object.load(std::memory_order_acquire);
            return Entry{object, ActivityRef{&slot->m_activity, generation},
                         &slot->m_object};
        }

        // Runs in_visit(object) under the change lock while the handle stands for an object, and
        // says whether it did: an object whose owner takes its handle out of the map before it
        // deletes it lives throughout. in_visit takes no lock (the map's lock is a leaf).
        template <typename TVisit>
        bool VisitObject(void* in_handle, TVisit&& in_visit) const
        {
            if (nullptr == in_handle)
            {
                return false;
            }
            const std::size_t index = HandleToIndex(in_handle);
            std::lock_guard lock(m_writeLock);
            const Slot* slot = m_handleMap.Find(index);
            T* const object = (nullptr == slot) ? nullptr : slot->m_object.load(std::memory_order_relaxed);
            if (nullptr == object)
            {
                return false;
            }
            in_visit(object);
            return true;
        }

        // Empties the slot but keeps the value from the generator: lookups find nothing from now
        // on, and the value cannot stand for another object while the one withdrawn still lives.
        // RestoreHandle puts the object back, DisassociateHandle gives the value back.
        void WithdrawHandle(void* in_handle)
        {
            const std::size_t index = HandleToIndex(in_handle);
            std::lock_guard lock(m_writeLock);
            if (index < m_slotCount)
            {
                m_handleMap[index].m_object.store(nullptr, std::memory_order_release);
            }
        }

        // Withdraws the handle only while it stands for in_object; false when it was withdrawn
        // already (by somebody else, who puts it back).
        bool WithdrawHandleOf(void* in_handle, T* in_object)
        {
            const std::size_t index = HandleToIndex(in_handle);
            std::lock_guard lock(m_writeLock);
            if ((index >= m_slotCount) || (m_handleMap[index].m_object.load(std::memory_order_relaxed) != in_object))
            {
                return false;
            }
            m_handleMap[index].m_object.store(nullptr, std::memory_order_release);
            return true;
        }

        void RestoreHandle(void* in_handle, T* in_object)
        {
            const std::size_t index = HandleToIndex(in_handle);
            std::lock_guard lock(m_writeLock);
            DROVO_ASSERT(index < m_slotCount);
            m_handleMap[index].m_object.store(in_object, std::memory_order_release);
        }

        // Empties the slot and gives the value back to the generator.
        void DisassociateHandle(void* in_handle)
        {
            const std::size_t index = HandleToIndex(in_handle);
            {
                std::lock_guard lock(m_writeLock);
                if (index < m_slotCount)
                {
                    m_handleMap[index].m_object.store(nullptr, std::memory_order_release);
                }
            }
            m_generator.RemoveHandle(in_handle);
        }

        void* GenerateHandle() { return m_generator.GenerateHandle(); }

        // The slots up to the highest handle ever associated (for tests of its growth).
        std::size_t GetSlotCount() const
        {
            std::lock_guard lock(m_writeLock);
            return m_slotCount;
        }

    protected:
        // Generates a value and associates it; the value goes back when the association fails.
        template <typename TBind>
        void* AddGenerated(T* in_object, TBind&& in_bind)
        {
            void* handle = GenerateHandle();
            try
            {
                AssociateHandle(handle, in_object, in_bind);
            }
            catch (...)
            {
                DisassociateHandle(handle);
                throw;
            }
            return handle;
        }

        void* AddGenerated(T* in_object)
        {
            return AddGenerated(in_object, [](ActivityWord&, std::uint64_t) {});
        }

    private:
        struct Slot
        {
            std::atomic<T*> m_object{nullptr};
            // Mutable for the marks of calls, which find the slot through a const map.
            mutable ActivityWord m_activity{0};
        };

        // Slot i in segment s = bit_width(i / 64 + 1) - 1, which holds 64 * 2^s slots: a few small
        // segments for the handles of an ordinary application, and room for any count.
        class Slots
        {
        public:
            Slots() = default;
            Slots(const Slots&) = delete;
            Slots& operator=(const Slots&) = delete;

            ~Slots()
            {
                for (std::atomic<Slot*>& segment : m_segments)
                {
                    delete[] segment.load(std::memory_order_relaxed);
                }
            }

            // Any thread; null for a slot never made.
            const Slot* Find(std::size_t in_index) const
            {
                const std::size_t segment = SegmentOf(in_index);
                const Slot* slots = m_segments[segment].load(std::memory_order_acquire);
                return (nullptr == slots) ? nullptr : &slots[in_index - FirstIndexOf(segment)];
            }

            // Under the map's change lock; makes the slot's segment when it is missing.
            Slot& operator[](std::size_t in_index)
            {
                const std::size_t segment = SegmentOf(in_index);
                Slot* slots = m_segments[segment].load(std::memory_order_relaxed);
                if (nullptr == slots)
                {
                    if (segment >= MAX_SEGMENT)
                    {
                        throw std::bad_alloc();
                    }
                    slots = new Slot[FIRST_SEGMENT_SIZE << segment]();
                    m_segments[segment].store(slots, std::memory_order_release);
                }
                return slots[in_index - FirstIndexOf(segment)];
            }

        private:
            static constexpr std::size_t FIRST_SEGMENT_SIZE = 64;
            // Far beyond any memory; keeps the segment sizes within std::size_t.
            static constexpr std::size_t MAX_SEGMENT = 40;

            static std::size_t SegmentOf(std::size_t in_index)
            {
                return static_cast<std::size_t>(std::bit_width(in_index / FIRST_SEGMENT_SIZE + 1)) - 1;
            }

            static std::size_t FirstIndexOf(std::size_t in_segment)
            {
                return FIRST_SEGMENT_SIZE * ((std::size_t{1} << in_segment) - 1);
            }

            std::array<std::atomic<Slot*>, 64> m_segments{};
        };

        Slots m_handleMap;
        std::size_t m_slotCount = 0;
        Support::OrderedMutex& m_writeLock;
        HandleGenerator<void*>& m_generator;
    };
    class EnvironmentHandleMap : public HandleMap<Environment>
    {
    public:
        using HandleMap::HandleMap;
        void* AddEnvironment(Environment* in_environment)
        {
            DROVO_ASSERT(in_environment);
            return AddGenerated(in_environment);
        }
        Environment* GetEnvironment(void* in_handle) const { return GetObject(in_handle); }
        void RemoveEnvironment(void* in_handle) { DisassociateHandle(in_handle); }
    };

    class ConnectionHandleMap : public HandleMap<Connection>
    {
    public:
        using HandleMap::HandleMap;
        // in_bind as for AssociateHandle.
        template <typename TBind>
        void* AddConnection(Connection* in_connection, TBind&& in_bind)
        {
            DROVO_ASSERT(in_connection);
            return AddGenerated(in_connection, in_bind);
        }
        void* AddConnection(Connection* in_connection)
        {
            DROVO_ASSERT(in_connection);
            return AddGenerated(in_connection);
        }
        Connection* GetConnection(void* in_handle) const { return GetObject(in_handle); }
        void RemoveConnection(void* in_handle) { DisassociateHandle(in_handle); }
    };

    class StatementHandleMap : public HandleMap<Statement>
    {
    public:
        using HandleMap::HandleMap;
        template <typename TBind>
        void AddStatement(void* in_handle, Statement* in_statement, TBind&& in_bind)
        {
            DROVO_ASSERT(in_statement);
            AssociateHandle(in_handle, in_statement, in_bind);
        }
        void AddStatement(void* in_handle, Statement* in_statement)
        {
            DROVO_ASSERT(in_statement);
            AssociateHandle(in_handle, in_statement);
        }
        Statement* GetStatement(void* in_handle) const { return GetObject(in_handle); }
        void RemoveStatement(void* in_handle) { DisassociateHandle(in_handle); }
    };

    class ImplDescriptorHandleMap : public HandleMap<Descriptor>
    {
    public:
        using HandleMap::HandleMap;
        void AddDescriptor(void* in_handle, Descriptor* in_descriptor)
        {
            DROVO_ASSERT(in_descriptor);
            AssociateHandle(in_handle, in_descriptor);
        }
        Descriptor* GetDescriptor(void* in_handle) const { return GetObject(in_handle); }
        void RemoveDescriptor(void* in_handle) { DisassociateHandle(in_handle); }
    };

    class AppDescriptorHandleMap : public HandleMap<AppDescriptor>
    {
    public:
        using HandleMap::HandleMap;
        void AddDescriptor(void* in_handle, AppDescriptor* in_descriptor)
        {
            DROVO_ASSERT(in_descriptor);
            AssociateHandle(in_handle, in_descriptor);
        }
        AppDescriptor* GetDescriptor(void* in_handle) const { return GetObject(in_handle); }
        void RemoveDescriptor(void* in_handle) { DisassociateHandle(in_handle); }
    };
}

#endif
