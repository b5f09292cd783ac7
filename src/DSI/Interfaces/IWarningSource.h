// IWarningSource: an object (environment, connection, statement) that posts warnings to one
// registered listener instead of throwing them, and names the message source their texts come
// from. The listener is not owned and may be null.
#ifndef DROVO_DSI_IWARNINGSOURCE_H
#define DROVO_DSI_IWARNINGSOURCE_H

// Complete, so that every holder of a reference can release it.
#include "DSI/Messages/DSIMessageSource.h"
#include "Support/SharedRef.h"

namespace Drovo::Support
{
    class IWarningListener;
}

namespace Drovo::DSI
{
    class IWarningSource
    {
    public:
        virtual ~IWarningSource() = default;

        // A new reference to the shared message source.
        virtual Support::SharedRef<DSIMessageSource> GetMessageSource() = 0;

        virtual Support::IWarningListener* GetWarningListener() = 0;
        virtual void SetWarningListener(Support::IWarningListener* in_listener) = 0;
    };
}

#endif
