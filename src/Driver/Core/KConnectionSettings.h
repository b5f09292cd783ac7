// KConnectionSettings: the settings record a connection holds by value and fills at every connect;
// the REST client, the query engine, the authenticators and the data engines read it through a
// pointer or reference and never own it. KSchemaMode is the type of the "SchemaMode" option, and
// KSessionState the session a connection shares with its statements.
#ifndef DROVO_DRIVER_CORE_KCONNECTIONSETTINGS_H
#define DROVO_DRIVER_CORE_KCONNECTIONSETTINGS_H

#include "Driver/Core/KPrivateServiceConnectUris.h"
#include "Driver/Utils/KAbstractEnumType.h"
#include "DriverSupport/Core/DSSslSettings.h"
#include "Support/CriticalSection.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Drovo::DriverSupport
{
    class Proxy;
}

namespace Drovo::Kevra
{
    namespace HighThroughputAPI
    {
        struct KReadChannelSlot;
    }

    enum SchemaModeEnum : std::int32_t
    {
        NO_SCHEMA = 0,
        SCHEMA_ONLY = -1
    };

    class KSchemaMode : public KAbstractEnumType<SchemaModeEnum>
    {
    public:
        // Stored unchanged: any number, named "INVALID" unless it is 0 or -1.
        explicit KSchemaMode(std::int32_t in_value = NO_SCHEMA)
            : KAbstractEnumType(static_cast<SchemaModeEnum>(in_value))
        {
        }
        // Exactly "SCHEMA_ONLY" gives SCHEMA_ONLY; any other text NO_SCHEMA.
        explicit KSchemaMode(const std::string& in_name) : KAbstractEnumType(FromName(in_name)) {}

        const std::string& ToString() const override;

        static SchemaModeEnum FromName(const std::string& in_name);
    };

    struct KConnectionSettings
    {
        explicit KConnectionSettings(bool in_isOdbc3);

        std::string m_catalog;
        std::shared_ptr<DriverSupport::Proxy> m_proxy;
        DriverSupport::DSSslSettings m_sslSettings;
        std::uint32_t m_defaultStringColumnLength = 16384;
        // Chooses the ODBC 3 date, time and timestamp type codes (91, 92, 93) over 9, 10, 11.
        bool m_isOdbc3;
        bool m_useWVarChar = false;
        bool m_autoRefresh = true;
        bool m_requestOmbrixBrelmScope = false;
        std::string m_additionalProjects;
        std::string m_defaultDataset;
        bool m_enableSession = false;
        bool m_filterTablesOnDefaultDataset = false;
        std::string m_kmsKeyName;
        std::shared_ptr<KPrivateServiceConnectUris> m_privateServiceConnectUris;
        std::map<std::string, std::string> m_queryProperties;
        std::uint32_t m_rowsFetchedPerBlock = 100000;
        std::string m_sessionLocation;
        // 0 legacy SQL, 1 standard SQL.
        std::int32_t m_sqlDialect = 1;
        bool m_useQueryCache = true;
        bool m_allowLargeResults = false;
        bool m_enableHtapi = false;
        std::string m_largeResultsDatasetId;
        std::uint32_t m_largeResultsTempTableExpirationTime = 3600000;
        std::uint64_t m_htapiActivationThreshold = 3;
        bool m_unsupportedHtapiFallback = true;
        // Left to the readers of later layers; the set-up neither reads nor writes it.
        bool m_reserved = false;
        KSchemaMode m_schemaMode;
        std::uint32_t m_timeoutMs = 300000;
        // The "Timeout" setting's seconds: a number past what 32 bits of milliseconds hold means
        // the longest wait, not the small remainder of a wrapped product.
        void SetTimeoutSeconds(std::uint32_t in_seconds) noexcept
        {
            m_timeoutMs = (in_seconds > (UINT32_MAX / 1000U)) ? UINT32_MAX : in_seconds * 1000U;
        }
        // The storage read channel the results of this connection share; a new slot at every
        // connect (null before the first).
        std::shared_ptr<HighThroughputAPI::KReadChannelSlot> m_readChannel;
    };

    // The session a connection shares with its transaction client and statements.
    struct KSessionState
    {
        explicit KSessionState(const bool& in_enableSession) : m_enableSession(in_enableSession) {}

        // Empty until a session is opened.
        std::string m_sessionId;
        const bool& m_enableSession;
        Support::CriticalSection m_lock;
    };
}

#endif
