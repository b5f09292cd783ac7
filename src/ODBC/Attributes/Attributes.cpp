/*
 * Keeps attribute values by number, tells registered listeners about changes, and converts values
 * between the untyped arguments of an ODBC call and typed AttributeData. On the way in,
 * MakeNewAttrData builds a typed value that StoreValue can keep; on the way out, FindValue
 * supplies the pointer that ExtractAttrData writes to the application's buffer. StoreValue does
 * not call NotifyListeners, so storing and announcing a change are separate steps for the caller.
 * In this source the lock guards the listener list alone, not the stored values.
 */
#include "ODBC/Attributes/Attributes.h"

#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/DrovoWStringHelper.h"
#include "ODBC/ODBCDiagnostics/NoDataException.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/drovo_wstring.h"

#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace Drovo::ODBC
{
    using namespace Support;

    namespace
    {
        // Copies a fixed-size value out and reports its size; either target may be absent.
        void WriteFixed(const void* in_source, std::size_t in_size, SQLPOINTER out_value, SQLINTEGER* out_length)
        {
            // No buffer length is checked here: a caller that passes a target must provide at
            // least in_size bytes.
            if (nullptr != out_value)
            {
                std::memcpy(out_value, in_source, in_size);
            }
            if (nullptr != out_length)
            {
                *out_length = static_cast<SQLINTEGER>(in_size);
            }
        }

        // Length in bytes of a terminated string in the driver manager's 16-bit units.
        std::int32_t TerminatedLengthInBytes(const SQLWCHAR* in_text)
        {
            // Counts units up to the terminator, which is left out of the result: "abc" gives 3
            // units, so 6 bytes. The text must be terminated, since nothing else ends the loop.
            std::int32_t units = 0;
            while (0 != in_text[units])
            {
                ++units;
            }
            return units * static_cast<std::int32_t>(sizeof(SQLWCHAR));
        }
    }

    Attributes::Attributes(DiagManager* in_diagnostics) : m_diagnostics(in_diagnostics) {}

    Attributes::~Attributes() = default;

    // A listener registered twice is kept once, so it is told once per change and a single
    // UnregisterListener removes it.
    void Attributes::RegisterListener(IAttributeListener* in_listener)
    {
        CriticalSectionLock lock(m_lock);
        if (std::find(m_listeners.begin(), m_listeners.end(), in_listener) == m_listeners.end())
        {
            m_listeners.push_back(in_listener);
        }
    }

    // An unknown listener is ignored. A notification already under way may still call the removed
    // listener from its snapshot, so it must stay alive until that walk ends.
    void Attributes::UnregisterListener(IAttributeListener* in_listener)
    {
        CriticalSectionLock lock(m_lock);
        m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), in_listener), m_listeners.end());
    }

    void Attributes::NotifyListeners(std::int32_t in_attribute, SQLPOINTER in_value, SQLINTEGER in_length)
    {
        // A listener may unregister itself while it is told; walk a snapshot.
        std::vector<IAttributeListener*> listeners;
        {
            // The lock covers the copy only and is released before any listener runs, so callbacks
            // do not execute under it.
            CriticalSectionLock lock(m_lock);
            listeners = m_listeners;
        }
        for (IAttributeListener* listener : listeners)
        {
            listener->OnAttributeChanged(in_attribute, in_value, in_length);
        }
    }

    // Takes ownership and replaces any value held for the attribute, so a pointer obtained earlier
    // from FindValue must not be used after this call.
    void Attributes::StoreValue(std::int32_t in_attribute, std::unique_ptr<AttributeData> in_value)
    {
        m_values[in_attribute] = std::move(in_value);
    }

    // The result stays owned by the table; null means nothing is stored, which ExtractAttrData
    // reports as NoDataException.
    AttributeData* Attributes::FindValue(std::int32_t in_attribute) const
    {
        const auto found = m_values.find(in_attribute);
        return (m_values.end() == found) ? nullptr : found->second.get();
    }

    Support::AutoPtr<AttributeData> Attributes::MakeNewAttrData(SQLPOINTER in_value, AttributeType in_type,
                                                                SQLINTEGER in_length)
    {
        // Integer attributes travel in the pointer argument itself, not in memory it points to.
        // The casts below keep the low bits that fit the type: 0x12345 read as ATTR_UINT16 becomes
        // 0x2345.
        const auto bits = reinterpret_cast<std::uintptr_t>(in_value);
        switch (in_type)
        {
            case ATTR_POINTER:
                return AttributeData::MakeNewAttributeDataFromPointer(in_value);
            case ATTR_INT32:
                return AttributeData::MakeNewAttributeDataFromInt32(static_cast<std::int32_t>(bits));
            case ATTR_UINT32:
                return AttributeData::MakeNewAttributeDataFromUInt32(static_cast<std::uint32_t>(bits));
            case ATTR_INT16:
                return AttributeData::MakeNewAttributeDataFromInt16(static_cast<std::int16_t>(bits));
            case ATTR_UINT16:
                return AttributeData::MakeNewAttributeDataFromUInt16(static_cast<std::uint16_t>(bits));
            case ATTR_INT_NATIVE:
                return AttributeData::MakeNewAttributeDataFromIntNative(static_cast<std::int64_t>(bits));
            case ATTR_UINT_NATIVE:
                return AttributeData::MakeNewAttributeDataFromUIntNative(static_cast<std::uint64_t>(bits));
            case ATTR_WSTRING:
            {
                // A null pointer becomes a null string, distinct from an empty one, and in_length
                // is not examined.
                if (nullptr == in_value)
                {
                    drovo_wstring nullString;
                    nullString.SetNull();
                    return AttributeData::MakeNewAttributeDataFromWString(std::move(nullString));
                }
                std::int32_t bytes = in_length;
                // SQL_NTS is itself negative, so it must be tested before the general check that
                // refuses negative lengths. Any other length is taken as a count of bytes, not
                // characters.
                if (SQL_NTS == in_length)
                {
                    bytes = TerminatedLengthInBytes(static_cast<const SQLWCHAR*>(in_value));
                }
                else if (in_length < 0)
                {
                    DROVO_THROW(MakeError(ODBCMessage::InvalidStrOrBuffLen));
                }
                return AttributeData::MakeNewAttributeDataFromWString(
                    drovo_wstring(in_value, bytes, drovo_wstring::GetDriverManagerEncoding()));
            }
        }
        // Reached only when in_type matched no case; the message carries its number.
        DROVO_THROW(MakeError(ODBCMessage::AttrTypeNotSupported,
                              std::vector<drovo_wstring>{drovo_wstring(std::to_string(static_cast<int>(in_type)))}));
    }

    void Attributes::ExtractAttrData(DiagManager* io_diagnostics, const AttributeData* in_value,
                                     SQLINTEGER in_bufferLength, SQLPOINTER out_value, SQLINTEGER* out_length)
    {
        if (nullptr == in_value)
        {
            DROVO_THROW(NoDataException(ODBCMessage::AttrValNotFound));
        }
        switch (in_value->GetAttributeType())
        {
            case ATTR_POINTER:
            {
                void* value = in_value->GetPointerValue();
                // The address of the local is passed so that the pointer itself is copied out, not
                // the data it refers to.
                WriteFixed(&value, sizeof(value), out_value, out_length);
                return;
            }
            case ATTR_WSTRING:
            {
                const drovo_wstring* text = in_value->GetWStringValue();
                // Declared outside the conditional so that the reference below stays bound to a
                // living object. A null string, such as MakeNewAttrData makes from a null pointer,
                // is thus reported to the application as an empty one.
                const drovo_wstring empty(u"");
                const drovo_wstring& source = ((nullptr == text) || text->IsNull()) ? empty : *text;
                // The length matters only when there is a buffer to fill; with a null out_value a
                // negative one is let through, so a caller can ask for the length alone.
                if ((nullptr != out_value) && (in_bufferLength < 0))
                {
                    // Every negative length is the application's mistake, not the driver's: HY090 for all.
                    DROVO_THROW(MakeError(ODBCMessage::InvalidStrOrBuffLen));
                }
                DrovoWStringHelper::DoExtract(source, false, out_value, static_cast<std::int32_t>(in_bufferLength),
                                              out_length, io_diagnostics, nullptr);
                return;
            }
            case ATTR_INT32:
            {
                // For this and the other fixed-size types in_bufferLength is ignored, and the
                // reported length is the size of the type: 4 bytes here, 2 for the 16-bit cases, 8
                // for the native ones.
                const std::int32_t value = in_value->GetInt32Value();
                WriteFixed(&value, sizeof(value), out_value, out_length);
                return;
            }
            case ATTR_UINT32:
            {
                const std::uint32_t value = in_value->GetUInt32Value();
                WriteFixed(&value, sizeof(value), out_value, out_length);
                return;
            }
            case ATTR_INT16:
            {
                const std::int16_t value = in_value->GetInt16Value();
                WriteFixed(&value, sizeof(value), out_value, out_length);
                return;
            }
            case ATTR_UINT16:
            {
                const std::uint16_t value = in_value->GetUInt16Value();
                WriteFixed(&value, sizeof(value), out_value, out_length);
                return;
            }
            case ATTR_INT_NATIVE:
            {
                const std::int64_t value = in_value->GetIntNativeValue();
                WriteFixed(&value, sizeof(value), out_value, out_length);
                return;
            }
            case ATTR_UINT_NATIVE:
            {
                const std::uint64_t value = in_value->GetUIntNativeValue();
                WriteFixed(&value, sizeof(value), out_value, out_length);
                return;
            }
        }
        // Every handled case returns, so only a stored type unknown to the switch gets here. It is
        // raised as an ODBCInternalException, unlike the unsupported type in MakeNewAttrData,
        // which goes through MakeError.
        DROVO_THROW(ODBCInternalException(ODBCMessage::AttrDataTypeNotRecog));
    }
}
