/*
 * Small helpers for job identifiers, secret setting names, product constants, file paths and the
 * mechanism number. They are independent of each other, except that IsSensitiveKey searches a list
 * the caller has first had filled by PopulateSensitiveKeys. Only the product hand-over takes a
 * lock; the others work on their arguments and constant data.
 */
#include "Driver/Utils/KDriverUtils.h"

#include "Driver/Utils/KDriverConstants.h"
#include "Driver/Utils/KMessages.h"
#include "DriverSupport/Core/DSMessages.h"
#include "DriverSupport/Core/DSProductHelper.h"
#include "Support/CriticalSection.h"
#include "Support/Exceptions/MessageCatalogue.h"

#include <array>
#include <filesystem>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <string_view>
#include <system_error>

namespace Drovo::Kevra
{
    namespace
    {
        constexpr std::array<std::string_view, 7> DRIVER_SENSITIVE_KEYS = {
            "ProxyPwd", "ClientId", "BYOID_SubjectToken", "ClientSecret", "KeyFile", "KeyFilePath", "RefreshToken"};
        constexpr std::array<std::u16string_view, 7> SIGN_IN_SENSITIVE_KEYS = {
            u"Auth_AccessToken",     u"Auth_Client_ID",       u"Auth_Client_Secret",       u"Auth_RefreshToken",
            u"AuthorizationUrl", u"Auth_BaseRedirectUri", u"Auth_CompletedRedirectUri"};

        // Folds only A to Z, so the answer does not depend on the locale; the bytes of other UTF-8
        // characters must match exactly.
        bool EqualsIgnoringCase(std::string_view in_left, std::string_view in_right)
        {
            // Equal sizes are also what keeps in_right[i] in range below.
            if (in_left.size() != in_right.size())
            {
                return false;
            }
            for (std::size_t i = 0; i < in_left.size(); ++i)
            {
                const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
                if (lower(in_left[i]) != lower(in_right[i]))
                {
                    return false;
                }
            }
            return true;
        }

        [[noreturn]] void ThrowInvalidFile(const Support::drovo_wstring& in_path, const std::string& in_reason)
        {
            DROVO_THROW(Support::MakeError(KMessage::InvalidFile, {in_path, Support::drovo_wstring(in_reason)}));
        }

        // A function-local static is built at first use, once even when threads race for it, so
        // the lock exists however early it is asked for.
        Support::CriticalSection& ProductInformationLock()
        {
            static Support::CriticalSection s_lock;
            return s_lock;
        }
    }

    void CreateUuidWithoutDashes(std::string& out_id)
    {
        std::array<unsigned char, 16> bytes{};
        // RAND_bytes reports success only with 1. Raising here leaves out_id with its old content.
        if (1 != RAND_bytes(bytes.data(), static_cast<int>(bytes.size())))
        {
            char reason[256] = {};
            ERR_error_string_n(ERR_get_error(), reason, sizeof(reason));
            DROVO_THROW(Support::MakeError(DriverSupport::DSMessage::OpenSSLError,
                                           {Support::drovo_wstring("RAND_bytes"), Support::drovo_wstring(reason)}));
        }
        // Puts version 4 into the high half of byte 6: 0x3A becomes 0x4A, so the 13th hexadecimal
        // digit is always 4.
        bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
        // Sets the top two bits of byte 8 to the UUID variant 10: 0xC5 becomes 0x85, so the 17th
        // digit is 8, 9, a or b.
        bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
        constexpr char DIGITS[] = "0123456789abcdef";
        out_id.assign(JOB_ID_PREFIX);
        out_id.reserve(JOB_ID_PREFIX.size() + 2 * bytes.size());
        for (const unsigned char byte : bytes)
        {
            // High half first, and always two digits, so a byte such as 0x0A keeps its zero and
            // the length stays fixed.
            out_id.push_back(DIGITS[byte >> 4]);
            out_id.push_back(DIGITS[byte & 0x0F]);
        }
    }

    void PopulateSensitiveKeys(std::vector<std::string>& io_keys)
    {
        // Makes repeated calls harmless. A list that already holds other names gets none of these,
        // so the caller must start with an empty one.
        if (!io_keys.empty())
        {
            return;
        }
        for (const std::string_view key : DRIVER_SENSITIVE_KEYS)
        {
            io_keys.emplace_back(key);
        }
        for (const std::u16string_view key : SIGN_IN_SENSITIVE_KEYS)
        {
            io_keys.push_back(Support::drovo_wstring(key.data(), static_cast<std::int32_t>(key.size())).GetAsUTF8());
        }
    }

    bool IsSensitiveKey(const Support::drovo_wstring& in_key, const std::vector<std::string>& in_keys)
    {
        // A null key names no setting; it is answered before the conversion to UTF-8.
        if (in_key.IsNull())
        {
            return false;
        }
        const std::string key = in_key.GetAsUTF8();
        for (const std::string& name : in_keys)
        {
            if (EqualsIgnoringCase(key, name))
            {
                return true;
            }
        }
        return false;
    }

    void SetProductInformation()
    {
        Support::CriticalSectionLock lock(ProductInformationLock());
        const auto wide = [](std::u16string_view in_text)
        { return Support::drovo_wstring(in_text.data(), static_cast<std::int32_t>(in_text.size())); };
        DriverSupport::DSProductHelper::Initialize(wide(DRIVER_NAME), wide(DRIVER_VERSION),
                                                   std::string(DRIVER_NAME_NARROW), wide(DRIVER_CONFIG_FILE_NAME),
                                                   wide(DRIVER_VENDOR));
    }

    void ValidateFilePath(const Support::drovo_wstring& in_path)
    {
        const std::filesystem::path path(in_path.GetAsUTF8());
        // Tested first, because canonical() would resolve a relative path against the working
        // directory of the process.
        if (!path.is_absolute())
        {
            ThrowInvalidFile(in_path, "Filepath is not absolute.");
        }
        std::error_code error;
        // This overload reports failure through the error code instead of throwing. A file that
        // does not exist fails here too, with the system's message as the reason.
        const std::filesystem::path canonical = std::filesystem::canonical(path, error);
        if (error)
        {
            ThrowInvalidFile(in_path, error.message());
        }
        // "/etc/../etc/key.json" resolves to "/etc/key.json" and is refused. The comparison goes
        // by path elements.
        if (canonical != path)
        {
            ThrowInvalidFile(in_path, "Filepath is not canonical.");
        }
    }

    KAuthType ParseAuthType(const Support::drovo_wstring& in_text)
    {
        const std::string text = in_text.GetAsUTF8();
        // The longest 32-bit number, "-2147483648", has 11 characters. The limit also keeps
        // std::stoll from overflowing and throwing.
        if (text.empty() || text.size() > 11)
        {
            return KAuthType(SERVICE_ACCOUNT_JWT);
        }
        std::size_t position = ('-' == text[0] || '+' == text[0]) ? 1 : 0;
        // A sign alone has no digits, and std::stoll would throw on it.
        if (position == text.size())
        {
            return KAuthType(SERVICE_ACCOUNT_JWT);
        }
        for (; position < text.size(); ++position)
        {
            // std::stoll would skip leading blanks and stop quietly at a trailing letter, reading
            // "3x" as 3, so each character is checked first.
            if (text[position] < '0' || text[position] > '9')
            {
                return KAuthType(SERVICE_ACCOUNT_JWT);
            }
        }
        const long long number = std::stoll(text);
        // Compared before narrowing: 99999999999 passes the length check, and a cast first could
        // wrap it into the valid range.
        if (number < SERVICE_ACCOUNT_JWT || number > EXTERNAL_ACCOUNT)
        {
            return KAuthType(SERVICE_ACCOUNT_JWT);
        }
        return KAuthType(static_cast<std::int32_t>(number));
    }
}
