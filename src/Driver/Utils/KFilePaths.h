// The check of file paths given in settings (trusted certificates, a subject token's file): a path is
// accepted when it is absolute and written with names only. Stateless; any thread.
#ifndef DROVO_DRIVER_UTILS_KFILEPATHS_H
#define DROVO_DRIVER_UTILS_KFILEPATHS_H

#include "Support/drovo_wstring.h"

namespace Drovo::Kevra
{
    // Returns normally for an absolute path whose every part is a name (no ".", "..", doubled or
    // final "/"); else raises "KInvalidFile" (HY000) with the path and "Filepath is not absolute."
    // or "Filepath is not canonical.". The file system is not asked: symbolic links on the way (a
    // Kubernetes volume's ..data, a link of the user's to root's bundle) are the reader's to judge,
    // with the file they reach.
    void ValidateFilePath(const Support::drovo_wstring& in_path);
}

#endif
