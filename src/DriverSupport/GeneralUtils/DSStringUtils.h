// Small text helpers shared by the driver-support layer (8-bit text, ASCII rules).
#ifndef DROVO_DRIVERSUPPORT_GENERALUTILS_DSSTRINGUTILS_H
#define DROVO_DRIVERSUPPORT_GENERALUTILS_DSSTRINGUTILS_H

#include <cctype>
#include <string>

namespace Drovo::DriverSupport
{
    // Blank, tab, line feed, vertical tab, form feed and carriage return.
    inline constexpr const char* DS_WHITE_SPACE = " \t\n\v\f\r";

    inline std::string TrimWhiteSpace(const std::string& in_text)
    {
        const std::size_t start = in_text.find_first_not_of(DS_WHITE_SPACE);
        if (std::string::npos == start)
        {
            return std::string();
        }
        return in_text.substr(start, in_text.find_last_not_of(DS_WHITE_SPACE) - start + 1);
    }

    inline std::string ToLowerAscii(std::string in_text)
    {
        for (char& c : in_text)
        {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return in_text;
    }
}

#endif
