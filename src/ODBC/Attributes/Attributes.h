// Attributes: the store that the statement, connection and environment attribute objects share:
// values the store keeps itself (owned), the listeners told of every successful change, the
// owner's diagnostics (where warnings go) and one re-entrant lock over the values. Also the two
// conversions between an application's SQLPOINTER/buffer and an AttributeData value.
#ifndef DROVO_ODBC_ATTRIBUTES_ATTRIBUTES_H
#define DROVO_ODBC_ATTRIBUTES_ATTRIBUTES_H

// IAttributeListener is declared once, beside the environment attributes, for every store.
#include "ODBC/Driver/HandleLockKinds.h"
#include "ODBC/Environment/EnvironmentAttributes.h"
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

    class Attributes : public IAttributeListener
    {
    public:
        // in_diagnostics is not owned; it may be null when no warning can arise.
        explicit Attributes(DiagManager* in_diagnostics);
        ~Attributes() override;

        Attributes(const Attributes&) = delete;
        Attributes& operator=(const Attributes&) = delete;

        void OnAttributeChanged(std::int32_t in_attribute, SQLPOINTER in_value, SQLINTEGER in_length) override = 0;

        // The body of the SQLGet...Attr call: the value written to the application's buffer.
        virtual void GetAttribute(std::int32_t in_attribute, SQLPOINTER out_value, SQLINTEGER in_bufferLength,
                                  SQLINTEGER* out_length) = 0;

        // The body of the SQLSet...Attr call; throws ErrorException and leaves the value unchanged
        // on failure.
        virtual void SetAttribute(std::int32_t in_attribute, SQLPOINTER in_value, SQLINTEGER in_length) = 0;

        // Adds a listener once; it is not owned.
        void RegisterListener(IAttributeListener* in_listener);
        virtual void UnregisterListener(IAttributeListener* in_listener);

        // Tells every listener, in registration order, with the application's value as passed in.
        void NotifyListeners(std::int32_t in_attribute, SQLPOINTER in_value, SQLINTEGER in_length);

        // A new value from an application's value: POINTER keeps the
        // pointer; the integer types take the low 16, 32 or all bits of the pointer-sized value;
        // WSTRING converts a wide string of in_length bytes (or SQL_NTS) in the driver manager's
        // encoding (a null buffer gives a null string). Another type raises HY000
        // "AttrTypeNotSupported"; a negative length other than SQL_NTS HY090.
        static Support::AutoPtr<Support::AttributeData>
        MakeNewAttrData(SQLPOINTER in_value, Support::AttributeType in_type, SQLINTEGER in_length);

        // Writes a value to the application's buffer by its type: pointers and native integers 8
        // bytes, 32-bit 4, 16-bit 2 (reported through out_length); strings through the wide
        // string copy, lengths in bytes, with 01004 posted to io_diagnostics when cut. Either out
        // argument may be null.
        static void ExtractAttrData(DiagManager* io_diagnostics, const Support::AttributeData* in_value,
                                    SQLINTEGER in_bufferLength, SQLPOINTER out_value, SQLINTEGER* out_length);

    protected:
        // Replaces (and frees) the stored value; the caller holds m_lock.
        void StoreValue(std::int32_t in_attribute, std::unique_ptr<Support::AttributeData> in_value);
        // The stored value (still owned by the store) or null; the caller holds m_lock.
        Support::AttributeData* FindValue(std::int32_t in_attribute) const;

        std::map<std::int32_t, std::unique_ptr<Support::AttributeData>> m_values;
        std::vector<IAttributeListener*> m_listeners;
        DiagManager* m_diagnostics;
        Support::CriticalSection m_lock{HandleLockKinds::STATEMENT_ATTRIBUTES};
    };
}

#endif
