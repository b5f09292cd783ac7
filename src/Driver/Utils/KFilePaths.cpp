#include "Driver/Utils/KFilePaths.h"

#include "Driver/Utils/KMessages.h"
#include "Support/Exceptions/MessageCatalogue.h"

#include <filesystem>
#include <system_error>

namespace Drovo::Kevra
{
    namespace
    {
        [[noreturn]] void ThrowInvalidFile(const Support::drovo_wstring& in_path, const std::string& in_reason)
        {
            DROVO_THROW(Support::MakeError(KMessage::InvalidFile, {in_path, Support::drovo_wstring(in_reason)}));
        }
    }

    void ValidateFilePath(const Support::drovo_wstring& in_path)
    {
        const std::filesystem::path path(in_path.GetAsUTF8());
        if (!path.is_absolute())
        {
            ThrowInvalidFile(in_path, "Filepath is not absolute.");
        }
        std::error_code error;
        const std::filesystem::path canonical = std::filesystem::canonical(path, error);
        if (error)
        {
            // A file that cannot be resolved (missing, unreadable folder) is refused with the reason,
            // not with a bare file-system exception.
            ThrowInvalidFile(in_path, error.message());
        }
        if (canonical != path)
        {
            ThrowInvalidFile(in_path, "Filepath is not canonical.");
        }
    }
}
