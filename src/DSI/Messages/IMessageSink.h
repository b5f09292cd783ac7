// IMessageSink: receives each message a ParserContext reads from a message
// file. Returning true asks the parser to pause right after this message.
#ifndef DROVO_DSI_IMESSAGESINK_H
#define DROVO_DSI_IMESSAGESINK_H

#include "Support/drovo_wstring.h"

#include <cstdint>
#include <map>

namespace Drovo::DSI
{

    // Component id to the display name shown in "[name]" message prefixes.
    using ComponentNameMap = std::map<std::int32_t, Support::drovo_wstring>;

    class IMessageSink
    {
    public:
        virtual ~IMessageSink() = default;

        virtual bool OnMessage(std::int32_t in_componentId, const Support::drovo_wstring& in_messageKey,
                               Support::drovo_wstring in_messageText, std::int32_t in_nativeErrorCode) = 0;
    };

} // namespace Drovo::DSI

#endif
