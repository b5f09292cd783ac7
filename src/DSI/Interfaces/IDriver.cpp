#include "DSI/Interfaces/IDriver.h"

#include "Support/ILogger.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace Drovo::DSI
{
    IDriver::~IDriver()
    {
        if (!m_spillFolderPath.IsEmpty())
        {
            // rmdir only removes an empty folder: a spill file still in use is never lost here.
            const std::string path = m_spillFolderPath.GetAsUTF8();
            if (0 != ::rmdir(path.c_str()))
            {
                const int error = errno;
                Support::Impl::Tr4ce(__func__, __FILE__, __LINE__, "Cannot remove spill folder %s: %s", path.c_str(),
                                     std::strerror(error));
            }
        }
    }

    void IDriver::SetSpillFolderPath(const Support::drovo_wstring& in_path)
    {
        m_spillFolderPath = in_path;
    }
}
