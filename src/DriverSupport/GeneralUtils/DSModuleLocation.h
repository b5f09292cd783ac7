// Where the driver library itself lives (found once with dladdr and realpath, "/" separators),
// the check of a safe absolute path, and the English text of an exception.
// Location values are computed once under one process-wide lock and never change afterwards.
#ifndef DROVO_DRIVERSUPPORT_GENERALUTILS_DSMODULELOCATION_H
#define DROVO_DRIVERSUPPORT_GENERALUTILS_DSMODULELOCATION_H

#include "Support/Exceptions/ErrorException.h"
#include "Support/drovo_wstring.h"

#include <string>

namespace Drovo::DriverSupport
{
    // The folder of the driver library with its trailing "/"; null while it cannot be found.
    const Support::drovo_wstring& GetDriverModuleDirectory();
    // The library's file name; null while it cannot be found.
    const Support::drovo_wstring& GetDriverModuleFileName();
    // Directory followed by file name.
    const Support::drovo_wstring& GetDriverModulePath();

    // True for a path that starts with "/" and has no ".." segment.
    bool IsSafeAbsolutePath(const std::string& in_path);

    // The exception's message formatted for "en-US" through the driver's message source; null
    // while no data-store driver exists.
    Support::drovo_wstring GetExceptionMessageText(const Support::ErrorException& in_exception);

    // The full path of the host process's executable; empty when it cannot be read.
    std::string GetHostApplicationPath();

    // The name of the effective user; empty when it cannot be found.
    std::string GetCurrentUserName();
}

#endif
