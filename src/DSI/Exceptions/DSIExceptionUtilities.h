// The standard refusal of an optional feature.
#ifndef DROVO_DSI_DSIEXCEPTIONUTILITIES_H
#define DROVO_DSI_DSIEXCEPTIONUTILITIES_H

namespace Drovo::DSI
{
    class DSIExceptionUtilities
    {
    public:
        DSIExceptionUtilities() = delete;

        // Raises DSIException (HYC00, optional feature not implemented) "FuncNotSupported".
        [[noreturn]] static void DSIThrowFunctionNotSupportedException();
    };
}

#endif
