// The fixed texts of the memory manager's spill-to-disk file: the message keys it raises and the
// class name it logs under. The file class itself builds on these.
#ifndef DROVO_DSI_MEMORYFILE_H
#define DROVO_DSI_MEMORYFILE_H

#include <string>

namespace Drovo::DSI::MemoryFileTexts
{
    // "DSIMemAllocErr": no block could be allocated for writing.
    const std::string& MemAllocErrorKey();
    // "SwapReadError": reading the swap file failed.
    const std::string& SwapReadErrorKey();
    // "SwapSeekError": positioning in the swap file failed.
    const std::string& SwapSeekErrorKey();
    // "MemoryFile": the log class name.
    const std::string& LogClassName();
}

#endif
