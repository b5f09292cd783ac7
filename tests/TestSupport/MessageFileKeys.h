// The keys of one package of a shipped message file, and the keys of a layer's message
// catalogue, as sets of UTF-8 texts: the tests of each catalogue compare the two.
#ifndef DROVO_TESTS_TESTSUPPORT_MESSAGEFILEKEYS_H
#define DROVO_TESTS_TESTSUPPORT_MESSAGEFILEKEYS_H

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

namespace Drovo::TestSupport
{
    // Every Key="..." of the <Package ... ID="in_packageId"> element of the file.
    inline std::set<std::string> KeysOfPackage(const std::string& in_path, int in_packageId)
    {
        std::ifstream file(in_path, std::ios::binary);
        if (!file)
        {
            throw std::runtime_error("cannot read " + in_path);
        }
        std::ostringstream text;
        text << file.rdbuf();
        const std::string xml = text.str();
        const std::regex package("<Package[^>]*\\bID=\"" + std::to_string(in_packageId) + "\"[^>]*>([\\s\\S]*?)</Package>");
        std::smatch found;
        if (!std::regex_search(xml, found, package))
        {
            throw std::runtime_error("no package " + std::to_string(in_packageId) + " in " + in_path);
        }
        std::set<std::string> keys;
        const std::string body = found[1].str();
        const std::regex key("<Error\\s+Key=\"([^\"]+)\"");
        for (auto it = std::sregex_iterator(body.begin(), body.end(), key); it != std::sregex_iterator(); ++it)
        {
            keys.insert((*it)[1].str());
        }
        return keys;
    }

    // The keys of a catalogue's rows (ASCII by construction), each once.
    template <typename TRows>
    std::set<std::string> KeysOfCatalogue(const TRows& in_rows)
    {
        std::set<std::string> keys;
        for (const auto& row : in_rows)
        {
            keys.insert(std::string(row.m_key.begin(), row.m_key.end()));
        }
        return keys;
    }
}

#endif
