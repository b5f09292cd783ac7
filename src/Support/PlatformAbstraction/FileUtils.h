#pragma once
// The C stream mode strings of the file open modes.

#include "Support/FileOpenMode.h"

namespace Drovo::Support
{
    class FileUtils
    {
    public:
        FileUtils() = delete;

        // Writes the NUL-terminated mode string ("rb", "w+b", ...) into
        // out_mode, which holds at least 4 bytes. Throws ProductException
        // "UnrecognizedOpenMode" (and writes nothing) for a value outside the enum.
        static void GetModeString(FileOpenMode in_openMode, char* out_mode);
    };
}
