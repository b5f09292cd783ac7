// The check of file paths given in settings (trusted certificates, key files): a path is accepted
// when it is absolute and equal to its canonical form. Stateless; any thread.
#ifndef DROVO_DRIVER_UTILS_KFILEPATHS_H
#define DROVO_DRIVER_UTILS_KFILEPATHS_H

#include "Support/drovo_wstring.h"

namespace Drovo::Kevra
{
    // Returns normally for an absolute path that equals its canonical form (links, "." and ".."
    // resolved); else raises "KInvalidFile" (HY000) with the path and the reason.
    void ValidateFilePath(const Support::drovo_wstring& in_path);
}

#endif
