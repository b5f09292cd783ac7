/*
 * Keeps the attributes of one ODBC connection and decides where each value lives: in the local
 * m_store, in a connection property of the data store, or in a custom property of the data store.
 * A set passes the support and read-only checks, finds the attribute's type, converts the caller's
 * pointer to an AttributeData, stores or forwards it, and then tells the listeners. A get follows
 * similar routes and reports a missing value as no data or an unknown identifier as an error.
 * Statement attributes set here are kept locally as values for statements. m_lock guards the store
 * and the listener list and is taken again by nested calls, so it has to be re-entrant.
 */
#include "ODBC/Connection/ConnectionAttributes.h"

#include "DSI/Interfaces/IConnection.h"
#include "DSI/Properties/DSIConnProperties.h"
#include "ODBC/Attributes/Attributes.h"
#include "ODBC/Attributes/ConnectionAttributesInfo.h"
#include "ODBC/Attributes/StatementAttributesInfo.h"
#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "ODBC/ODBCDiagnostics/NoDataException.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/LocalizableDiagnostic.h"
#include "Support/drovo_wstring.h"

#include <sqlext.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace Drovo::ODBC
{
    using Support::AttributeData;
    using Support::AttributeType;
    using Support::CriticalSectionLock;
    using Support::drovo_wstring;
    using Support::ErrorException;

    namespace
    {
        // Pairs the identifier an application passes with the data store property that holds the
        // value. For example, SQL_ATTR_CURRENT_CATALOG is read and written as
        // DSI_CONN_CURRENT_CATALOG, with no copy in m_store.
        struct PropertyRoute
        {
            std::int32_t m_attribute;
            std::int32_t m_property;
        };

        // Standard attributes the data store answers through its connection properties.
        constexpr std::array<PropertyRoute, 15> PROPERTY_ROUTES{{
            {SQL_ATTR_ACCESS_MODE, DSI::DSI_CONN_ACCESS_MODE},
            {SQL_ATTR_AUTOCOMMIT, DSI::DSI_CONN_AUTOCOMMIT},
            {SQL_ATTR_LOGIN_TIMEOUT, DSI::DSI_CONN_LOGIN_TIMEOUT},
            {SQL_ATTR_TRANSLATE_LIB, DSI::DSI_CONN_TRANSLATE_LIB},
            {SQL_ATTR_TRANSLATE_OPTION, DSI::DSI_CONN_TRANSLATE_OPTION},
            {SQL_ATTR_TXN_ISOLATION, DSI::DSI_CONN_TRANSACTION_ISOLATION},
            {SQL_ATTR_CURRENT_CATALOG, DSI::DSI_CONN_CURRENT_CATALOG},
            {SQL_ATTR_QUIET_MODE, DSI::DSI_CONN_QUIET_MODE},
            {SQL_ATTR_PACKET_SIZE, DSI::DSI_CONN_PACKET_SIZE},
            {SQL_ATTR_CONNECTION_TIMEOUT, DSI::DSI_CONN_CONNECTION_TIMEOUT},
            {SQL_ATTR_ANSI_APP, DSI::DSI_CONN_ANSI_APP},
            {SQL_ATTR_CONNECTION_DEAD, DSI::DSI_CONN_CONNECTION_DEAD},
            {SQL_ATTR_AUTO_IPD, DSI::DSI_CONN_AUTO_IPD},
            {DSI::DSIConnProperties::ATTR_CONNECTION_STRING, DSI::DSI_CONN_CONNECTION_STRING},
            {DSI::DSIConnProperties::ATTR_REFRESH_MODEL, DSI::DSI_CONN_REFRESH_MODEL},
        }};
        // Adding or removing a row means changing the size here and in the declaration. Fewer
        // initialisers than the declared size would leave zero-filled rows, and FindRoute would
        // match those for attribute 0.
        static_assert(PROPERTY_ROUTES.size() == 15);

        // Statement attributes whose connection-level value is a default for new statements.
        constexpr std::array<std::int32_t, 10> STATEMENT_DEFAULTS{
            SQL_ATTR_CURSOR_SENSITIVITY, SQL_ATTR_CURSOR_SCROLLABLE, SQL_ATTR_ASYNC_ENABLE,
            SQL_ATTR_CURSOR_TYPE,        SQL_ATTR_CONCURRENCY,       SQL_ROWSET_SIZE,
            SQL_ATTR_USE_BOOKMARKS,      SQL_ATTR_ROW_NUMBER,        SQL_ATTR_ENABLE_AUTO_IPD,
            SQL_ATTR_METADATA_ID};
        static_assert(STATEMENT_DEFAULTS.size() == 10);

        // Refused by SetAttribute in addition to whatever ConnectionAttributesInfo reports as
        // read-only, since that check is about connection attributes and these belong to
        // statements.
        constexpr std::array<std::int32_t, 3> READ_ONLY_STATEMENT_ATTRIBUTES{SQL_ATTR_ROW_NUMBER, SQL_ATTR_IMP_ROW_DESC,
                                                                             SQL_ATTR_IMP_PARAM_DESC};
        static_assert(READ_ONLY_STATEMENT_ATTRIBUTES.size() == 3);

        constexpr std::int32_t DRIVER_PROPERTY_TRANSLATION = 37;
        constexpr std::uint16_t INFO_ASYNC_MODE = SQL_ASYNC_MODE;
        constexpr std::uint16_t INFO_ASYNC_DBC_FUNCTIONS = SQL_ASYNC_DBC_FUNCTIONS;

        template <std::size_t N>
        bool Contains(const std::array<std::int32_t, N>& in_set, std::int32_t in_value)
        {
            return std::find(in_set.begin(), in_set.end(), in_value) != in_set.end();
        }

        // Null means that the data store has no standard property for the attribute, which sends
        // the caller on to the custom properties. The returned pointer refers to the constant
        // table, so it stays valid for the life of the program.
        const PropertyRoute* FindRoute(std::int32_t in_attribute)
        {
            for (const PropertyRoute& route : PROPERTY_ROUTES)
            {
                if (route.m_attribute == in_attribute)
                {
                    return &route;
                }
            }
            return nullptr;
        }

        // Some identifiers, such as SQL_ATTR_ASYNC_ENABLE, are defined by ODBC for connections and
        // statements alike, so true here does not rule out a connection attribute. The order in
        // which callers ask the two tables decides.
        bool IsStatementAttribute(std::int32_t in_attribute)
        {
            return StatementAttributesInfo::IsODBCAttribute(in_attribute);
        }

        // Which values a statement attribute set on the connection may take.
        bool IsValidStatementValue(std::int32_t in_attribute, std::uint64_t in_value)
        {
            switch (in_attribute)
            {
                case SQL_ATTR_NOSCAN:
                case SQL_ATTR_ASYNC_ENABLE:
                case SQL_ATTR_RETRIEVE_DATA:
                case SQL_ATTR_ENABLE_AUTO_IPD:
                case SQL_ATTR_METADATA_ID:
                    // Off or on.
                    return (0 == in_value) || (1 == in_value);
                // From here on a single value is accepted per attribute: forward-only,
                // non-scrollable, read-only, insensitive cursors without bookmarks. SetAttribute
                // turns a refusal into a warning for the cursor type and into an error for the
                // others.
                case SQL_ATTR_CURSOR_TYPE:
                    return SQL_CURSOR_FORWARD_ONLY == in_value;
                case SQL_ATTR_USE_BOOKMARKS:
                    return SQL_UB_OFF == in_value;
                case SQL_ATTR_CURSOR_SCROLLABLE:
                    return SQL_NONSCROLLABLE == in_value;
                case SQL_ATTR_CONCURRENCY:
                    return SQL_CONCUR_READ_ONLY == in_value;
                case SQL_ATTR_CURSOR_SENSITIVITY:
                    return SQL_INSENSITIVE == in_value;
            }
            // Attributes without a case take any number; SQL_ROWSET_SIZE, for instance, is stored
            // as given.
            return true;
        }

        // Takes text so that the message can show a symbolic name, as GetAttribute does for
        // SQL_ATTR_RESET_CONNECTION; the overload below shows the decimal number instead.
        [[noreturn]] void ThrowInvalidAttrIdent(const drovo_wstring& in_parameter)
        {
            DROVO_THROW(MakeError(ODBCMessage::InvalidAttrIdent, std::vector<drovo_wstring>{in_parameter}));
        }

        [[noreturn]] void ThrowInvalidAttrIdent(std::int32_t in_attribute)
        {
            ThrowInvalidAttrIdent(drovo_wstring(std::to_string(in_attribute)));
        }

        // Being noreturn, it lets a function that returns a value, such as ReadUnsigned, end with
        // this call and no return statement.
        [[noreturn]] void Throw(ODBCMessage in_id)
        {
            DROVO_THROW(MakeError(in_id));
        }

        // An unsigned integer value of any width, widened.
        std::uint64_t ReadUnsigned(const AttributeData& in_value)
        {
            switch (in_value.GetAttributeType())
            {
                case Support::ATTR_UINT16:
                    return in_value.GetUInt16Value();
                case Support::ATTR_UINT32:
                    return in_value.GetUInt32Value();
                case Support::ATTR_UINT_NATIVE:
                    return in_value.GetUIntNativeValue();
                case Support::ATTR_INT16:
                    // Signed values are sign-extended before the cast, so -1 becomes the largest
                    // 64-bit value rather than 65535. A negative input therefore fails the 0-or-1
                    // checks instead of passing as some small number.
                    return static_cast<std::uint64_t>(static_cast<std::int64_t>(in_value.GetInt16Value()));
                case Support::ATTR_INT32:
                    return static_cast<std::uint64_t>(static_cast<std::int64_t>(in_value.GetInt32Value()));
                case Support::ATTR_INT_NATIVE:
                    return static_cast<std::uint64_t>(in_value.GetIntNativeValue());
                case Support::ATTR_POINTER:
                    return reinterpret_cast<std::uintptr_t>(in_value.GetPointerValue());
                // A string has no numeric reading and ends in InvalidAttrVal. Callers that may
                // hold a string have to test the type first.
                case Support::ATTR_WSTRING:
                    break;
            }
            Throw(ODBCMessage::InvalidAttrVal);
        }
    }

    // Only keeps the reference and fills the store, without calling the host, so it can run while
    // the host is still being constructed. The host has to outlive this object.
    ConnectionAttributes::ConnectionAttributes(IConnectionAttributesHost& in_connection) : m_connection(in_connection)
    {
        SetDefaultAttributes();
    }

    ConnectionAttributes::~ConnectionAttributes() = default;

    // Runs from the constructor and again from the SQL_ATTR_RESET_CONNECTION branch, where the
    // caller already holds m_lock. It overwrites these three entries and leaves other stored
    // values, such as statement attributes, as they are.
    void ConnectionAttributes::SetDefaultAttributes()
    {
        CriticalSectionLock lock(m_lock);
        // Stored in native width, while the two values below are 32-bit. ReadUnsigned widens
        // either kind, so the numeric checks do not depend on the width.
        Store(SQL_ATTR_ASYNC_ENABLE,
              std::unique_ptr<AttributeData>(AttributeData::MakeNewAttributeDataFromUIntNative(0)));
        Store(SQL_ATTR_METADATA_ID, std::unique_ptr<AttributeData>(AttributeData::MakeNewAttributeDataFromUInt32(0)));
        Store(SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE,
              std::unique_ptr<AttributeData>(AttributeData::MakeNewAttributeDataFromUInt32(0)));
    }

    // The caller holds m_lock. Replacing an entry destroys the former value, so a pointer obtained
    // earlier from Find for the same attribute is no longer valid afterwards.
    void ConnectionAttributes::Store(std::int32_t in_attribute, std::unique_ptr<AttributeData> in_value)
    {
        m_store[in_attribute] = std::move(in_value);
    }

    // The caller holds m_lock. The result is still owned by m_store, and a missing entry gives
    // null without being created.
    const AttributeData* ConnectionAttributes::Find(std::int32_t in_attribute)
    {
        const auto found = m_store.find(in_attribute);
        return (m_store.end() == found) ? nullptr : found->second.get();
    }

    // Applies a change reported by another attribute holder with the full checks of SetAttribute,
    // which also passes it on to this object's own listeners. Two holders registered with each
    // other would therefore call back and forth without end.
    void ConnectionAttributes::OnAttributeChanged(std::int32_t in_attribute, SQLPOINTER in_value, SQLINTEGER in_length)
    {
        SetAttribute(in_attribute, in_value, in_length);
    }

    void ConnectionAttributes::SetAttribute(std::int32_t in_attribute, SQLPOINTER in_value, SQLINTEGER in_length)
    {
        Support::ILogger* log = m_connection.GetLog();
        TRACE_LOG_SWALLOW_EXCEPTIONS(log, "Drovo::ODBC", "ConnectionAttributes", "SetAttribute", "%d", in_attribute);
        // Held until the method returns, so the checks, the calls to the data store and the
        // listener callbacks form one step for other threads.
        CriticalSectionLock lock(m_lock);
        // ODBC passes integer attributes in the pointer argument itself, so the early checks can
        // read the number before the attribute's type is known.
        const auto valueBits = reinterpret_cast<std::uintptr_t>(in_value);

        // Only switching on needs the capability; 0 passes without asking the data store. The
        // comparison uses the low 32 bits, as the attribute is a 32-bit value.
        if ((SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE == in_attribute) && (1 == static_cast<std::uint32_t>(valueBits)))
        {
            const AttributeData* info = m_connection.GetInfoProperty(INFO_ASYNC_DBC_FUNCTIONS);
            if ((nullptr == info) || (1 != ReadUnsigned(*info)))
            {
                Throw(ODBCMessage::SetAsyncEnabNotSupported);
            }
        }
        // For an application that declared ODBC 3 or later these are statement-only attributes, so
        // they are refused as unknown on a connection. With a lower version they go on to the type
        // lookup below.
        if ((m_connection.GetDiagManager().GetODBCVersion() >= static_cast<std::int32_t>(SQL_OV_ODBC3)) &&
            ((SQL_ATTR_ENABLE_AUTO_IPD == in_attribute) || (SQL_ATTR_APP_ROW_DESC == in_attribute) ||
             (SQL_ATTR_APP_PARAM_DESC == in_attribute)))
        {
            ThrowInvalidAttrIdent(in_attribute);
        }
        // Compares the full native width, unlike the check above. An async mode of 0 (SQL_AM_NONE)
        // or no information at all refuses the value 1, while a mode of 1 or 2 lets it through.
        if ((SQL_ATTR_ASYNC_ENABLE == in_attribute) && (1 == static_cast<std::uint64_t>(valueBits)))
        {
            const AttributeData* info = m_connection.GetInfoProperty(INFO_ASYNC_MODE);
            if ((nullptr == info) || (0 == ReadUnsigned(*info)))
            {
                Throw(ODBCMessage::SetAsyncEnabNotSupported);
            }
        }
        if ((SQL_ATTR_TRANSLATE_LIB == in_attribute) || (SQL_ATTR_TRANSLATE_OPTION == in_attribute))
        {
            // Translation attributes can be set only when this driver property exists, is a 32-bit
            // unsigned value and equals 1. Otherwise they are reported as unknown identifiers. The
            // type is tested first because GetUInt32Value is meant for that type.
            const AttributeData* enabled = m_connection.GetDriverProperty(DRIVER_PROPERTY_TRANSLATION);
            if ((nullptr == enabled) || (Support::ATTR_UINT32 != enabled->GetAttributeType()) ||
                (1 != enabled->GetUInt32Value()))
            {
                ThrowInvalidAttrIdent(in_attribute);
            }
            // An empty library name is refused in both of its forms: length 0, or SQL_NTS with a
            // terminator as the first character. The null test comes first because the SQL_NTS
            // form reads through the pointer.
            if ((SQL_ATTR_TRANSLATE_LIB == in_attribute) && (nullptr != in_value) &&
                ((0 == in_length) || ((SQL_NTS == in_length) && (0 == *static_cast<const SQLWCHAR*>(in_value)))))
            {
                Throw(ODBCMessage::InvalidAttrVal);
            }
        }

        // Comes before the type lookup, so a read-only attribute gets its own error and not the
        // one for an unknown identifier.
        if (ConnectionAttributesInfo::IsReadOnlyAttribute(in_attribute) ||
            ((SQL_ATTR_ASYNC_ENABLE != in_attribute) && (SQL_ATTR_METADATA_ID != in_attribute) &&
             Contains(READ_ONLY_STATEMENT_ATTRIBUTES, in_attribute)))
        {
            Throw(ODBCMessage::CannotSetReadOnlyAttr);
        }

        DSI::IConnection& dsiConnection = m_connection.GetDSIConnection();
        AttributeType type;
        bool isStatementAttribute = false;
        // The order matters for an identifier that more than one source knows. The connection
        // table wins, then the statement table, then the data store's custom properties, and only
        // the statement branch sets isStatementAttribute, which picks the storage path below.
        if (ConnectionAttributesInfo::IsODBCAttribute(in_attribute))
        {
            type = ConnectionAttributesInfo::GetAttributeType(in_attribute);
        }
        else if (IsStatementAttribute(in_attribute))
        {
            type = StatementAttributesInfo::GetAttributeType(in_attribute);
            isStatementAttribute = true;
        }
        else if (dsiConnection.IsCustomProperty(in_attribute))
        {
            type = dsiConnection.GetCustomPropertyType(in_attribute);
        }
        else
        {
            INFO_LOG_SWALLOW_EXCEPTIONS(log, "Drovo::ODBC", "ConnectionAttributes", "SetAttribute",
                                        "Invalid attribute: %d", in_attribute);
            ThrowInvalidAttrIdent(in_attribute);
        }

        // Conversion happens once, before any store is touched, so a failure in it leaves the
        // attribute unchanged.
        Support::AutoPtr<AttributeData> value(Attributes::MakeNewAttrData(in_value, type, in_length));

        if (isStatementAttribute)
        {
            // The string test comes first because ReadUnsigned throws for a string; string values
            // are thus accepted without a value check.
            const bool valid = (Support::ATTR_WSTRING == value->GetAttributeType()) ||
                               IsValidStatementValue(in_attribute, ReadUnsigned(*value));
            if (!valid)
            {
                // An unsupported cursor type keeps the value in force and only warns. Asking for
                // SQL_CURSOR_STATIC (3), for example, posts OptAttrValChangedWarn and returns
                // before both Store and NotifyListeners. An unsupported concurrency, by contrast,
                // is an error.
                if (SQL_ATTR_CURSOR_TYPE == in_attribute)
                {
                    PostWarningRow(m_connection.GetDiagManager(), ODBCMessage::OptAttrValChangedWarn);
                    return;
                }
                Throw(ODBCMessage::InvalidAttrVal);
            }
            Store(in_attribute, std::move(value));
        }
        else if (ConnectionAttributesInfo::IsLocalAttribute(in_attribute))
        {
            switch (in_attribute)
            {
                // An action rather than a stored value: SQL_RESET_CONNECTION_YES is the one
                // accepted argument. The data store is reset before the local defaults are put
                // back, so if Reset throws, the local values stay as they were.
                case SQL_ATTR_RESET_CONNECTION:
                    if (SQL_RESET_CONNECTION_YES != ReadUnsigned(*value))
                    {
                        Throw(ODBCMessage::InvalidAttrVal);
                    }
                    // Refused while the connection still has statements, before the data store is
                    // touched.
                    if (m_connection.HasStatements())
                    {
                        DROVO_THROW(MakeError(
                            ODBCMessage::GenErr1,
                            std::vector<drovo_wstring>{drovo_wstring(
                                u"SQL_ATTR_RESET_CONNECTION set when the connection has active statements.")}));
                    }
                    dsiConnection.Reset();
                    SetDefaultAttributes();
                    break;
                case SQL_ATTR_ASYNC_ENABLE:
                case SQL_ATTR_METADATA_ID:
                {
                    // The value is read before it is moved into the store, since value is empty
                    // afterwards. 0 and 1 pass; 2, or a negative number widened to a huge one, is
                    // refused and the former value remains.
                    const std::uint64_t flag = ReadUnsigned(*value);
                    if (flag > 1)
                    {
                        Throw(ODBCMessage::InvalidAttrVal);
                    }
                    Store(in_attribute, std::move(value));
                    break;
                }
                // Other local attributes are kept exactly as converted, with no check of the
                // value.
                default:
                    Store(in_attribute, std::move(value));
                    break;
            }
        }
        else if (const PropertyRoute* route = FindRoute(in_attribute))
        {
            // The data store may offer a substitute for a value it does not support. With a
            // substitute the call succeeds with a warning and the substitute is set; without one
            // it fails and the property is not touched.
            if (!dsiConnection.IsValueSupported(route->m_property, value.get()))
            {
                Support::AutoPtr<AttributeData> replacement =
                    dsiConnection.GetSupportedPropertyValue(route->m_property, value.get());
                if (nullptr == replacement)
                {
                    Throw(ODBCMessage::InvalidAttrVal);
                }
                value = std::move(replacement);
                PostWarningRow(m_connection.GetDiagManager(), ODBCMessage::OptAttrValChangedWarn);
            }
            // Ownership of the value passes to the data store here, so the support checks have to
            // come before this call.
            dsiConnection.SetProperty(route->m_property, std::move(value));
        }
        else
        {
            // Custom properties skip the substitution step above: the data store gets the
            // converted value directly, and any refusal has to come from SetCustomProperty itself.
            dsiConnection.SetCustomProperty(in_attribute, std::move(value));
        }

        // Reached only once the change has been made, as the refusals above throw or return.
        // Listeners get the caller's original pointer and length, not the converted or substituted
        // value.
        NotifyListeners(in_attribute, in_value, in_length);
    }

    // Runs under m_lock, taken by SetAttribute, and calls listeners in the order of registration.
    // A callback must not register or unregister listeners here, because that would change the
    // vector being walked. An exception from one listener skips the rest, but the attribute stays
    // changed.
    void ConnectionAttributes::NotifyListeners(std::int32_t in_attribute, SQLPOINTER in_value, SQLINTEGER in_length)
    {
        for (IAttributeListener* listener : m_listeners)
        {
            listener->OnAttributeChanged(in_attribute, in_value, in_length);
        }
    }

    const AttributeData* ConnectionAttributes::GetAttribute(std::int32_t in_attribute)
    {
        // Resetting is an action with nothing to read back, so it is refused as an invalid
        // identifier.
        if (SQL_ATTR_RESET_CONNECTION == in_attribute)
        {
            ThrowInvalidAttrIdent(drovo_wstring(u"SQL_ATTR_RESET_CONNECTION"));
        }
        CriticalSectionLock lock(m_lock);
        // A value stored on the connection wins. A statement attribute that was not set falls
        // through to GetAttributeData, which may still find it as a local, routed or custom
        // attribute, or else reports it.
        if (IsStatementAttribute(in_attribute))
        {
            if (const AttributeData* stored = Find(in_attribute))
            {
                return stored;
            }
        }
        return GetAttributeData(in_attribute);
    }

    // Looks in the local store first, then the routed properties, then the custom ones. A local
    // attribute without a value raises NoDataException, whereas an identifier that none of the
    // three knows is an error. The result is borrowed from its holder.
    const AttributeData* ConnectionAttributes::GetAttributeData(std::int32_t in_attribute)
    {
        // Can be routed to a property but is not readable, so it is turned away before FindRoute
        // would find it.
        if (SQL_ATTR_ANSI_APP == in_attribute)
        {
            ThrowInvalidAttrIdent(in_attribute);
        }
        CriticalSectionLock lock(m_lock);
        if (ConnectionAttributesInfo::IsLocalAttribute(in_attribute))
        {
            const AttributeData* stored = Find(in_attribute);
            if (nullptr == stored)
            {
                DROVO_THROW(NoDataException(ODBCMessage::AttrValNotFound));
            }
            return stored;
        }
        DSI::IConnection& dsiConnection = m_connection.GetDSIConnection();
        if (const PropertyRoute* route = FindRoute(in_attribute))
        {
            return dsiConnection.GetProperty(route->m_property);
        }
        if (dsiConnection.IsCustomProperty(in_attribute))
        {
            return dsiConnection.GetCustomProperty(in_attribute);
        }
        ThrowInvalidAttrIdent(in_attribute);
    }

    void ConnectionAttributes::GetAttributeValue(std::int32_t in_attribute, SQLPOINTER out_value,
                                                 SQLINTEGER in_bufferLength, SQLINTEGER* out_length)
    {
        // Kept across both the lookup and the extraction. GetAttribute releases its own hold on
        // return, and without this one another thread could replace the stored value while it is
        // being copied out.
        CriticalSectionLock lock(m_lock);
        const AttributeData* value = GetAttribute(in_attribute);
        // Local attributes without a value have already thrown by now; this covers a null answer
        // from the data store.
        if (nullptr == value)
        {
            DROVO_THROW(NoDataException(ODBCMessage::AttrValNotFound));
        }
        Attributes::ExtractAttrData(&m_connection.GetDiagManager(), value, in_bufferLength, out_value, out_length);
    }

    // Answers from the local store and does not ask the data store. Null can mean a statement
    // attribute outside STATEMENT_DEFAULTS, a connection attribute held by the data store, or a
    // local one with no value yet. Only an identifier in neither table throws.
    const AttributeData* ConnectionAttributes::GetODBCAttribute(std::int32_t in_attribute)
    {
        if (IsStatementAttribute(in_attribute))
        {
            if (!Contains(STATEMENT_DEFAULTS, in_attribute))
            {
                return nullptr;
            }
            CriticalSectionLock lock(m_lock);
            return Find(in_attribute);
        }
        if (!ConnectionAttributesInfo::IsODBCAttribute(in_attribute))
        {
            ThrowInvalidAttrIdent(in_attribute);
        }
        if (!ConnectionAttributesInfo::IsLocalAttribute(in_attribute))
        {
            return nullptr;
        }
        CriticalSectionLock lock(m_lock);
        return Find(in_attribute);
    }

    // Unlike GetODBCAttribute, this does not filter by STATEMENT_DEFAULTS and does not throw for
    // an unknown identifier: null covers both "not a statement attribute" and "not set here".
    const AttributeData* ConnectionAttributes::GetStoredStatementAttribute(std::int32_t in_attribute)
    {
        if (!IsStatementAttribute(in_attribute))
        {
            return nullptr;
        }
        CriticalSectionLock lock(m_lock);
        return Find(in_attribute);
    }

    // The type is requested only for an identifier that the data store claims as custom; any other
    // raises the invalid-identifier error.
    AttributeType ConnectionAttributes::GetCustomAttributeType(std::int32_t in_attribute)
    {
        {
            CriticalSectionLock lock(m_lock);
            if (!m_connection.GetDSIConnection().IsCustomProperty(in_attribute))
            {
                ThrowInvalidAttrIdent(in_attribute);
            }
        }
        return m_connection.GetDSIConnection().GetCustomPropertyType(in_attribute);
    }

    bool ConnectionAttributes::IsCustomAttribute(std::int32_t in_attribute)
    {
        CriticalSectionLock lock(m_lock);
        return m_connection.GetDSIConnection().IsCustomProperty(in_attribute);
    }

    // An identifier outside the connection table gives false rather than an error. A local
    // attribute counts as set once the store holds a value, which includes the defaults put there
    // by the constructor.
    bool ConnectionAttributes::IsAttributeSet(std::int32_t in_attribute)
    {
        if (!ConnectionAttributesInfo::IsODBCAttribute(in_attribute))
        {
            return false;
        }
        CriticalSectionLock lock(m_lock);
        if (ConnectionAttributesInfo::IsLocalAttribute(in_attribute))
        {
            return nullptr != Find(in_attribute);
        }
        return m_connection.GetDSIConnection().IsCustomProperty(in_attribute);
    }

    // Registering the same listener twice has no further effect, so it is called once per change.
    // The list does not own its listeners: one has to be non-null and must unregister before it is
    // destroyed.
    void ConnectionAttributes::RegisterListener(IAttributeListener* in_listener)
    {
        CriticalSectionLock lock(m_lock);
        if (std::find(m_listeners.begin(), m_listeners.end(), in_listener) == m_listeners.end())
        {
            m_listeners.push_back(in_listener);
        }
    }

    void ConnectionAttributes::UnregisterListener(IAttributeListener* in_listener)
    {
        CriticalSectionLock lock(m_lock);
        // std::remove only moves the remaining entries forward, and erase then cuts off the tail.
        // For a listener that is not registered the range is empty and nothing changes.
        m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), in_listener), m_listeners.end());
    }
}
