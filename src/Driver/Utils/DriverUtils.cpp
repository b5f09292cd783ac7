#include "Driver/Utils/DriverUtils.h"

#include "Driver/Utils/KDriverConstants.h"
#include "DriverSupport/Core/DSConnectionUtils.h"
#include "DriverSupport/Core/DSProductHelper.h"
#include "Support/ConnectionSettingParser.h"
#include "Support/Immortal.h"
#include "Support/TypedDataWrapper/NumberConverter.h"

#include <strings.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace Drovo::Kevra
{
    // Returns 0 to 15 for a hex digit of either case and -1 for any other character, so callers
    // must test the sign before using the value.
    int HexDigitValue(char in_digit)
    {
        if ((in_digit >= '0') && (in_digit <= '9'))
        {
            return in_digit - '0';
        }
        if ((in_digit >= 'a') && (in_digit <= 'f'))
        {
            return in_digit - 'a' + 10;
        }
        if ((in_digit >= 'A') && (in_digit <= 'F'))
        {
            return in_digit - 'A' + 10;
        }
        return -1;
    }

    namespace
    {
        constexpr char HEX_DIGITS[] = "0123456789abcdef";

        // The escaped form of a byte, or nullptr for a byte copied as it is.
        const char* EscapeOf(unsigned char in_byte)
        {
            // Built on the first call and never changed afterwards, so the pointers handed out
            // below stay valid. With 256 rows, any unsigned char is a valid index.
            static const Support::Immortal<std::array<std::string, 256>> table = []
            {
                std::array<std::string, 256> rows;
                for (unsigned c = 1; c < 32; ++c)
                {
                    rows[c] = std::string("\\u00") + HEX_DIGITS[c >> 4] + HEX_DIGITS[c & 0xF];
                }
                rows['\t'] = "\\t";
                rows['\n'] = "\\n";
                rows['\f'] = "\\f";
                rows['\r'] = "\\r";
                rows['"'] = "\\\"";
                rows['\\'] = "\\\\";
                return rows;
            }();
            const std::string& row = (*table)[in_byte];
            // An empty row marks a byte that needs no escape. Bytes from 0x80 up fall in this
            // group, so multi-byte UTF-8 sequences pass through intact.
            return row.empty() ? nullptr : row.c_str();
        }

        // The four hex digits at in_text (within in_end) as a code unit, or -1.
        long ReadCodeUnit(const char* in_text, const char* in_end)
        {
            // Checked before any read, so an escape cut off by the end of the text gives -1
            // instead of a read past in_end.
            if ((in_end - in_text) < 4)
            {
                return -1;
            }
            long unit = 0;
            for (int i = 0; i < 4; ++i)
            {
                const int digit = HexDigitValue(in_text[i]);
                if (digit < 0)
                {
                    return -1;
                }
                // Each digit pushes the earlier ones up four bits: "20ac" goes 0x2, 0x20, 0x20A,
                // 0x20AC.
                unit = (unit << 4) | digit;
            }
            return unit;
        }

        // Picks the shortest UTF-8 form by range; U+20AC becomes E2 82 AC. Surrogates and values
        // above 0x10FFFF are not checked here, so the caller must have dealt with them.
        void AppendUtf8(std::string& io_text, char32_t in_codePoint)
        {
            if (in_codePoint < 0x80)
            {
                io_text.push_back(static_cast<char>(in_codePoint));
            }
            else if (in_codePoint < 0x800)
            {
                io_text.push_back(static_cast<char>(0xC0 | (in_codePoint >> 6)));
                io_text.push_back(static_cast<char>(0x80 | (in_codePoint & 0x3F)));
            }
            else if (in_codePoint < 0x10000)
            {
                io_text.push_back(static_cast<char>(0xE0 | (in_codePoint >> 12)));
                io_text.push_back(static_cast<char>(0x80 | ((in_codePoint >> 6) & 0x3F)));
                io_text.push_back(static_cast<char>(0x80 | (in_codePoint & 0x3F)));
            }
            else
            {
                // Four bytes hold 3 + 6 + 6 + 6 bits: U+1F600 becomes F0 9F 98 80.
                io_text.push_back(static_cast<char>(0xF0 | (in_codePoint >> 18)));
                io_text.push_back(static_cast<char>(0x80 | ((in_codePoint >> 12) & 0x3F)));
                io_text.push_back(static_cast<char>(0x80 | ((in_codePoint >> 6) & 0x3F)));
                io_text.push_back(static_cast<char>(0x80 | (in_codePoint & 0x3F)));
            }
        }

        // A NUL is not a digit, which is what stops the digit scans below at the end of a string.
        bool IsDigit(char in_c)
        {
            return (in_c >= '0') && (in_c <= '9');
        }
    }

    namespace
    {
        // The 16 bytes of a random version-4 UUID (RFC 4122: version 4, variant 10).
        std::array<unsigned char, 16> RandomUuidBytes()
        {
            std::array<unsigned char, 16> bytes{};
            std::size_t filled = 0;
            while (filled < bytes.size())
            {
                // getrandom may deliver fewer bytes than asked for, so each round requests only
                // the remainder, after those already filled.
                const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
                if (got < 0)
                {
                    // A signal interrupted the call before it delivered anything; trying again is
                    // enough. Other errors are thrown.
                    if (EINTR == errno)
                    {
                        continue;
                    }
                    throw std::system_error(errno, std::generic_category(), "getrandom");
                }
                filled += static_cast<std::size_t>(got);
            }
            // Only the high bits are overwritten and the rest stay random: 0xAB in byte 6 becomes
            // 0x4B, and 0xFF in byte 8 becomes 0xBF.
            bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
            bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
            return bytes;
        }
    }

    // Writes the prefix followed by 32 lowercase hex digits. The result is assigned last, so
    // out_jobId keeps its old value if the random source throws.
    void CreateUuidWithoutDashes(std::string& out_jobId)
    {
        std::string id(JOB_ID_PREFIX);
        id.reserve(id.size() + 32);
        for (const unsigned char b : RandomUuidBytes())
        {
            id.push_back(HEX_DIGITS[b >> 4]);
            id.push_back(HEX_DIGITS[b & 0xF]);
        }
        out_jobId = std::move(id);
    }

    // Gives the usual 36 characters, 32 digits and 4 dashes.
    std::string CreateUuid()
    {
        const std::array<unsigned char, 16> bytes = RandomUuidBytes();
        std::string id;
        id.reserve(36);
        for (std::size_t i = 0; i < bytes.size(); ++i)
        {
            // A dash goes before these bytes, which yields groups of 8, 4, 4, 4 and 12 digits.
            if ((4 == i) || (6 == i) || (8 == i) || (10 == i))
            {
                id.push_back('-');
            }
            id.push_back(HEX_DIGITS[bytes[i] >> 4]);
            id.push_back(HEX_DIGITS[bytes[i] & 0xF]);
        }
        return id;
    }

    // Escapes into a separate string because the append function reads its input while its output
    // grows.
    void EscapeJsonString(std::string& io_text)
    {
        std::string escaped;
        escaped.reserve(io_text.size() + 8);
        AppendJsonEscaped(escaped, io_text);
        io_text = std::move(escaped);
    }

    // Adds no surrounding quotes. in_text must not view io_out's own buffer, since appending may
    // reallocate it.
    void AppendJsonEscaped(std::string& io_out, std::string_view in_text)
    {
        for (const char c : in_text)
        {
            const char* form = EscapeOf(static_cast<unsigned char>(c));
            if (nullptr != form)
            {
                io_out.append(form);
            }
            else
            {
                io_out.push_back(c);
            }
        }
    }

    // Decodes leniently: malformed escapes never fail, and a null in_text gives an empty result.
    // out_text is replaced only at the end, so in_text may point into it.
    void UnescapeJsonString(std::string& out_text, const char* in_text, std::size_t in_length)
    {
        std::string decoded;
        decoded.reserve(in_length);
        const char* cursor = in_text;
        const char* end = (nullptr == in_text) ? in_text : in_text + in_length;
        if (nullptr != in_text)
        {
            // A NUL byte ends the text wherever it is.
            const void* nul = std::memchr(in_text, '\0', in_length);
            if (nullptr != nul)
            {
                end = static_cast<const char*>(nul);
            }
        }
        while (cursor < end)
        {
            const char c = *cursor++;
            // A backslash that is the last character has nothing to escape and is kept as a plain
            // character.
            if (('\\' != c) || (cursor == end))
            {
                decoded.push_back(c);
                continue;
            }
            const char e = *cursor++;
            switch (e)
            {
                case 'b':
                    decoded.push_back('\b');
                    break;
                case 'f':
                    decoded.push_back('\f');
                    break;
                case 'n':
                    decoded.push_back('\n');
                    break;
                case 'r':
                    decoded.push_back('\r');
                    break;
                case 't':
                    decoded.push_back('\t');
                    break;
                case 'u':
                {
                    const long unit = ReadCodeUnit(cursor, end);
                    if (unit < 0)
                    {
                        // Not an escape the service writes: keep the text as it stands.
                        decoded.append("\\u");
                        break;
                    }
                    cursor += 4;
                    char32_t codePoint = static_cast<char32_t>(unit);
                    // A high surrogate is only half a character; it needs a low surrogate escape
                    // directly after it.
                    if ((unit >= 0xD800) && (unit <= 0xDBFF))
                    {
                        // Six characters must remain for the second escape: the backslash, the u
                        // and four digits. The length test comes first to guard the two reads
                        // after it.
                        const long low = ((end - cursor) >= 6 && ('\\' == cursor[0]) && ('u' == cursor[1]))
                                             ? ReadCodeUnit(cursor + 2, end)
                                             : -1;
                        if ((low >= 0xDC00) && (low <= 0xDFFF))
                        {
                            // Each half supplies ten bits: D83D and DE00 give 0x10000 + 0xF400 +
                            // 0x200 = 0x1F600.
                            codePoint = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                        (static_cast<char32_t>(low) - 0xDC00);
                            cursor += 6;
                        }
                        else
                        {
                            // Without a partner the high surrogate becomes the replacement
                            // character. The cursor does not skip what follows, so that is decoded
                            // in its own right.
                            codePoint = 0xFFFD;
                        }
                    }
                    else if ((unit >= 0xDC00) && (unit <= 0xDFFF))
                    {
                        // A low surrogate reached here has no high one before it, and encoding it
                        // would produce invalid UTF-8.
                        codePoint = 0xFFFD;
                    }
                    AppendUtf8(decoded, codePoint);
                    break;
                }
                // Covers the quote, backslash and slash, which stand for themselves; an unknown
                // escape likewise loses only its backslash.
                default:
                    decoded.push_back(e);
                    break;
            }
        }
        out_text = std::move(decoded);
    }

    // Fills the list only when it is empty, so keys the caller has already put there are kept
    // unmixed.
    void PopulateSensitiveKeys(std::vector<std::string>& io_keys)
    {
        if (!io_keys.empty())
        {
            return;
        }
        io_keys.assign(SECRET_SETTING_KEYS.begin(), SECRET_SETTING_KEYS.end());
    }

    const std::vector<std::string>& SecretSettingNames()
    {
        // The vector is allocated once and never deleted, so the reference stays usable even while
        // other static objects are being destroyed at exit.
        static const std::vector<std::string>& s_names = *new const std::vector<std::string>(
            []
            {
                std::vector<std::string> names(SECRET_SETTING_KEYS.begin(), SECRET_SETTING_KEYS.end());
                for (const std::string& password : DriverSupport::DSConnectionUtils::GetDefaultSensitiveSettingKeys())
                {
                    // The check runs against the growing list, so a name differing only in case
                    // from one already taken is not added twice.
                    if (!IsSensitiveKey(Support::drovo_wstring::CreateFromUTF8(password), names))
                    {
                        names.push_back(password);
                    }
                }
                return names;
            }());
        return s_names;
    }

    bool IsSensitiveKey(const Support::drovo_wstring& in_key, const std::vector<std::string>& in_keys)
    {
        const std::string key = in_key.GetAsAnsiString(Support::ENC_UTF8);
        for (const std::string& name : in_keys)
        {
            // Equal length is required first, so a mere prefix does not match: "PWD" matches "pwd"
            // but not "pwd2".
            if ((name.size() == key.size()) && (0 == ::strncasecmp(name.data(), key.data(), key.size())))
            {
                return true;
            }
        }
        return false;
    }

    void SetProductInformation()
    {
        DriverSupport::DSProductHelper::Initialize(
            Support::drovo_wstring(DRIVER_NAME), Support::drovo_wstring(DRIVER_VERSION), DRIVER_NAME,
            Support::drovo_wstring(".ombrixcorvalynodbc.ini"), Support::drovo_wstring("Drovo"));
    }

    // No conversion error leaves this function, so a caller cannot tell unparsable text from a
    // literal "0".
    std::int32_t ParseAuthType(const Support::drovo_wstring& in_text)
    {
        try
        {
            return Support::NumberConverter::ConvertWStringToInt32(in_text, true);
        }
        catch (...)
        {
            // Anything that is no 32-bit integer selects the first mechanism.
            return 0;
        }
    }

    // Reads one run of digits and steps over the single character after it, whatever that is. On
    // "2024-03" the first call yields 2024 and advances 5, the second yields 3 and advances 2. The
    // text must be NUL-terminated, as no length is passed.
    void ReadDateTimeComponent(const char*& io_cursor, std::size_t& io_consumed, std::uint16_t& out_value)
    {
        std::size_t digits = 0;
        while (IsDigit(io_cursor[digits]))
        {
            ++digits;
        }
        out_value = Support::NumberConverter::ConvertStringToUInt16(io_cursor, digits, true);
        // The terminator is not stepped over, so a further call at the end of the text still reads
        // within it.
        const std::size_t step = digits + (('\0' != io_cursor[digits]) ? 1 : 0);
        io_cursor += step;
        io_consumed += step;
    }

    // Leaves io_index at the first non-digit, at the latest the terminating NUL, so in_text must
    // have one at or after the starting index.
    void SkipDigits(const char* in_text, std::size_t& io_index)
    {
        while (IsDigit(in_text[io_index]))
        {
            ++io_index;
        }
    }
}
