// HandleMap: translates a generated handle value into the object it stands for, without ever
// dereferencing the value. Slot n-1 holds handle n; an empty slot, a value past the end or the
// null handle all give null, so stale, foreign and forged handles are simply not found. The map
// does not own its objects. Lookups run in parallel; changes are exclusive. The five wrappers
// below are the maps the driver holds; all share the driver's one generator, so a value
// denotes at most one live object of any kind.
#ifndef DROVO_ODBC_DRIVER_HANDLEMAP_H
#define DROVO_ODBC_DRIVER_HANDLEMAP_H

#include "ODBC/Driver/HandleGenerator.h"
#include "Support/DrovoAbort.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace Drovo::ODBC
{
    class Environment;
    class Connection;
    class Statement;
    class Descriptor;
    class AppDescriptor;

    template <typename T>
    class HandleMap
    {
    public:
        explicit HandleMap(HandleGenerator<void*>& in_generator) : m_generator(in_generator) {}

        HandleMap(const HandleMap&) = delete;
        HandleMap& operator=(const HandleMap&) = delete;

        static std::size_t HandleToIndex(void* in_handle)
        {
            const std::uintptr_t handleAsIndex = reinterpret_cast<std::uintptr_t>(in_handle);
            DROVO_ASSERT(handleAsIndex);
            return static_cast<std::size_t>(handleAsIndex - 1);
        }

        // The slot must be empty.
        void AssociateHandle(void* in_handle, T* in_object)
        {
            const std::size_t handleAsIndex = HandleToIndex(in_handle);
            std::unique_lock<std::shared_mutex> lock(m_lock);
            if (handleAsIndex >= m_handleMap.size())
            {
                m_handleMap.resize(std::max(handleAsIndex + 1, 2 * m_handleMap.capacity()), nullptr);
            }
            DROVO_ASSERT(!m_handleMap[handleAsIndex]);
            m_handleMap[handleAsIndex] = in_object;
        }

        T* GetObject(void* in_handle) const
        {
            if (nullptr == in_handle)
            {
                return nullptr;
            }
            const std::size_t index = HandleToIndex(in_handle);
            std::shared_lock<std::shared_mutex> lock(m_lock);
            return (index < m_handleMap.size()) ? m_handleMap[index] : nullptr;
        }

        // Empties the slot and gives the value back to the generator.
        void DisassociateHandle(void* in_handle)
        {
            const std::size_t index = HandleToIndex(in_handle);
            {
                std::unique_lock<std::shared_mutex> lock(m_lock);
                if (index < m_handleMap.size())
                {
                    m_handleMap[index] = nullptr;
                }
            }
            m_generator.RemoveHandle(in_handle);
        }

        void* GenerateHandle() { return m_generator.GenerateHandle(); }

        // The length of the slot vector (for tests of its growth).
        std::size_t GetSlotCount() const
        {
            std::shared_lock<std::shared_mutex> lock(m_lock);
            return m_handleMap.size();
        }

    protected:
        // Generates a value and associates it; the value goes back when the association fails.
        void* AddGenerated(T* in_object)
        {
            void* handle = GenerateHandle();
            try
            {
                AssociateHandle(handle, in_object);
            }
            catch (...)
            {
                DisassociateHandle(handle);
                throw;
            }
            return handle;
        }

    private:
        std::vector<T*> m_handleMap;
        mutable std::shared_mutex m_lock;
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
