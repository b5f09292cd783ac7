// Settings maps flattened into ordered name/value pairs, so that a test can compare a whole map
// with one expectation and see every difference in the failure message.
#ifndef DROVO_TESTS_TESTSUPPORT_SETTINGPAIRS_H
#define DROVO_TESTS_TESTSUPPORT_SETTINGPAIRS_H

#include "Support/ConnectionSettingParser.h"

#include <string>
#include <utility>
#include <vector>

namespace DrovoTest
{
    typedef std::vector<std::pair<std::u16string, std::u16string>> Pairs;

    inline Pairs ToPairs(const Drovo::Support::ConnSettingMap& in_map)
    {
        Pairs pairs;
        for (const auto& entry : in_map)
        {
            pairs.emplace_back(entry.first.GetAsPlatformWString(),
                               entry.second.GetWStringValue().GetAsPlatformWString());
        }
        return pairs;
    }
}

#endif
