/*
 * Turns a file open mode into the mode string that C's fopen family takes. A switch picks a string
 * literal, or null for an unmatched value; null must become the thrown error before the copy,
 * since strlen may not be given a null pointer.
 */
#include "Support/PlatformAbstraction/FileUtils.h"

#include "Support/Exceptions/SupportExceptions.h"
#include "Support/Exceptions/SupportMessages.h"

#include <cstring>

namespace Drovo::Support
{
    namespace
    {
        const char* ModeStringOf(FileOpenMode in_openMode)
        {
            switch (in_openMode)
            {
                case OPENMODE_READONLY:
                    return "rb";
                case OPENMODE_WRITE_NEW:
                    return "wb";
                case OPENMODE_APPEND:
                    return "ab";
                case OPENMODE_READWRITE:
                    return "r+b";
                case OPENMODE_READWRITE_NEW:
                // Both modes empty an existing file, whereas "r+b" keeps its contents and needs
                // the file to exist.
                case OPENMODE_SWAP:
                    return "w+b";
                case OPENMODE_READAPPEND:
                    return "a+b";
            }
            return nullptr;
        }
    }

    void FileUtils::GetModeString(FileOpenMode in_openMode, char* out_mode)
    {
        const char* const mode = ModeStringOf(in_openMode);
        if (!mode)
        {
            Impl::TraceThrowSite("Drovo::Support::FileUtils::GetModeString", __FILE__, __LINE__,
                                 "MakeProductError(SupportMessage::UnrecognizedOpenMode)");
            ThrowProductException(MakeProductError(SupportMessage::UnrecognizedOpenMode));
        }
        // The + 1 copies the terminator too: "w+b" takes 4 bytes, "rb" takes 3.
        std::memcpy(out_mode, mode, std::strlen(mode) + 1);
    }
}
