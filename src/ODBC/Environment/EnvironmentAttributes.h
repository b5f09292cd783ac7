// EnvironmentAttributes: the attributes of one ODBC environment and the rules of when each may
// be set. SQL_ATTR_ODBC_VERSION must come first; the attributes the data-store environment
// knows are kept there, the others in a local map. Every operation takes the store's lock.
#ifndef DROVO_ODBC_ENVIRONMENT_ENVIRONMENTATTRIBUTES_H
#define DROVO_ODBC_ENVIRONMENT_ENVIRONMENTATTRIBUTES_H

#include "Support/AttributeData.h"
#include "Support/CriticalSection.h"

#include <sql.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace Drovo::ODBC
{
    class DiagManager;
    class Environment;

    // Read-only attribute: the driver manager's encoding (1 UTF-16, 2 UTF-8, 3 UTF-32, 0 other).
    inline constexpr std::int32_t SQL_ATTR_DRIVER_MANAGER_ENCODING = 1065;
    // ODBC 3.8 environment attributes that the unixODBC headers do not name.
    inline constexpr std::int32_t ENV_ATTR_APPLICATION_KEY = 203;
    inline constexpr std::int32_t ENV_ATTR_PRIVATE_DRIVER_LOCATION = 204;

    class IAttributeListener
    {
    public:
        virtual ~IAttributeListener() = default;
        virtual void OnAttributeChanged(std::int32_t in_attribute, SQLPOINTER in_value, SQLINTEGER in_length) = 0;
    };

    class EnvironmentAttributes
    {
    public:
        explicit EnvironmentAttributes(Environment& io_environment);
        virtual ~EnvironmentAttributes();

        EnvironmentAttributes(const EnvironmentAttributes&) = delete;
        EnvironmentAttributes& operator=(const EnvironmentAttributes&) = delete;

        // Errors: HY010 before the version, HY000 "CannotFindAttrType" for a read-only or unknown
        // attribute, HY024 for a version other than 2, 3 or 380 (nothing is stored then).
        void SetAttribute(std::int32_t in_attribute, SQLPOINTER in_value, SQLINTEGER in_length);

        // Copies the value out; an unknown attribute raises NoDataException "AttrValNotFound".
        void GetAttribute(std::int32_t in_attribute, SQLPOINTER out_value, SQLINTEGER in_bufferLength,
                          SQLINTEGER* out_length);

        // The stored value (owned by the store); HY010 for any attribute but the version before
        // the version is set; null when unknown.
        const Support::AttributeData* GetAttributeData(std::int32_t in_attribute);

        // HY010 "FuncSeqErr" while the ODBC version has not been set.
        void CheckFunctionSequenceError();

        bool IsODBCVersionSet();

        void RegisterListener(IAttributeListener* in_listener);
        void UnregisterListener(IAttributeListener* in_listener);

    private:
        Environment& m_environment;
        std::map<std::int32_t, Support::AttributeType> m_types;
        std::map<std::int32_t, std::unique_ptr<Support::AttributeData>> m_local;
        std::vector<IAttributeListener*> m_listeners;
        // Connections read the version here as they are made, also in a child of fork: every
        // environment's, taken by fork (Support/ProcessLocks.h).
        Support::CriticalSection& m_lock;
        bool m_isODBCVersionSet = false;
    };
}

#endif
