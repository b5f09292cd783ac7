// The keys of one package of a shipped message file, and the keys of a layer's message
// catalogue, as sets of UTF-8 texts: the tests of each catalogue compare the two.
#ifndef DROVO_TESTS_TESTSUPPORT_MESSAGEFILEKEYS_H
#define DROVO_TESTS_TESTSUPPORT_MESSAGEFILEKEYS_H

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

namespace Drovo::TestSupport
{
    // Every Key="..." of the <Package ... ID="in_packageId"> element of the file. Plain text search:
    // std::regex matches recursively, one frame per character of a package body, which
    // ThreadSanitizer's runtime does not survive.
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
        const std::string id = "ID=\"" + std::to_string(in_packageId) + "\"";
        std::size_t body = std::string::npos;
        for (std::size_t open = xml.find("<Package"); std::string::npos != open; open = xml.find("<Package", open + 1))
        {
            const std::size_t close = xml.find('>', open);
            if (std::string::npos == close)
            {
                break;
            }
            const std::size_t at = xml.find(id, open);
            // The attribute must stand in this start tag, after a space (not as the end of "XID").
            if ((at < close) && (' ' == xml[at - 1]))
            {
                body = close + 1;
                break;
            }
        }
        if (std::string::npos == body)
        {
            throw std::runtime_error("no package " + std::to_string(in_packageId) + " in " + in_path);
        }
        const std::size_t end = xml.find("</Package>", body);
        std::set<std::string> keys;
        const std::string marker = "<Error Key=\"";
        for (std::size_t at = xml.find(marker, body); (std::string::npos != at) && (at < end);
             at = xml.find(marker, at + 1))
        {
            const std::size_t first = at + marker.size();
            const std::size_t last = xml.find('"', first);
            if (std::string::npos == last)
            {
                break;
            }
            keys.insert(xml.substr(first, last - first));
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
