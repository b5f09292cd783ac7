// The Avro C library compiles the schemas of storage-read results, and nothing else in the driver
// needs it. Linked to the driver library, it and its own dependencies (jansson, snappy) would be
// mapped and relocated by every process that loads the driver, which most never read a storage
// result. The driver library therefore defines the few Avro functions it calls itself (hidden, like
// every symbol but the ODBC entry points): the first call opens the library, every call goes on to
// the library's own function. A library that cannot be opened fails the schema's compilation,
// avro_strerror giving the dynamic loader's reason, and the storage read reports it as it reports
// any schema that cannot be compiled.
//
// The first call loads the library under a lock that fork takes, as the storage read module's load
// does: a child forked while another thread loads it finds the library whole, or not begun and loads
// it itself (a child forked inside dlopen would find it half mapped in the loader's list, and its
// own dlopen would answer that). Avro and its libraries register no fork handler as they load.
//
// The libraries make some of their own state at their first use, not at their load: jansson, which
// Avro parses schemas with, seeds its hash tables at its first object, and a thread that finds
// another one seeding waits (sched_yield, for ever) until that one has; a child forked while a
// parent's thread seeded would wait for a thread it does not have. So the load also compiles a
// schema of every kind of the driver's, under the same lock: every such first use of the road a
// schema takes is done before any fork can meet it, and the child finds it whole.
#include "Support/ProcessLocks.h"

#include <avro.h>
#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>

#ifndef DROVO_AVRO_LIBRARY_FILE
#error "DROVO_AVRO_LIBRARY_FILE names the Avro C library's file (its soname)"
#endif

namespace
{
    struct KAvroFunctions
    {
        KAvroFunctions()
        {
            void* const library = dlopen(DROVO_AVRO_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
            if (nullptr == library)
            {
                const char* const reason = dlerror();
                m_error = std::string("the Avro library cannot be loaded: ") + ((nullptr != reason) ? reason : "");
                return;
            }
            // Never closed: schemas made by it may live as long as the process.
            const bool found = Find(library, "avro_schema_from_json_length", m_fromJson) &&
                               Find(library, "avro_schema_decref", m_decref) &&
                               Find(library, "avro_schema_link_target", m_linkTarget) &&
                               Find(library, "avro_schema_record_size", m_recordSize) &&
                               Find(library, "avro_schema_record_field_get_by_index", m_recordField) &&
                               Find(library, "avro_schema_array_items", m_arrayItems) &&
                               Find(library, "avro_schema_union_size", m_unionSize) &&
                               Find(library, "avro_schema_union_branch", m_unionBranch) &&
                               Find(library, "avro_strerror", m_strerror);
            m_loaded = found && CompilesAFirstSchema();
        }

        bool CompilesAFirstSchema()
        {
            static constexpr char FIRST_SCHEMA[] =
                R"({"type":"record","name":"first","fields":[{"name":"a","type":["null","long"]},)"
                R"({"name":"b","type":{"type":"array","items":{"type":"record","name":"inner","fields":[)"
                R"({"name":"c","type":"string"},{"name":"d","type":{"type":"bytes","logicalType":"decimal",)"
                R"("precision":38,"scale":9}}]}}},{"name":"e","type":"double"},{"name":"f","type":"boolean"}]})";
            avro_schema_t schema = nullptr;
            if (0 != m_fromJson(FIRST_SCHEMA, sizeof(FIRST_SCHEMA) - 1, &schema))
            {
                const char* const reason = m_strerror();
                m_error = std::string("the Avro library cannot compile a schema: ") + ((nullptr != reason) ? reason : "");
                return false;
            }
            m_decref(schema);
            return true;
        }

        template <typename Function>
        bool Find(void* in_library, const char* in_name, Function& out_function)
        {
            out_function = reinterpret_cast<Function>(dlsym(in_library, in_name));
            if (nullptr == out_function)
            {
                m_error = std::string("the Avro library has no ") + in_name;
            }
            return nullptr != out_function;
        }

        bool m_loaded = false;
        std::string m_error;
        int (*m_fromJson)(const char*, size_t, avro_schema_t*) = nullptr;
        int (*m_decref)(avro_schema_t) = nullptr;
        avro_schema_t (*m_linkTarget)(avro_schema_t) = nullptr;
        size_t (*m_recordSize)(const avro_schema_t) = nullptr;
        avro_schema_t (*m_recordField)(const avro_schema_t, int) = nullptr;
        avro_schema_t (*m_arrayItems)(avro_schema_t) = nullptr;
        size_t (*m_unionSize)(const avro_schema_t) = nullptr;
        avro_schema_t (*m_unionBranch)(avro_schema_t, int) = nullptr;
        const char* (*m_strerror)() = nullptr;
    };

    // The library's functions, published once whole; never freed (schemas may outlive the driver).
    struct KAvroLoad
    {
        Drovo::Support::OrderedMutex m_lock;
        std::atomic<const KAvroFunctions*> m_functions{nullptr};
        Drovo::Support::ProcessLock m_entry{"Avro library loader", Drovo::Support::ProcessLockRank::Loaders, m_lock};
    };

    // Made as the driver loads, so that fork knows the lock before any thread can hold it.
    KAvroLoad& s_avroLoad = *new KAvroLoad;

    const KAvroFunctions& Avro()
    {
        if (const KAvroFunctions* const loaded = s_avroLoad.m_functions.load(std::memory_order_acquire))
        {
            return *loaded;
        }
        const std::lock_guard lock(s_avroLoad.m_lock);
        if (const KAvroFunctions* const loaded = s_avroLoad.m_functions.load(std::memory_order_relaxed))
        {
            return *loaded;
        }
        const KAvroFunctions* const functions = new const KAvroFunctions();
        s_avroLoad.m_functions.store(functions, std::memory_order_release);
        return *functions;
    }
}

// Only avro_schema_from_json_length makes schemas: every other function is given one, which exists
// only once the library is loaded.
extern "C"
{
    int avro_schema_from_json_length(const char* jsontext, size_t length, avro_schema_t* schema)
    {
        const KAvroFunctions& avro = Avro();
        return avro.m_loaded ? avro.m_fromJson(jsontext, length, schema) : EINVAL;
    }

    const char* avro_strerror(void)
    {
        const KAvroFunctions& avro = Avro();
        return avro.m_loaded ? avro.m_strerror() : avro.m_error.c_str();
    }

    int avro_schema_decref(avro_schema_t schema)
    {
        return Avro().m_decref(schema);
    }

    avro_schema_t avro_schema_link_target(avro_schema_t schema)
    {
        return Avro().m_linkTarget(schema);
    }

    size_t avro_schema_record_size(const avro_schema_t record)
    {
        return Avro().m_recordSize(record);
    }

    avro_schema_t avro_schema_record_field_get_by_index(const avro_schema_t record, int index)
    {
        return Avro().m_recordField(record, index);
    }

    avro_schema_t avro_schema_array_items(avro_schema_t array)
    {
        return Avro().m_arrayItems(array);
    }

    size_t avro_schema_union_size(const avro_schema_t union_schema)
    {
        return Avro().m_unionSize(union_schema);
    }

    avro_schema_t avro_schema_union_branch(avro_schema_t union_schema, int branch_index)
    {
        return Avro().m_unionBranch(union_schema, branch_index);
    }
}
