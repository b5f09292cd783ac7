#include "DSI/Memory/MemoryFile.h"

namespace Drovo::DSI::MemoryFileTexts
{
    const std::string& MemAllocErrorKey()
    {
        static const std::string s_text("DSIMemAllocErr");
        return s_text;
    }

    const std::string& SwapReadErrorKey()
    {
        static const std::string s_text("SwapReadError");
        return s_text;
    }

    const std::string& SwapSeekErrorKey()
    {
        static const std::string s_text("SwapSeekError");
        return s_text;
    }

    const std::string& LogClassName()
    {
        static const std::string s_text("MemoryFile");
        return s_text;
    }
}
