// IBulkConversionListener: the listener of a bulk conversion. Functors post warnings and errors
// through Post for the row being converted; the bulk loop reads and advances that row through the
// address GetCurrentRowNumber returns, so what is posted is attributed to the row number the
// listener holds at that moment.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_IBULKCONVERSIONLISTENER_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_IBULKCONVERSIONLISTENER_H

#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"

#include <cstdint>

namespace Drovo::Support
{
    class IBulkConversionListener : public IConversionListener
    {
    public:
        ~IBulkConversionListener() override = default;

        // The address of the listener's current row number (1-based, owned by the listener).
        virtual std::uint64_t* GetCurrentRowNumber() = 0;
    };
}

#endif
