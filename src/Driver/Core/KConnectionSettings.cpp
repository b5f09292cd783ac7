/*
 * Turns schema modes into names and back, and fills the parts of a new settings record that need
 * more than a member initialiser: the default service host, TLS and its revocation recheck.
 */
#include "Driver/Core/KConnectionSettings.h"

namespace Drovo::Kevra
{
    namespace
    {
        const std::string& SchemaModeName(std::int32_t in_value)
        {
            // Never freed, so the returned references stay valid while other static objects are
            // destroyed at exit.
            static const std::string& s_noSchema = *new const std::string("NO_SCHEMA");
            static const std::string& s_schemaOnly = *new const std::string("SCHEMA_ONLY");
            static const std::string& s_invalid = *new const std::string("INVALID");
            if (NO_SCHEMA == in_value)
            {
                return s_noSchema;
            }
            return (SCHEMA_ONLY == in_value) ? s_schemaOnly : s_invalid;
        }
    }

    const std::string& KSchemaMode::ToString() const
    {
        return SchemaModeName(m_value);
    }

    SchemaModeEnum KSchemaMode::FromName(const std::string& in_name)
    {
        return ("SCHEMA_ONLY" == in_name) ? SCHEMA_ONLY : NO_SCHEMA;
    }

    KConnectionSettings::KConnectionSettings(bool in_isOdbc3) : m_isOdbc3(in_isOdbc3)
    {
        m_sslSettings.m_serverHost = Support::drovo_wstring(std::string(DEFAULT_SERVICE_ENDPOINTS[SERVER_NAME]));
        m_sslSettings.m_isRevocationRecheckEnabled = true;
        m_sslSettings.m_ssl = true;
    }
}
