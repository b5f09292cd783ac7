// DSIHasherFactory: the hasher for a column's values, chosen by the ZIV code of its type. Custom
// types, REAL, FLOAT, DOUBLE and codes outside the standard range get none; character types ask
// the column's collation.
#ifndef DROVO_DSI_CLIENT_DSIHASHERFACTORY_H
#define DROVO_DSI_CLIENT_DSIHASHERFACTORY_H

#include "Support/AutoPtr.h"

#include <cstdint>

namespace Drovo::DSI
{
    class IColumn;
    class IHasher;

    class DSIHasherFactory
    {
    public:
        // Owned by the caller and seeded with in_seed; null when the type has no hasher.
        static Support::AutoPtr<IHasher> CreateHasher(const IColumn& in_column, std::uint32_t in_seed);
    };
}

#endif
