#include "Driver/Utils/KFilePaths.h"

#include "Driver/Utils/KMessages.h"
#include "Support/Exceptions/MessageCatalogue.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace Drovo::Kevra
{
    namespace
    {
        [[noreturn]] void ThrowInvalidFile(const Support::drovo_wstring& in_path, const std::string& in_reason)
        {
            DROVO_THROW(Support::MakeError(KMessage::InvalidFile, {in_path, Support::drovo_wstring(in_reason)}));
        }

        // Whether every part of the absolute path in_path is a name: no "." or "..", no empty part
        // (a doubled or final "/").
        bool HasOnlyNames(const std::string& in_path)
        {
            for (std::size_t start = 1; start <= in_path.size();)
            {
                const std::size_t slash = std::min(in_path.find('/', start), in_path.size());
                const std::string_view part(in_path.data() + start, slash - start);
                if (part.empty() || ("." == part) || (".." == part))
                {
                    return false;
                }
                start = slash + 1;
            }
            return true;
        }
    }

    void ValidateFilePath(const Support::drovo_wstring& in_path)
    {
        const std::string path = in_path.GetAsUTF8();
        if (path.empty() || ('/' != path.front()))
        {
            ThrowInvalidFile(in_path, "Filepath is not absolute.");
        }
        // Nothing is looked up here: the file's links, and the file they reach, are judged where it
        // is read, once, from descriptors (Driver/Utils/KCredentialFile.h).
        if (!HasOnlyNames(path))
        {
            ThrowInvalidFile(in_path, "Filepath is not canonical.");
        }
    }
}
