// The lookup of the driver's constant name maps that must find its key: a missing key raises
// std::out_of_range("invalid map<K, T> key"), the failure every name table reports.
#ifndef DROVO_DRIVER_UTILS_KMAPLOOKUP_H
#define DROVO_DRIVER_UTILS_KMAPLOOKUP_H

#include "Driver/Utils/KAbstractEnumType.h"

namespace Drovo::Kevra
{
    template <typename TMap, typename TKey>
    const auto& AtKey(const TMap& in_map, const TKey& in_key)
    {
        const auto found = in_map.find(in_key);
        if (in_map.end() == found)
        {
            ThrowInvalidMapKey();
        }
        return found->second;
    }
}

#endif
