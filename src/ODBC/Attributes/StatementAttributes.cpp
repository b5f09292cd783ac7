/*
 * Holds one statement's attributes and sends each get or set to the place that keeps the value:
 * this object's own store, the data-store statement (as a mapped or a custom property), or one of
 * the statement's four descriptors. Construction fills the store from the connection's values or
 * the defaults, copies the connection's data-store attributes, and then registers as a listener,
 * so that later connection changes come back through SetAttribute. Public reads, writes and the
 * revert run under m_lock. When the data store takes a nearby value in place of the requested one,
 * the old value is kept in m_savedValues until RevertToSavedSettings puts it back.
 */
#include "ODBC/Attributes/StatementAttributes.h"

#include "DSI/Interfaces/IConnection.h"
#include "DSI/Interfaces/IStatement.h"
#include "DSI/Properties/DSIConnProperties.h"
#include "DSI/Properties/DSIStmtProperties.h"
#include "ODBC/Attributes/StatementAttributesInfo.h"
#include "ODBC/Connection/ConnectionAttributes.h"
#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "ODBC/ODBCDiagnostics/NoDataException.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/drovo_wstring.h"

#include <sqlext.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Drovo::ODBC
{
    using namespace Support;

    namespace
    {
        constexpr const char* NAMESPACE = "Drovo::ODBC";
        constexpr const char* CLASS_NAME = "StatementAttributes";

        // Where each descriptor-header attribute lives, and whether its value is an integer (handed to
        // the descriptor as the address of a pointer-sized copy) or a pointer (handed over as is).
        struct HeaderRoute
        {
            std::int32_t m_attribute;
            StatementDescriptorKind m_descriptor;
            SQLSMALLINT m_field;
            bool m_isInteger;
        };

        // The same field can serve several attributes, and the descriptor tells them apart:
        // SQL_ATTR_ROW_STATUS_PTR and SQL_ATTR_PARAM_STATUS_PTR are both
        // SQL_DESC_ARRAY_STATUS_PTR, one on the IRD and the other on the IPD. A wrong m_isInteger
        // would hand the descriptor an address where it expects a pointer value, or the reverse.
        constexpr HeaderRoute HEADER_ROUTES[] = {
            {SQL_ATTR_ROW_BIND_TYPE, STMT_DESC_ARD, SQL_DESC_BIND_TYPE, true},
            {SQL_ATTR_PARAM_BIND_OFFSET_PTR, STMT_DESC_APD, SQL_DESC_BIND_OFFSET_PTR, false},
            {SQL_ATTR_PARAM_BIND_TYPE, STMT_DESC_APD, SQL_DESC_BIND_TYPE, true},
            {SQL_ATTR_PARAM_OPERATION_PTR, STMT_DESC_APD, SQL_DESC_ARRAY_STATUS_PTR, false},
            {SQL_ATTR_PARAM_STATUS_PTR, STMT_DESC_IPD, SQL_DESC_ARRAY_STATUS_PTR, false},
            {SQL_ATTR_PARAMS_PROCESSED_PTR, STMT_DESC_IPD, SQL_DESC_ROWS_PROCESSED_PTR, false},
            {SQL_ATTR_PARAMSET_SIZE, STMT_DESC_APD, SQL_DESC_ARRAY_SIZE, true},
            {SQL_ATTR_ROW_BIND_OFFSET_PTR, STMT_DESC_ARD, SQL_DESC_BIND_OFFSET_PTR, false},
            {SQL_ATTR_ROW_OPERATION_PTR, STMT_DESC_ARD, SQL_DESC_ARRAY_STATUS_PTR, false},
            {SQL_ATTR_ROW_STATUS_PTR, STMT_DESC_IRD, SQL_DESC_ARRAY_STATUS_PTR, false},
            {SQL_ATTR_ROWS_FETCHED_PTR, STMT_DESC_IRD, SQL_DESC_ROWS_PROCESSED_PTR, false},
            {SQL_ATTR_ROW_ARRAY_SIZE, STMT_DESC_ARD, SQL_DESC_ARRAY_SIZE, true},
        };
        static_assert(12 == sizeof(HEADER_ROUTES) / sizeof(HEADER_ROUTES[0]));

        struct HandleRoute
        {
            std::int32_t m_attribute;
            StatementDescriptorKind m_descriptor;
        };

        // Reading works for all four descriptors, but SetDescHandleAttr accepts only the two
        // application ones.
        constexpr HandleRoute HANDLE_ROUTES[] = {
            {SQL_ATTR_APP_ROW_DESC, STMT_DESC_ARD},
            {SQL_ATTR_APP_PARAM_DESC, STMT_DESC_APD},
            {SQL_ATTR_IMP_ROW_DESC, STMT_DESC_IRD},
            {SQL_ATTR_IMP_PARAM_DESC, STMT_DESC_IPD},
        };
        static_assert(4 == sizeof(HANDLE_ROUTES) / sizeof(HANDLE_ROUTES[0]));

        // The values a local attribute accepts; attributes not listed accept any value.
        struct ValueRule
        {
            std::int32_t m_attribute;
            bool m_acceptsZero;
            bool m_acceptsOne;
        };

        // Only 0 and 1 can ever pass a rule. SQL_ATTR_CONCURRENCY accepts 1 but not 0 or 2, and
        // SQL_ATTR_CURSOR_TYPE accepts 0 alone, so a request for a static cursor (3) fails the
        // check.
        constexpr ValueRule VALUE_RULES[] = {
            {SQL_ATTR_NOSCAN, true, true},         {SQL_ATTR_ASYNC_ENABLE, true, true},
            {SQL_ATTR_RETRIEVE_DATA, true, true},  {SQL_ATTR_ENABLE_AUTO_IPD, true, true},
            {SQL_ATTR_METADATA_ID, true, true},    {SQL_ATTR_CURSOR_TYPE, true, false},
            {SQL_ATTR_USE_BOOKMARKS, true, false}, {SQL_ATTR_CURSOR_SCROLLABLE, true, false},
            {SQL_ATTR_CONCURRENCY, false, true},   {SQL_ATTR_CURSOR_SENSITIVITY, false, true},
        };
        static_assert(10 == sizeof(VALUE_RULES) / sizeof(VALUE_RULES[0]));

        struct DefaultRow
        {
            std::int32_t m_attribute;
            std::uint64_t m_value;
        };

        // Used when the connection has no usable value for a local attribute. A local attribute
        // without a row here makes GetNewODBCSpecDefaultValue throw, which fails the construction
        // of the statement, so a new local attribute needs its row too.
        constexpr DefaultRow DEFAULTS[] = {
            {SQL_ATTR_QUERY_TIMEOUT, 0},
            {SQL_ATTR_MAX_ROWS, 0},
            {SQL_ATTR_NOSCAN, 0},
            {SQL_ATTR_MAX_LENGTH, 0},
            {SQL_ATTR_ASYNC_ENABLE, 0},
            {SQL_ATTR_CURSOR_TYPE, 0},
            {SQL_ATTR_USE_BOOKMARKS, 0},
            {SQL_ATTR_ROW_NUMBER, 0},
            {SQL_ATTR_ENABLE_AUTO_IPD, 0},
            {SQL_ATTR_METADATA_ID, 0},
            {SQL_ATTR_CURSOR_SCROLLABLE, 0},
            {SQL_ATTR_CURSOR_SENSITIVITY, 0},
            {SQL_ATTR_CONCURRENCY, 1},
            {SQL_ROWSET_SIZE, 1},
            {SQL_ATTR_RETRIEVE_DATA, 1},
        };
        static_assert(15 == sizeof(DEFAULTS) / sizeof(DEFAULTS[0]));

        // Returns the first row whose m_attribute matches, or null. The row belongs to a constant
        // table, so the pointer stays valid and nobody frees it. Works for any row type that has
        // an m_attribute member.
        template <typename Row, std::size_t N>
        const Row* FindRow(const Row (&in_rows)[N], std::int32_t in_attribute)
        {
            for (const Row& row : in_rows)
            {
                if (row.m_attribute == in_attribute)
                {
                    return &row;
                }
            }
            return nullptr;
        }

        // An integer-like value read as an unsigned pointer-sized number; false for a string.
        bool ReadUnsigned(const AttributeData& in_value, std::uint64_t& out_value)
        {
            switch (in_value.GetAttributeType())
            {
                case ATTR_POINTER:
                    out_value = reinterpret_cast<std::uintptr_t>(in_value.GetPointerValue());
                    return true;
                case ATTR_WSTRING:
                    return false;
                // Signed values are widened with their sign: a 32-bit -1 becomes
                // 0xFFFFFFFFFFFFFFFF, not 0xFFFFFFFF, so a negative number cannot pass for a small
                // valid one.
                case ATTR_INT32:
                    out_value = static_cast<std::uint64_t>(static_cast<std::int64_t>(in_value.GetInt32Value()));
                    return true;
                case ATTR_UINT32:
                    out_value = in_value.GetUInt32Value();
                    return true;
                case ATTR_INT16:
                    out_value = static_cast<std::uint64_t>(static_cast<std::int64_t>(in_value.GetInt16Value()));
                    return true;
                case ATTR_UINT16:
                    out_value = in_value.GetUInt16Value();
                    return true;
                case ATTR_INT_NATIVE:
                    out_value = static_cast<std::uint64_t>(in_value.GetIntNativeValue());
                    return true;
                case ATTR_UINT_NATIVE:
                    out_value = in_value.GetUIntNativeValue();
                    return true;
            }
            // Reached only for a type value outside the enumerators above; out_value is then left
            // as the caller set it, as it is for a string.
            return false;
        }

        std::vector<drovo_wstring> IdParameter(std::int32_t in_attribute)
        {
            return std::vector<drovo_wstring>{drovo_wstring(std::to_string(in_attribute))};
        }

        // The ordinary error for an id that neither the standard tables nor the data store know.
        // ThrowMisrouted uses the same message but raises ODBCInternalException, because there the
        // fault lies in the driver's own routing.
        [[noreturn]] void ThrowInvalidAttrIdent(std::int32_t in_attribute)
        {
            DROVO_THROW(MakeError(ODBCMessage::InvalidAttrIdent, IdParameter(in_attribute)));
        }

        // An id routed to a descriptor function it does not belong to.
        [[noreturn]] void ThrowMisrouted(std::int32_t in_attribute)
        {
            DROVO_THROW(ODBCInternalException(ODBCMessage::InvalidAttrIdent, IdParameter(in_attribute)));
        }

        [[noreturn]] void Throw(ODBCMessage in_id)
        {
            DROVO_THROW(MakeError(in_id));
        }

        // The data store numbers its properties differently from ODBC, so attribute ids must pass
        // through here before a GetProperty, SetProperty or IsValueSupported call. An attribute
        // classed as a data-store one but without a mapping ends in ThrowMisrouted. Custom
        // attributes skip this step and keep their own number.
        std::int32_t DSIPropertyOf(std::int32_t in_attribute)
        {
            std::int32_t property = 0;
            if (!DSI::DSIStmtProperties::MapODBCAttribute(in_attribute, property))
            {
                ThrowMisrouted(in_attribute);
            }
            return property;
        }

        // The data-store connection's value behind SQL_ATTR_AUTO_IPD, or null when it has none.
        const AttributeData* GetAutoIPDProperty(DSI::IConnection& in_connection)
        {
            std::int32_t property = 0;
            if (!DSI::DSIConnProperties::GetAttributePropertyKey(SQL_ATTR_AUTO_IPD, property))
            {
                return nullptr;
            }
            return in_connection.GetProperty(property);
        }
    }

    // The order matters. The store is filled first, so that a change reported by the connection
    // after registration finds every local value in place. The statement's default query timeout
    // comes last, so a nonzero one wins over a timeout copied from the connection.
    StatementAttributes::StatementAttributes(IStatementAttributesHost& in_statement,
                                             ConnectionAttributes* in_connectionAttributes)
        : Attributes(&in_statement.GetDiagManager()), m_statement(in_statement),
          m_connectionAttributes(in_connectionAttributes)
    {
        InitializeDefaults(in_connectionAttributes);
        CopyConnectionDSIAttributes(in_connectionAttributes);
        if (nullptr != m_connectionAttributes)
        {
            m_connectionAttributes->RegisterListener(this);
        }
        try
        {
            // Zero is skipped along with an absent value, so neither overrides a timeout that was
            // copied from the connection.
            const std::optional<SQLULEN> timeout = m_statement.GetDefaultQueryTimeout();
            if (timeout.has_value() && (0 != *timeout))
            {
                // The number travels inside the pointer argument, as it does in SQLSetStmtAttr: a
                // timeout of 30 is passed as the pointer value 30. Going through SetAttribute
                // gives it the same support check and substitution as an application's value.
                SetAttribute(SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(*timeout), 0);
            }
        }
        catch (...)
        {
            // A constructor that throws never gets its destructor run, so the registration has to
            // be undone here. Otherwise the connection would go on calling an object that no
            // longer exists.
            if (nullptr != m_connectionAttributes)
            {
                m_connectionAttributes->UnregisterListener(this);
            }
            throw;
        }
    }

    StatementAttributes::~StatementAttributes()
    {
        // The connection holds only a raw pointer to this object, so it must outlive the
        // statement's attributes and must be told before they go.
        if (nullptr != m_connectionAttributes)
        {
            m_connectionAttributes->UnregisterListener(this);
        }
    }

    // Gathers one value for each local attribute and then stores them all together. The value
    // comes from the connection if it has one that passes the value rules, and otherwise from
    // DEFAULTS.
    void StatementAttributes::InitializeDefaults(ConnectionAttributes* in_connectionAttributes)
    {
        // Every value is made before this object's lock is taken: the connection's attribute lock
        // ranks above it (the connection tells its listeners, us among them, under its own lock).
        std::vector<std::pair<std::int32_t, std::unique_ptr<AttributeData>>> values;

        std::uint64_t autoIPD = 0;
        const AttributeData* connectionAutoIPD = GetAutoIPDProperty(m_statement.GetDSIConnection());
        // The result is 1 only if the data store reports exactly 1 and the statement confirms that
        // it can populate the descriptor. A reported 1 without that confirmation gives 0, and so
        // does a missing or string property.
        if ((nullptr != connectionAutoIPD) && ReadUnsigned(*connectionAutoIPD, autoIPD))
        {
            autoIPD = ((1 == autoIPD) && m_statement.IsAutoIPDPopulationConfirmed()) ? 1 : 0;
        }
        else
        {
            autoIPD = 0;
        }
        values.emplace_back(SQL_ATTR_ENABLE_AUTO_IPD,
                            std::unique_ptr<AttributeData>(AttributeData::MakeNewAttributeDataFromUIntNative(autoIPD)));

        std::size_t count = 0;
        const std::int32_t* local = StatementAttributesInfo::GetLocalAttributes(count);
        for (std::size_t index = 0; index < count; ++index)
        {
            const std::int32_t attribute = local[index];
            // Already computed above. A second entry would be stored after the first and replace
            // it.
            if (SQL_ATTR_ENABLE_AUTO_IPD == attribute)
            {
                continue;
            }
            const AttributeData* connectionValue =
                (nullptr == in_connectionAttributes) ? nullptr : in_connectionAttributes->GetODBCAttribute(attribute);
            Support::AutoPtr<AttributeData> value;
            // An unsuitable connection value is dropped silently, without a warning or error. A
            // connection-level SQL_ATTR_CONCURRENCY of 2, for example, fails its rule and the
            // statement starts with 1.
            if ((nullptr == connectionValue) || !IsValidODBCSpecValue(attribute, connectionValue))
            {
                value = GetNewODBCSpecDefaultValue(attribute);
            }
            else if (SQL_ATTR_METADATA_ID == attribute)
            {
                // The connection keeps it as a 32-bit flag; statements read it pointer-sized.
                std::uint64_t flag = 0;
                ReadUnsigned(*connectionValue, flag);
                value = AttributeData::MakeNewAttributeDataFromUIntNative(static_cast<std::uint32_t>(flag));
            }
            else
            {
                // A clone, because the store owns and later frees what it holds, while this value
                // still belongs to the connection.
                value = connectionValue->Clone();
            }
            values.emplace_back(attribute, std::move(value));
        }

        CriticalSectionLock lock(m_lock);
        for (auto& [attribute, value] : values)
        {
            StoreValue(attribute, std::move(value));
        }
    }

    // Hands the data-store statement a copy of each data-store attribute that was set on the
    // connection before this statement existed. Attributes the connection has no value for keep
    // whatever the data-store statement started with.
    void StatementAttributes::CopyConnectionDSIAttributes(ConnectionAttributes* in_connectionAttributes)
    {
        if (nullptr == in_connectionAttributes)
        {
            return;
        }
        DSI::IStatement& dsiStatement = m_statement.GetDSIStatement();
        std::size_t count = 0;
        const std::int32_t* dsiAttributes = StatementAttributesInfo::GetDSIAttributes(count);
        for (std::size_t index = 0; index < count; ++index)
        {
            const std::int32_t attribute = dsiAttributes[index];
            const AttributeData* connectionValue = in_connectionAttributes->GetStoredStatementAttribute(attribute);
            if (nullptr == connectionValue)
            {
                continue;
            }
            const std::int32_t property = DSIPropertyOf(attribute);
            Support::AutoPtr<AttributeData> copy(connectionValue->Clone());
            // An unsupported value is skipped without substitution, warning or error, unlike in
            // SetAttribute, where the application is waiting for an answer about that one value.
            if (dsiStatement.IsValueSupported(property, copy.get()))
            {
                dsiStatement.SetProperty(property, std::move(copy));
            }
        }
    }

    // Called by the connection when one of its attributes changes. Only local and data-store
    // statement attributes go on to SetAttribute; purely connection-level ids, custom ids and
    // SQL_ATTR_ASYNC_ENABLE are ignored. A value this statement rejects makes SetAttribute throw,
    // and the exception leaves through this call.
    void StatementAttributes::OnAttributeChanged(std::int32_t in_attribute, SQLPOINTER in_value, SQLINTEGER in_length)
    {
        if ((SQL_ATTR_ASYNC_ENABLE == in_attribute) || !(StatementAttributesInfo::IsLocalAttribute(in_attribute) ||
                                                         StatementAttributesInfo::IsDSIAttribute(in_attribute)))
        {
            return;
        }
        SetAttribute(in_attribute, in_value, in_length);
    }

    // Posts a warning row and returns normally, so the set that caused it still succeeds.
    void StatementAttributes::PostOptionValueChanged()
    {
        PostWarningRow(m_statement.GetDiagManager(), ODBCMessage::OptAttrValChangedWarn);
    }

    // Checks run from the most specific refusal to the general one: async support, read-only ids,
    // descriptor routing, auto IPD, and then type lookup and conversion. Nothing is stored or
    // handed to the data store until the value has been converted and, for standard attributes,
    // accepted. The lock is held throughout, listener calls included, so a listener that reads
    // this object back on the same thread relies on the lock being re-entrant.
    void StatementAttributes::SetAttribute(std::int32_t in_attribute, SQLPOINTER in_value, SQLINTEGER in_length)
    {
        ILogger* log = m_statement.GetLog();
        TRACE_LOG_SWALLOW_EXCEPTIONS(log, NAMESPACE, CLASS_NAME, "SetAttribute", "%d", in_attribute);
        CriticalSectionLock lock(m_lock);
        // For integer attributes the pointer itself is the number, so the comparisons below read
        // its bits and never dereference it.
        const auto valueBits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(in_value));

        if ((SQL_ATTR_ASYNC_ENABLE == in_attribute) && (SQL_ASYNC_ENABLE_ON == valueBits))
        {
            // A connection that reports no mode cannot run anything asynchronously either.
            const AttributeData* mode = m_statement.GetConnectionInfoProperty(SQL_ASYNC_MODE);
            // Only turning async on is checked against the connection; turning it off needs no
            // support. The mode is compared as 32 bits, the width of this information value.
            std::uint64_t asyncMode = SQL_AM_NONE;
            if ((nullptr == mode) || !ReadUnsigned(*mode, asyncMode) ||
                (SQL_AM_NONE == static_cast<std::uint32_t>(asyncMode)))
            {
                Throw(ODBCMessage::SetAsyncEnabNotSupported);
            }
        }

        // Must come before the descriptor routing, so that a read-only id is refused here with its
        // specific message instead of reaching a setter.
        if (StatementAttributesInfo::IsReadOnlyAttribute(in_attribute))
        {
            if ((SQL_ATTR_IMP_ROW_DESC == in_attribute) || (SQL_ATTR_IMP_PARAM_DESC == in_attribute))
            {
                Throw(ODBCMessage::CannotSetImpDescHandle);
            }
            Throw(ODBCMessage::CannotSetReadOnlyAttr);
        }

        // Descriptor fields are no statement defaults of the connection: nobody is told of them.
        if (StatementAttributesInfo::IsDescriptorHeaderAttribute(in_attribute))
        {
            SetDescHeaderAttr(in_attribute, in_value);
            return;
        }
        if (StatementAttributesInfo::IsDescriptorHandleAttribute(in_attribute))
        {
            SetDescHandleAttr(in_attribute, in_value);
            return;
        }

        DSI::IStatement& dsiStatement = m_statement.GetDSIStatement();

        if (SQL_ATTR_ENABLE_AUTO_IPD == in_attribute)
        {
            const AttributeData* connectionAutoIPD = GetAutoIPDProperty(m_statement.GetDSIConnection());
            std::uint64_t autoIPD = 0;
            // Stricter than InitializeDefaults, which treats an unreadable property as 0: here it
            // is an internal error, even when the application only wants to switch the feature
            // off.
            if ((nullptr == connectionAutoIPD) || !ReadUnsigned(*connectionAutoIPD, autoIPD))
            {
                DROVO_THROW(ODBCInternalException(ODBCMessage::ObtainCheckingConnAttrFailed));
            }
            // Switching off passes whatever the data store reports; only switching on needs a
            // nonzero property.
            if ((0 == autoIPD) && (SQL_TRUE == valueBits))
            {
                Throw(ODBCMessage::AutoPopIpdNotSupported);
            }
        }

        // The standard type table is asked first, so a custom property cannot redefine a standard
        // id. The last branch never returns, which is why type is always set when the conversion
        // below uses it.
        AttributeType type;
        if (StatementAttributesInfo::IsODBCAttribute(in_attribute))
        {
            type = StatementAttributesInfo::GetAttributeType(in_attribute);
        }
        else if (dsiStatement.IsCustomProperty(in_attribute))
        {
            type = dsiStatement.GetCustomPropertyType(in_attribute);
        }
        else
        {
            INFO_LOG_SWALLOW_EXCEPTIONS(log, NAMESPACE, CLASS_NAME, "SetAttribute", "Invalid attribute: %d",
                                        in_attribute);
            ThrowInvalidAttrIdent(in_attribute);
        }

        Support::AutoPtr<AttributeData> value(MakeNewAttrData(in_value, type, in_length));

        if (StatementAttributesInfo::IsLocalAttribute(in_attribute))
        {
            if (!IsValidODBCSpecValue(in_attribute, value.get()))
            {
                // The value is neither stored nor passed to listeners; the call succeeds with a
                // warning and the old cursor type remains.
                if (SQL_ATTR_CURSOR_TYPE == in_attribute)
                {
                    // Only forward-only cursors exist: keep it and say so.
                    PostOptionValueChanged();
                    return;
                }
                Throw(ODBCMessage::InvalidAttrVal);
            }
            StoreValue(in_attribute, std::move(value));
            if (SQL_ATTR_ASYNC_ENABLE == in_attribute)
            {
                // The statement is told as well as the store, so both change together. It happens
                // after StoreValue, so a rejected value never reaches the statement.
                m_statement.SetAsyncEnabled(SQL_ASYNC_ENABLE_ON == valueBits);
            }
        }
        else if (StatementAttributesInfo::IsDSIAttribute(in_attribute))
        {
            const std::int32_t property = DSIPropertyOf(in_attribute);
            if (!dsiStatement.IsValueSupported(property, value.get()))
            {
                // Only attributes marked substitutable may be changed to a nearby value; the
                // others fail outright. Say the property holds 0, the application asks for 7 and
                // the data store offers 5: 0 is cloned into m_savedValues, the warning is posted,
                // and 5 is set.
                if (!StatementAttributesInfo::IsSubstitutableAttribute(in_attribute))
                {
                    Throw(ODBCMessage::InvalidAttrVal);
                }
                Support::AutoPtr<AttributeData> closest = dsiStatement.GetNearestSupportedValue(property, value.get());
                if (nullptr == closest)
                {
                    Throw(ODBCMessage::InvalidAttrVal);
                }
                const AttributeData* current = dsiStatement.GetProperty(property);
                if (nullptr != current)
                {
                    // Cloned before SetProperty below replaces the current value, since afterwards
                    // the old one could no longer be read for RevertToSavedSettings.
                    m_savedValues[in_attribute] = current->Clone();
                }
                PostOptionValueChanged();
                value = std::move(closest);
            }
            dsiStatement.SetProperty(property, std::move(value));
        }
        else
        {
            // Custom ids are passed unmapped and without a support check here; judging the value
            // is left to the data-store statement.
            dsiStatement.SetCustomProperty(in_attribute, std::move(value));
        }

        // Reached only after a successful change. Listeners get the application's original
        // argument, so after a substitution they see the requested value and not the one that was
        // set.
        NotifyListeners(in_attribute, in_value, in_length);
    }

    // Descriptor attributes are answered by the descriptors and never reach GetAttributeData. For
    // a descriptor handle out_length is not written; the other routes receive it as given.
    void StatementAttributes::GetAttribute(std::int32_t in_attribute, SQLPOINTER out_value, SQLINTEGER in_bufferLength,
                                           SQLINTEGER* out_length)
    {
        CriticalSectionLock lock(m_lock);
        if (StatementAttributesInfo::IsDescriptorHeaderAttribute(in_attribute))
        {
            GetDescHeaderAttr(in_attribute, out_value, in_bufferLength, out_length);
            return;
        }
        if (StatementAttributesInfo::IsDescriptorHandleAttribute(in_attribute))
        {
            GetDescHandleAttr(in_attribute, out_value);
            return;
        }
        ExtractAttrData(&m_statement.GetDiagManager(), GetAttributeData(in_attribute), in_bufferLength, out_value,
                        out_length);
    }

    // Returns the value object itself, still owned by its holder, and not a copy. The lock ends
    // with this call and StoreValue frees the value it replaces, so a caller must not keep the
    // pointer across a later set of the same attribute.
    const AttributeData* StatementAttributes::GetAttribute(std::int32_t in_attribute)
    {
        CriticalSectionLock lock(m_lock);
        return GetAttributeData(in_attribute);
    }

    // The caller holds m_lock. Looks in the local store, then the mapped data-store properties,
    // then the custom ones. A missing local value is reported as NoDataException, while an id that
    // none of the three knows raises InvalidAttrIdent.
    const AttributeData* StatementAttributes::GetAttributeData(std::int32_t in_attribute)
    {
        if (StatementAttributesInfo::IsLocalAttribute(in_attribute))
        {
            const AttributeData* stored = FindValue(in_attribute);
            if (nullptr == stored)
            {
                DROVO_THROW(NoDataException(ODBCMessage::AttrValNotFound));
            }
            return stored;
        }
        DSI::IStatement& dsiStatement = m_statement.GetDSIStatement();
        if (StatementAttributesInfo::IsDSIAttribute(in_attribute))
        {
            return dsiStatement.GetProperty(DSIPropertyOf(in_attribute));
        }
        if (dsiStatement.IsCustomProperty(in_attribute))
        {
            return dsiStatement.GetCustomProperty(in_attribute);
        }
        ThrowInvalidAttrIdent(in_attribute);
    }

    bool StatementAttributes::IsCustomAttribute(std::int32_t in_attribute)
    {
        CriticalSectionLock lock(m_lock);
        return m_statement.GetDSIStatement().IsCustomProperty(in_attribute);
    }

    AttributeType StatementAttributes::GetCustomAttributeType(std::int32_t in_attribute)
    {
        CriticalSectionLock lock(m_lock);
        DSI::IStatement& dsiStatement = m_statement.GetDSIStatement();
        // Checked first, so an id that is no custom property gives an ODBC error and the data
        // store is never asked for its type.
        if (!dsiStatement.IsCustomProperty(in_attribute))
        {
            ThrowInvalidAttrIdent(in_attribute);
        }
        return dsiStatement.GetCustomPropertyType(in_attribute);
    }

    void StatementAttributes::GetDescHandleAttr(std::int32_t in_attribute, SQLPOINTER out_value)
    {
        const HandleRoute* route = FindRow(HANDLE_ROUTES, in_attribute);
        if (nullptr == route)
        {
            ThrowMisrouted(in_attribute);
        }
        const SQLHANDLE handle = m_statement.GetDescriptorHandle(route->m_descriptor);
        // A null out_value only skips the write; the id has been checked and the handle fetched by
        // then.
        if (nullptr != out_value)
        {
            *static_cast<SQLHANDLE*>(out_value) = handle;
        }
    }

    void StatementAttributes::GetDescHeaderAttr(std::int32_t in_attribute, SQLPOINTER out_value,
                                                SQLINTEGER in_bufferLength, SQLINTEGER* out_length)
    {
        const HeaderRoute* route = FindRow(HEADER_ROUTES, in_attribute);
        if (nullptr == route)
        {
            ThrowMisrouted(in_attribute);
        }
        m_statement.GetDescriptorHeaderField(route->m_descriptor, route->m_field, out_value, in_bufferLength,
                                             out_length);
    }

    // Chooses which application descriptor the statement uses. UseAppDescriptor gets null both for
    // a null handle and for the statement's own implicit descriptor of the same kind, so passing
    // that original handle back has the same effect as passing null. An explicit descriptor is
    // taken only from the same connection.
    void StatementAttributes::SetDescHandleAttr(std::int32_t in_attribute, SQLPOINTER in_handle)
    {
        if ((SQL_ATTR_APP_ROW_DESC != in_attribute) && (SQL_ATTR_APP_PARAM_DESC != in_attribute))
        {
            ThrowMisrouted(in_attribute);
        }
        const bool isRow = (SQL_ATTR_APP_ROW_DESC == in_attribute);
        const StatementDescriptorKind kind = isRow ? STMT_DESC_ARD : STMT_DESC_APD;
        if (nullptr == in_handle)
        {
            m_statement.UseAppDescriptor(kind, nullptr);
            return;
        }
        switch (m_statement.MatchAppDescriptor(in_handle))
        {
            case APP_DESC_UNKNOWN:
                // A handle that names no application descriptor is no valid value.
                Throw(ODBCMessage::InvalidAttrVal);
            case APP_DESC_EXPLICIT_SAME_CONNECTION:
                m_statement.UseAppDescriptor(kind, in_handle);
                return;
            case APP_DESC_EXPLICIT_OTHER_CONNECTION:
                Throw(ODBCMessage::ExplAppDescHandleNotFromSameConn);
            case APP_DESC_OWN_IMPLICIT_ARD:
                // An implicit descriptor can return only to its own role: the statement's implicit
                // ARD offered as SQL_ATTR_APP_PARAM_DESC is refused, just as its implicit APD is
                // for rows below.
                if (!isRow)
                {
                    Throw(ODBCMessage::ImplicitAppDescHandleNotOrig);
                }
                m_statement.UseAppDescriptor(kind, nullptr);
                return;
            case APP_DESC_OWN_IMPLICIT_APD:
                if (isRow)
                {
                    Throw(ODBCMessage::ImplicitAppDescHandleNotOrig);
                }
                m_statement.UseAppDescriptor(kind, nullptr);
                return;
            case APP_DESC_OTHER_IMPLICIT:
                Throw(ODBCMessage::ImplicitAppDescHandleNotOrig);
        }
        // Throw never returns, so the cases above do not fall through; this line catches a match
        // result outside the listed ones.
        Throw(ODBCMessage::InvalidAttrVal);
    }

    void StatementAttributes::SetDescHeaderAttr(std::int32_t in_attribute, SQLPOINTER in_value)
    {
        const HeaderRoute* route = FindRow(HEADER_ROUTES, in_attribute);
        if (nullptr == route)
        {
            ThrowMisrouted(in_attribute);
        }
        if (route->m_isInteger)
        {
            // A row array size of 10 arrives as the pointer value 10. It is copied into a local
            // and the descriptor gets that local's address, which is valid only during the call,
            // so the descriptor must read the number before returning.
            SQLULEN copy = static_cast<SQLULEN>(reinterpret_cast<std::uintptr_t>(in_value));
            m_statement.SetDescriptorHeaderField(route->m_descriptor, route->m_field, &copy);
            return;
        }
        m_statement.SetDescriptorHeaderField(route->m_descriptor, route->m_field, in_value);
    }

    // Puts back the values that SetAttribute saved when it substituted another. Listeners are not
    // told and no support check is made, since each saved value was in force before. With nothing
    // saved it does nothing, so calling it again is harmless.
    void StatementAttributes::RevertToSavedSettings()
    {
        CriticalSectionLock lock(m_lock);
        while (!m_savedValues.empty())
        {
            const auto first = m_savedValues.begin();
            // The id and the value are taken out before the entry is erased, because the iterator
            // is invalid afterwards. Erasing before applying also means that a failure below drops
            // this entry only: the rest stay saved for a later call, and the loop cannot meet the
            // same entry twice.
            const std::int32_t attribute = first->first;
            Support::AutoPtr<AttributeData> saved(first->second.release());
            m_savedValues.erase(first);

            if (StatementAttributesInfo::IsLocalAttribute(attribute))
            {
                if (nullptr == FindValue(attribute))
                {
                    DROVO_THROW(ODBCInternalException(ODBCMessage::RevertAttrValueToOrigFailed));
                }
                StoreValue(attribute, std::move(saved));
                continue;
            }
            std::int32_t property = 0;
            if (!StatementAttributesInfo::IsDSIAttribute(attribute) ||
                !DSI::DSIStmtProperties::MapODBCAttribute(attribute, property))
            {
                DROVO_THROW(ODBCInternalException(ODBCMessage::RevertAttrValueToOrigFailed));
            }
            m_statement.GetDSIStatement().SetProperty(property, std::move(saved));
        }
    }

    Support::AutoPtr<AttributeData> StatementAttributes::GetNewODBCSpecDefaultValue(std::int32_t in_attribute)
    {
        const DefaultRow* row = FindRow(DEFAULTS, in_attribute);
        if (nullptr == row)
        {
            DROVO_THROW(ODBCInternalException(ODBCMessage::ObtainDefaultStmtAttrValueFailed));
        }
        return AttributeData::MakeNewAttributeDataFromUIntNative(row->m_value);
    }

    // Tests a value against VALUE_RULES after widening it to 64 bits, so a 32-bit flag from the
    // connection and a pointer-sized one from the application are judged alike. An attribute
    // without a rule passes before the value is looked at, even if it is null; with a rule, a null
    // or string value fails.
    bool StatementAttributes::IsValidODBCSpecValue(std::int32_t in_attribute, const AttributeData* in_value)
    {
        const ValueRule* rule = FindRow(VALUE_RULES, in_attribute);
        if (nullptr == rule)
        {
            return true;
        }
        std::uint64_t value = 0;
        if ((nullptr == in_value) || !ReadUnsigned(*in_value, value))
        {
            return false;
        }
        return ((0 == value) && rule->m_acceptsZero) || ((1 == value) && rule->m_acceptsOne);
    }
}
