/*
 * Keeps a statement's properties as owned values in one map and judges proposed values against
 * limits held as properties in that same map. A caller asks IsValueSupported() or
 * GetNearestSupportedValue() first and then stores with SetProperty(), which makes no check of its
 * own. Limits are read afresh at each question, so storing a new limit changes later answers but
 * leaves values already stored as they are. Messages and logging are passed to the parent
 * connection.
 */
#include "DSI/Core/DSIStatement.h"

#include "DSI/Exceptions/DSIException.h"
#include "DSI/Interfaces/IConnection.h"
#include "DSI/Properties/DSIStmtProperties.h"
#include "Support/TypedDataWrapper/NumberConverter.h"

namespace Drovo::DSI
{
    using Support::AttributeData;
    using Support::drovo_wstring;

    namespace
    {
        std::vector<drovo_wstring> KeyParameter(std::int32_t in_key)
        {
            return {Support::NumberConverter::ConvertInt32ToWString(in_key)};
        }
    }

    DSIStatement::DSIStatement(IConnection* in_connection, bool in_useDefaults)
        : m_warningListener(nullptr), m_connection(in_connection)
    {
        // Without defaults the map starts empty: GetProperty() throws for an id until
        // SetProperty() stores it, and no limit bounds anything.
        if (!in_useDefaults)
        {
            return;
        }
        for (const auto& entry : DSIStmtProperties::GetDefaults())
        {
            // Cloned because the default table keeps its own values; this statement may replace
            // its copies freely.
            m_properties.emplace(entry.first, entry.second->Clone());
        }
    }

    DSIStatement::~DSIStatement() = default;

    Support::SharedRef<DSIMessageSource> DSIStatement::GetMessageSource()
    {
        return m_connection->GetMessageSource();
    }

    void DSIStatement::CopyProperties(DSIStmtPropertyMap& io_properties)
    {
        // Cleared first because emplace() keeps an existing entry, so an old value of the caller's
        // would otherwise survive.
        io_properties.clear();
        for (const auto& entry : m_properties)
        {
            io_properties.emplace(entry.first, entry.second->Clone());
        }
    }

    const AttributeData* DSIStatement::GetCustomProperty(std::int32_t in_key)
    {
        DROVO_THROW(DSIException(DSIMessage::CustomPropNotFound, KeyParameter(in_key)));
    }

    Support::AttributeType DSIStatement::GetCustomPropertyType(std::int32_t in_key)
    {
        // GetCustomProperty() throws in this class, so a type comes back only where a derived
        // class overrides it.
        return GetCustomProperty(in_key)->GetAttributeType();
    }

    Support::ILogger* DSIStatement::GetLog()
    {
        return m_connection->GetLog();
    }

    bool DSIStatement::ReadLimit(std::int32_t in_limitKey, bool in_isMaximum, std::uint64_t& out_value) const
    {
        // A missing limit leaves out_value untouched. A stored maximum of 0 is written to
        // out_value but still answers false, while a stored minimum of 0 counts as a bound.
        const auto found = m_properties.find(in_limitKey);
        if (m_properties.end() == found)
        {
            return false;
        }
        out_value = found->second->GetUIntNativeValue();
        return !in_isMaximum || (0 != out_value);
    }

    Support::AutoPtr<AttributeData> DSIStatement::GetNearestSupportedValue(std::int32_t in_key,
                                                                           const AttributeData* in_value)
    {
        std::int32_t maxKey = 0;
        std::int32_t minKey = 0;
        if (!DSIStmtProperties::LookupLimitProperties(in_key, maxKey, minKey))
        {
            return nullptr;
        }
        std::uint64_t maxValue = 0;
        std::uint64_t minValue = 0;
        const bool hasMax = ReadLimit(maxKey, true, maxValue);
        const bool hasMin = ReadLimit(minKey, false, minValue);
        // Equal limits give null whatever in_value is, so null does not prove that the value is
        // supported.
        if (hasMax && hasMin && (maxValue == minValue))
        {
            return nullptr;
        }
        const std::uint64_t value = in_value->GetUIntNativeValue();
        // With limits 10 and 100, a value of 500 gives a copy of 100, 3 gives a copy of 10, and 50
        // gives null. at() cannot throw here, since ReadLimit() has just found the key.
        if (hasMax && (value > maxValue))
        {
            return m_properties.at(maxKey)->Clone();
        }
        if (hasMin && (value < minValue))
        {
            return m_properties.at(minKey)->Clone();
        }
        return nullptr;
    }

    const AttributeData* DSIStatement::GetProperty(std::int32_t in_key)
    {
        const auto found = m_properties.find(in_key);
        if (m_properties.end() == found)
        {
            DROVO_THROW(DSIException(DSIMessage::DSIStmtPropNotFound, KeyParameter(in_key)));
        }
        // The map keeps ownership; the pointer must not be used after the same key is set again.
        return found->second.Get();
    }

    bool DSIStatement::IsValueSupported(std::int32_t in_key, const AttributeData* in_value)
    {
        const std::uint64_t value = in_value->GetUIntNativeValue();
        if ((DSI_STMT_RETRIEVE_DATA == in_key) || (DSI_STMT_NOSCAN == in_key))
        {
            return value <= 1;
        }
        std::int32_t maxKey = 0;
        std::int32_t minKey = 0;
        // A key without limits throws here, whereas GetNearestSupportedValue() answers null for
        // it.
        if (!DSIStmtProperties::LookupLimitProperties(in_key, maxKey, minKey))
        {
            DROVO_THROW(DSIException(DSIMessage::DSIStmtPropLimitNotFound, KeyParameter(in_key)));
        }
        std::uint64_t maxValue = 0;
        std::uint64_t minValue = 0;
        const bool hasMax = ReadLimit(maxKey, true, maxValue);
        const bool hasMin = ReadLimit(minKey, false, minValue);
        // An absent bound passes: with a stored maximum of 0 and a minimum of 10, the value
        // 1000000 is supported and 9 is not.
        return (!hasMax || (value <= maxValue)) && (!hasMin || (value >= minValue));
    }

    void DSIStatement::SetCustomProperty(std::int32_t in_key, Support::AutoPtr<AttributeData> in_value)
    {
        in_value.Reset();
        DROVO_THROW(DSIException(DSIMessage::CustomPropNotFoundGeneral, KeyParameter(in_key)));
    }

    void DSIStatement::SetProperty(std::int32_t in_key, Support::AutoPtr<AttributeData> in_value)
    {
        // Adds or replaces. in_value must not be null, because the readers dereference stored
        // values without a test.
        m_properties.insert_or_assign(in_key, std::move(in_value));
    }
}
