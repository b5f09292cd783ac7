// What the calling process has read so far, as the kernel counts it: for a test or a benchmark that
// bounds what a call reads.
#ifndef DROVO_TESTSUPPORT_BYTESREAD_H
#define DROVO_TESTSUPPORT_BYTESREAD_H

#include <fstream>
#include <string>

namespace DrovoTest
{
    // Bytes the calling process has read so far (rchar of /proc/self/io); -1 where the kernel does
    // not tell.
    inline long long BytesReadSoFar()
    {
        std::ifstream io("/proc/self/io");
        std::string key;
        long long value = -1;
        while (io >> key >> value)
        {
            if ("rchar:" == key)
            {
                return value;
            }
        }
        return -1;
    }
}

#endif
