/*
 * Translates between the driver's enums and their names: table types, authentication types, job
 * states and subject token formats, plus the default scope set. Enum to name goes through AtKey on
 * a constant map; name to enum walks the same map, so both directions share one table. An unknown
 * table type name is kept and given back, while other unknown names raise the map key error and an
 * authentication number out of range raises a driver error. The tables are built on first use and
 * then only read.
 */
#include "Driver/Utils/KNameTables.h"

#include "Driver/Utils/KMapLookup.h"
#include "Driver/Utils/KMessages.h"
#include "Support/Exceptions/MessageCatalogue.h"

#include <map>
#include <unicode/uchar.h>
#include <utility>

namespace Drovo::Kevra
{
    namespace
    {
        const std::map<TableTypeEnum, std::string>& TableTypeNames()
        {
            // Allocated once and deliberately not deleted, so references handed out stay valid
            // even while static objects are being destroyed at exit. The initialisation of a local
            // static is thread-safe. The other tables here follow the same pattern.
            static const std::map<TableTypeEnum, std::string>& s_map =
                *new const std::map<TableTypeEnum, std::string>{{TABLE_TYPE_TABLE, "TABLE"},
                                                                {TABLE_TYPE_VIEW, "VIEW"},
                                                                {TABLE_TYPE_EXTERNAL, "EXTERNAL"},
                                                                {TABLE_TYPE_MATERIALIZED_VIEW, "MATERIALIZED_VIEW"},
                                                                {TABLE_TYPE_SNAPSHOT, "SNAPSHOT"}};
            return s_map;
        }

        struct AuthTypeRow
        {
            AuthTypeEnum m_value;
            std::string m_name;
            Support::drovo_wstring m_displayName;
        };

        // Two types share the display name "User Authentication", so a display name cannot be
        // turned back into a type.
        const std::map<AuthTypeEnum, AuthTypeRow>& AuthTypeRows()
        {
            static const std::map<AuthTypeEnum, AuthTypeRow>& s_map = *new const std::map<AuthTypeEnum, AuthTypeRow>{
                {SERVICE_ACCOUNT_JWT, {SERVICE_ACCOUNT_JWT, "SERVICE_ACCOUNT_JWT", u"Service Authentication"}},
                {USER_ACCOUNT, {USER_ACCOUNT, "USER_ACCOUNT", u"User Authentication"}},
                {USER_ACCOUNT_INTERACTIVE,
                 {USER_ACCOUNT_INTERACTIVE, "USER_ACCOUNT_INTERACTIVE ", u"User Authentication"}},
                {EXTERNAL_ACCOUNT, {EXTERNAL_ACCOUNT, "EXTERNAL_ACCOUNT", u"External Account Authentication"}}};
            return s_map;
        }

        // Compares exactly, so case counts, unlike GetSubjectTokenFormat.
        AuthTypeEnum AuthTypeFromName(const std::string& in_name)
        {
            for (const auto& [value, row] : AuthTypeRows())
            {
                if (row.m_name == in_name)
                {
                    return value;
                }
            }
            ThrowInvalidMapKey();
        }

        // Runs before the base class is built, so no KAuthType holds a number outside the range.
        // The test takes the enumerators between the two ends to be contiguous; a new one must lie
        // between them and have a row in AuthTypeRows.
        AuthTypeEnum CheckedAuthType(std::int32_t in_value)
        {
            if ((in_value < SERVICE_ACCOUNT_JWT) || (in_value > EXTERNAL_ACCOUNT))
            {
                DROVO_THROW(
                    Support::MakeError(KMessage::OAuthUnknownMech, {Support::drovo_wstring(std::to_string(in_value))}));
            }
            return static_cast<AuthTypeEnum>(in_value);
        }

        bool EqualsIgnoringCase(std::string_view in_left, std::string_view in_right)
        {
            if (in_left.size() != in_right.size())
            {
                return false;
            }
            for (std::size_t i = 0; i < in_left.size(); ++i)
            {
                // The cast to unsigned char keeps a byte above 127 from becoming a negative code
                // point. Bytes are folded one at a time, which suits the ASCII names used here,
                // and u_tolower does not depend on the C locale.
                if (u_tolower(static_cast<unsigned char>(in_left[i])) !=
                    u_tolower(static_cast<unsigned char>(in_right[i])))
                {
                    return false;
                }
            }
            return true;
        }

        const std::map<SubjectTokenFormat, std::string>& SubjectTokenFormatNames()
        {
            static const std::map<SubjectTokenFormat, std::string>& s_map =
                *new const std::map<SubjectTokenFormat, std::string>{{SUBJECT_TOKEN_FORMAT_TEXT, "text"},
                                                                     {SUBJECT_TOKEN_FORMAT_JSON, "json"}};
            return s_map;
        }
    }

    KTableType::KTableType(const std::string& in_name) : KAbstractEnumType(TABLE_TYPE_UNSUPPORTED)
    {
        for (const auto& [value, name] : TableTypeNames())
        {
            if (name == in_name)
            {
                m_value = value;
                return;
            }
        }
        // The value stays TABLE_TYPE_UNSUPPORTED and the text is kept for ToString. "table" in
        // lower case ends up here too. The separate flag lets an empty name count as received.
        m_receivedName = in_name;
        m_hasReceivedName = true;
    }

    // The reference may point into this object, so it must not outlive it.
    const std::string& KTableType::ToString() const
    {
        if (m_hasReceivedName)
        {
            return m_receivedName;
        }
        return AtKey(TableTypeNames(), m_value);
    }

    // Names the same five types as TableTypeNames; a new type belongs in both.
    const std::set<TableTypeEnum>& KTableType::GetSupportedTypes()
    {
        static const std::set<TableTypeEnum>& s_types = *new const std::set<TableTypeEnum>{
            TABLE_TYPE_TABLE, TABLE_TYPE_VIEW, TABLE_TYPE_EXTERNAL, TABLE_TYPE_MATERIALIZED_VIEW, TABLE_TYPE_SNAPSHOT};
        return s_types;
    }

    KAuthType::KAuthType(std::int32_t in_value) : KAbstractEnumType(CheckedAuthType(in_value)) {}

    KAuthType::KAuthType(const std::string& in_name) : KAbstractEnumType(AuthTypeFromName(in_name)) {}

    const std::string& KAuthType::ToString() const
    {
        return AtKey(AuthTypeRows(), m_value).m_name;
    }

    const Support::drovo_wstring& KAuthType::GetDisplayName() const
    {
        return AtKey(AuthTypeRows(), m_value).m_displayName;
    }

    // A state without an entry here makes AtKey throw.
    const std::string& KJobState::ToString() const
    {
        static const std::map<JobStateEnum, std::string>& s_names = *new const std::map<JobStateEnum, std::string>{
            {JOB_STATE_DONE, "DONE"}, {JOB_STATE_PENDING, "PENDING"}, {JOB_STATE_RUNNING, "RUNNING"}};
        return AtKey(s_names, m_value);
    }

    const std::string& GetSubjectTokenFormatName(SubjectTokenFormat in_format)
    {
        return AtKey(SubjectTokenFormatNames(), in_format);
    }

    // Ignores case, so "JSON" and "json" both give SUBJECT_TOKEN_FORMAT_JSON; an empty name
    // matches nothing and throws.
    SubjectTokenFormat GetSubjectTokenFormat(const std::string& in_name)
    {
        for (const auto& [format, name] : SubjectTokenFormatNames())
        {
            if (EqualsIgnoringCase(name, in_name))
            {
                return format;
            }
        }
        ThrowInvalidMapKey();
    }

    const std::set<std::string>& GetDefaultScopes()
    {
        static const std::set<std::string>& s_scopes =
            *new const std::set<std::string>{"https://www.ombrixapis.com/auth/quorvane"};
        return s_scopes;
    }
}
