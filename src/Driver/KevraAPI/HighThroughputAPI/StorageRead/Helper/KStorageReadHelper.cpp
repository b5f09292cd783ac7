// One channel of the helper (KHelperBroker.cpp), served as Helper/KHelperServe.h says: it ends when
// the socket closes (the channel's end, or the end of the process it serves), and the socket is
// closed here.
#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/Helper/KStorageReadHelper.h"

#include "Driver/KevraAPI/HighThroughputAPI/StorageRead/Helper/KHelperServe.h"

#include <unistd.h>

namespace Drovo::Kevra::HighThroughputAPI::StorageRead::Helper
{
    void ServeChannel(const KStorageReadModule& in_module, int in_fd)
    {
        StorageRead::ServeChannel(in_module, in_fd);
        ::close(in_fd);
    }
}
