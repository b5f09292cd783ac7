// Splitting an option text on one delimiter the way the driver's list options are read: every piece
// counts, empty ones included (a trailing delimiter gives a final empty piece), nothing is trimmed,
// and an empty text has no pieces.
#ifndef DROVO_DRIVER_UTILS_KTEXTSPLIT_H
#define DROVO_DRIVER_UTILS_KTEXTSPLIT_H

#include <string>
#include <vector>

namespace Drovo::Kevra
{
    inline std::vector<std::string> SplitKeepingEmpty(const std::string& in_text, char in_delimiter)
    {
        std::vector<std::string> pieces;
        if (in_text.empty())
        {
            return pieces;
        }
        std::string::size_type start = 0;
        while (true)
        {
            const std::string::size_type end = in_text.find(in_delimiter, start);
            if (std::string::npos == end)
            {
                pieces.push_back(in_text.substr(start));
                return pieces;
            }
            pieces.push_back(in_text.substr(start, end - start));
            start = end + 1;
        }
    }
}

#endif
