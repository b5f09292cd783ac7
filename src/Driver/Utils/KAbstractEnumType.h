// KAbstractEnumType<E>: the base of every driver enumeration that carries a name. It holds one
// value of E; a subclass supplies ToString (a reference to the constant name of the value) and
// GetName copies that text out. Also the lookup every name table of the driver uses: a key that
// the table lacks raises std::out_of_range("invalid map<K, T> key").
#ifndef DROVO_DRIVER_UTILS_KABSTRACTENUMTYPE_H
#define DROVO_DRIVER_UTILS_KABSTRACTENUMTYPE_H

#include <algorithm>
#include <stdexcept>
#include <string>

namespace Drovo::Kevra
{
    // The failure of a name-table lookup that must find its key.
    [[noreturn]] inline void ThrowInvalidMapKey()
    {
        throw std::out_of_range("invalid map<K, T> key");
    }

    // The second member of the row whose first member equals in_key; ThrowInvalidMapKey otherwise.
    template <typename TRows, typename TKey>
    const auto& LookUpRow(const TRows& in_rows, const TKey& in_key)
    {
        const auto found = std::find_if(std::begin(in_rows), std::end(in_rows),
                                        [&in_key](const auto& in_row) { return in_row.first == in_key; });
        if (std::end(in_rows) == found)
        {
            ThrowInvalidMapKey();
        }
        return found->second;
    }

    template <typename E>
    class KAbstractEnumType
    {
    public:
        virtual ~KAbstractEnumType() = default;

        virtual void GetName(std::string& out_name) const
        {
            const std::string& name = ToString();
            if (&name != &out_name)
            {
                out_name = name;
            }
        }

        virtual const std::string& ToString() const = 0;

        E GetValue() const { return m_value; }

    protected:
        explicit KAbstractEnumType(E in_value) : m_value(in_value) {}
        KAbstractEnumType(const KAbstractEnumType&) = default;
        KAbstractEnumType& operator=(const KAbstractEnumType&) = default;

        E m_value;
    };
}

#endif
