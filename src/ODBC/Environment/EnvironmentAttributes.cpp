/*
 * Stores and returns the attributes of an ODBC environment, keeping some as properties of the
 * data-store environment and the rest in a local map. SetAttribute looks up the attribute's type,
 * builds a typed value from the caller's pointer, stores it in one of the two places and tells the
 * listeners; GetAttribute finds the value through GetAttributeData and copies it out in the form
 * its type calls for. Except for the ODBC version itself, attributes can be neither set nor read
 * until that version has been set. One recursive lock, shared by all environments, covers these
 * steps.
 */
#include "ODBC/Environment/EnvironmentAttributes.h"

#include "DSI/Interfaces/IEnvironment.h"
#include "ODBC/DrovoWStringHelper.h"
#include "ODBC/Environment/Environment.h"
#include "ODBC/ODBCDiagnostics/NoDataException.h"
#include "ODBC/ODBCDiagnostics/ODBCCodeNames.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/ILogger.h"
#include "Support/PlatformAbstraction/IODBCStringConverter.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/ProcessLocks.h"

#include <sqlext.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace Drovo::ODBC
{
    using namespace Drovo::Support;

    namespace
    {
        CriticalSection& EnvironmentsAttributesLock()
        {
            static CriticalSection& s_lock =
                MakeProcessSection("environments' attributes", ProcessLockRank::EnvironmentAttributes);
            return s_lock;
        }

        // Made at load as well, so that fork knows it before any thread can hold it.
        [[maybe_unused]] CriticalSection& s_attributesLockAtLoad = EnvironmentsAttributesLock();

        // ODBC environment attributes kept by the data-store environment, with its property keys.
        constexpr std::array<std::pair<std::int32_t, std::int32_t>, 5> s_propertyMap = {{
            {0, DSI::DSI_ENV_KEY_2},
            {SQL_ATTR_ODBC_VERSION, DSI::DSI_ENV_ODBC_VERSION},
            {ENV_ATTR_APPLICATION_KEY, DSI::DSI_ENV_KEY_5},
            {ENV_ATTR_PRIVATE_DRIVER_LOCATION, DSI::DSI_ENV_KEY_6},
            {SQL_ATTR_OUTPUT_NTS, DSI::DSI_ENV_OUTPUT_NTS},
        }};
        static_assert(s_propertyMap.size() == 5);

        // Decides where an attribute lives: true means in the data-store environment under
        // out_key, false in m_local, with out_key left untouched.
        bool FindProperty(std::int32_t in_attribute, std::int32_t& out_key)
        {
            for (const auto& [attribute, key] : s_propertyMap)
            {
                if (attribute == in_attribute)
                {
                    out_key = key;
                    return true;
                }
            }
            return false;
        }

        // Byte order makes no difference to the code: both UTF-16 forms give 1 and both UTF-32
        // forms give 3. An encoding outside the listed ones gives 0.
        std::uint32_t DriverManagerEncodingCode()
        {
            const EncodingType encoding = drovo_wstring::GetDriverManagerEncoding();
            if ((ENC_UTF16_LE == encoding) || (ENC_UTF16_BE == encoding))
            {
                return 1;
            }
            if (ENC_UTF8 == encoding)
            {
                return 2;
            }
            if ((ENC_UTF32_LE == encoding) || (ENC_UTF32_BE == encoding))
            {
                return 3;
            }
            return 0;
        }

        // Being noreturn, it can close a switch case or a function without a break or return after
        // it.
        [[noreturn]] void ThrowInternal(ODBCMessage in_id)
        {
            DROVO_THROW(MakeError(in_id));
        }
    }

    // m_types names the attributes that can be set, and m_local receives the defaults of those not
    // kept by the data-store environment. To make a new attribute settable, give it a type here;
    // without an entry in s_propertyMap it is stored locally.
    EnvironmentAttributes::EnvironmentAttributes(Environment& io_environment)
        : m_environment(io_environment), m_lock(EnvironmentsAttributesLock())
    {
        m_types[SQL_ATTR_ODBC_VERSION] = ATTR_INT32;
        m_types[SQL_ATTR_CONNECTION_POOLING] = ATTR_UINT32;
        m_types[SQL_ATTR_CP_MATCH] = ATTR_UINT32;
        m_types[ENV_ATTR_APPLICATION_KEY] = ATTR_WSTRING;
        m_types[ENV_ATTR_PRIVATE_DRIVER_LOCATION] = ATTR_WSTRING;
        m_types[SQL_ATTR_OUTPUT_NTS] = ATTR_INT32;
        m_local[SQL_ATTR_CONNECTION_POOLING] = AttributeData::MakeNewAttributeDataFromUInt32(SQL_CP_OFF);
        m_local[SQL_ATTR_CP_MATCH] = AttributeData::MakeNewAttributeDataFromUInt32(SQL_CP_STRICT_MATCH);
        // Has no entry in m_types, so it can be read but not set. The encoding is taken once, when
        // the environment is made.
        m_local[SQL_ATTR_DRIVER_MANAGER_ENCODING] =
            AttributeData::MakeNewAttributeDataFromUInt32(DriverManagerEncodingCode());
    }

    EnvironmentAttributes::~EnvironmentAttributes() = default;

    // SetAttribute and GetAttributeData call this with m_lock already held, so the section has to
    // allow the same thread to enter again.
    void EnvironmentAttributes::CheckFunctionSequenceError()
    {
        CriticalSectionLock lock(m_lock);
        if (!m_isODBCVersionSet)
        {
            DROVO_THROW(MakeError(ODBCMessage::FuncSeqErr));
        }
    }

    bool EnvironmentAttributes::IsODBCVersionSet()
    {
        CriticalSectionLock lock(m_lock);
        return m_isODBCVersionSet;
    }

    // The value is fully built and checked before anything is stored, so a bad type, length or
    // version leaves the old value in place.
    void EnvironmentAttributes::SetAttribute(std::int32_t in_attribute, SQLPOINTER in_value, SQLINTEGER in_length)
    {
        CriticalSectionLock lock(m_lock);
        ENTRANCE_LOG(m_environment.GetLog(), "Drovo::ODBC", "EnvironmentAttributes", "SetAttribute", "unused");
        // The version is exempt because setting it is what lifts the restriction.
        if (SQL_ATTR_ODBC_VERSION != in_attribute)
        {
            CheckFunctionSequenceError();
        }
        // Looked up with find, as operator[] would add the unknown attribute to the map with a
        // default type.
        const auto type = m_types.find(in_attribute);
        if (m_types.end() == type)
        {
            ThrowInternal(ODBCMessage::CannotFindAttrType);
        }

        Support::AutoPtr<AttributeData> value;
        // Integer attributes travel in the pointer itself and are not read through it:
        // SQL_OV_ODBC3 arrives as a pointer with the value 3 and is stored as the 32-bit integer
        // 3. Higher bits are dropped by the casts below.
        const auto pointerValue = reinterpret_cast<std::intptr_t>(in_value);
        switch (type->second)
        {
            case ATTR_INT32:
                value = AttributeData::MakeNewAttributeDataFromInt32(static_cast<std::int32_t>(pointerValue));
                break;
            case ATTR_UINT32:
                value = AttributeData::MakeNewAttributeDataFromUInt32(static_cast<std::uint32_t>(pointerValue));
                break;
            case ATTR_WSTRING:
            {
                // A second gate for strings: an attribute given ATTR_WSTRING in the constructor is
                // still refused until it is named here too.
                if ((ENV_ATTR_APPLICATION_KEY != in_attribute) && (ENV_ATTR_PRIVATE_DRIVER_LOCATION != in_attribute))
                {
                    ThrowInternal(ODBCMessage::AttrTypeNotSupported);
                }
                drovo_wstring text;
                // A null pointer stores an empty string, and the length is then not looked at.
                if (nullptr != in_value)
                {
                    if ((in_length < 0) && (SQL_NTS != in_length))
                    {
                        DROVO_THROW(MakeError(ODBCMessage::InvalidStrOrBuffLen));
                    }
                    Platform::GetPlatform()->GetODBCStringConverter()->ConvertSQLWCHARCharsToWString(
                        in_value, in_length, true, text, false);
                }
                value = AttributeData::MakeNewAttributeDataFromWString(std::move(text));
                break;
            }
            // The constructor gives none of these types to an attribute. They are refused so that
            // an empty value can never reach the store below.
            case ATTR_POINTER:
            case ATTR_INT16:
            case ATTR_UINT16:
            case ATTR_INT_NATIVE:
            case ATTR_UINT_NATIVE:
                ThrowInternal(ODBCMessage::AttrTypeNotSupported);
        }

        if (SQL_ATTR_ODBC_VERSION == in_attribute)
        {
            // Checked before anything is stored, so a rejected version leaves no trace.
            INFO_LOG(m_environment.GetLog(), "Drovo::ODBC", "EnvironmentAttributes", "SetAttribute",
                     "Setting ODBC version to: %u", static_cast<unsigned>(pointerValue));
            m_environment.GetDiagManager().SetODBCVersion(static_cast<std::int32_t>(pointerValue));
        }

        std::int32_t key = 0;
        // SQL_ATTR_OUTPUT_NTS is in the map and goes to the data-store environment;
        // SQL_ATTR_CP_MATCH is not and replaces its default in m_local.
        if (FindProperty(in_attribute, key))
        {
            m_environment.GetDSIEnvironment().SetProperty(key, std::move(value));
        }
        else
        {
            m_local[in_attribute] = std::move(value);
        }
        if (SQL_ATTR_ODBC_VERSION == in_attribute)
        {
            // Set only after the property has been stored, so a failure there leaves the other
            // attributes locked. Nothing here clears it again.
            m_isODBCVersionSet = true;
        }
        // Listeners run after the value is stored and still under m_lock. They may read attributes
        // from the callback, but must not register or unregister there, as that would change the
        // list being walked. They get the caller's raw pointer and length, not the converted
        // value.
        for (IAttributeListener* listener : m_listeners)
        {
            listener->OnAttributeChanged(in_attribute, in_value, in_length);
        }
    }

    // Returns a pointer to a value that stays with its owner, null when there is none. A later
    // SetAttribute may replace that value, which is why GetAttribute holds m_lock until it has
    // finished reading.
    const AttributeData* EnvironmentAttributes::GetAttributeData(std::int32_t in_attribute)
    {
        CriticalSectionLock lock(m_lock);
        // The version can be asked for before it has been set.
        if (SQL_ATTR_ODBC_VERSION != in_attribute)
        {
            CheckFunctionSequenceError();
        }
        std::int32_t key = 0;
        if (FindProperty(in_attribute, key))
        {
            return m_environment.GetDSIEnvironment().GetProperty(key);
        }
        const auto found = m_local.find(in_attribute);
        return (m_local.end() == found) ? nullptr : found->second.get();
    }

    void EnvironmentAttributes::GetAttribute(std::int32_t in_attribute, SQLPOINTER out_value,
                                             SQLINTEGER in_bufferLength, SQLINTEGER* out_length)
    {
        CriticalSectionLock lock(m_lock);
        const AttributeData* data = GetAttributeData(in_attribute);
        if (nullptr == data)
        {
            // Call in Environment.cpp answers this exception with SQL_NO_DATA.
            DROVO_THROW(NoDataException(ODBCMessage::AttrValNotFound));
        }
        switch (data->GetAttributeType())
        {
            case ATTR_INT32:
            case ATTR_UINT32:
            {
                // Signed and unsigned values share one path, since the cast keeps the bits: -1
                // becomes 0xFFFFFFFF, the same four bytes.
                const std::uint32_t bits = (ATTR_INT32 == data->GetAttributeType())
                                               ? static_cast<std::uint32_t>(data->GetInt32Value())
                                               : data->GetUInt32Value();
                if (nullptr != out_value)
                {
                    // Copied by bytes, so the application's buffer needs no particular alignment.
                    // It must hold four bytes; in_bufferLength is not consulted for fixed-size
                    // values.
                    std::memcpy(out_value, &bits, sizeof(bits));
                }
                if (nullptr != out_length)
                {
                    *out_length = sizeof(bits);
                }
                return;
            }
            case ATTR_INT16:
            case ATTR_UINT16:
            {
                // Two bytes are written and reported here, not four, so a caller with a wider
                // variable has to clear it first.
                const std::uint16_t bits = (ATTR_INT16 == data->GetAttributeType())
                                               ? static_cast<std::uint16_t>(data->GetInt16Value())
                                               : data->GetUInt16Value();
                if (nullptr != out_value)
                {
                    std::memcpy(out_value, &bits, sizeof(bits));
                }
                if (nullptr != out_length)
                {
                    *out_length = sizeof(bits);
                }
                return;
            }
            case ATTR_POINTER:
            case ATTR_INT_NATIVE:
            case ATTR_UINT_NATIVE:
            {
                // All three kinds are widened to 64 bits, so eight bytes are written and reported
                // whatever the platform's pointer size.
                const std::uint64_t bits = (ATTR_POINTER == data->GetAttributeType())
                                               ? reinterpret_cast<std::uintptr_t>(data->GetPointerValue())
                                           : (ATTR_INT_NATIVE == data->GetAttributeType())
                                               ? static_cast<std::uint64_t>(data->GetIntNativeValue())
                                               : data->GetUIntNativeValue();
                if (nullptr != out_value)
                {
                    std::memcpy(out_value, &bits, sizeof(bits));
                }
                if (nullptr != out_length)
                {
                    *out_length = sizeof(bits);
                }
                return;
            }
            case ATTR_WSTRING:
            {
                const drovo_wstring* text = data->GetWStringValue();
                // The false flag makes lengths count bytes. With UTF-16, the text "abc" and a
                // buffer of 4 bytes, the application gets "a" and a terminator, the full length of
                // 6 and warning 01004. A missing string is returned as an empty one.
                DrovoWStringHelper::DoExtract((nullptr == text) ? drovo_wstring(u"") : *text, false, out_value,
                                              static_cast<std::int32_t>(in_bufferLength), out_length,
                                              &m_environment.GetDiagManager(), nullptr);
                return;
            }
        }
        // Reached only for a type that the switch does not name, as each case returns.
        ThrowInternal(ODBCMessage::AttrDataTypeNotRecog);
    }

    // A listener registered twice is kept once, so it hears of each change once. It is not owned
    // and has to be unregistered before it is destroyed.
    void EnvironmentAttributes::RegisterListener(IAttributeListener* in_listener)
    {
        CriticalSectionLock lock(m_lock);
        if (std::find(m_listeners.begin(), m_listeners.end(), in_listener) == m_listeners.end())
        {
            m_listeners.push_back(in_listener);
        }
    }

    // Waits for m_lock, so once this returns no other thread is still calling the listener and it
    // may be destroyed. A pointer that was not registered changes nothing.
    void EnvironmentAttributes::UnregisterListener(IAttributeListener* in_listener)
    {
        CriticalSectionLock lock(m_lock);
        m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), in_listener), m_listeners.end());
    }
}
