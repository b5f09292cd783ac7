#include "Driver/KevraAPI/CorvalynApi/V3/KResourcePath.h"

#include "Driver/Utils/KMessages.h"
#include "Support/Exceptions/ErrorException.h"

namespace Drovo::Kevra::CorvalynApi::V3
{
    void CheckResourceId(const char* in_kind, const std::string& in_id)
    {
        const bool dotSegment = ("." == in_id) || (".." == in_id);
        if (in_id.empty() || dotSegment || (std::string::npos != in_id.find_first_of("/?#")))
        {
            DROVO_THROW(
                Support::MakeError(KMessage::InvalidResourceId,
                                   {Support::drovo_wstring(in_kind), Support::drovo_wstring::CreateFromUTF8(in_id)}));
        }
    }

    std::string PercentEncode(std::string_view in_text)
    {
        static constexpr char HEX[] = "0123456789ABCDEF";
        std::string encoded;
        encoded.reserve(in_text.size() * 3);
        for (const char c : in_text)
        {
            const unsigned char byte = static_cast<unsigned char>(c);
            const bool unreserved = ((byte >= 'A') && (byte <= 'Z')) || ((byte >= 'a') && (byte <= 'z')) ||
                                    ((byte >= '0') && (byte <= '9')) || ('-' == byte) || ('.' == byte) ||
                                    ('_' == byte) || ('~' == byte);
            if (unreserved)
            {
                encoded += c;
            }
            else
            {
                encoded += '%';
                encoded += HEX[byte >> 4];
                encoded += HEX[byte & 0xF];
            }
        }
        return encoded;
    }

    void WritePathSegment(std::ostream& io_path, const std::string& in_id)
    {
        io_path << PercentEncode(in_id);
    }
}
