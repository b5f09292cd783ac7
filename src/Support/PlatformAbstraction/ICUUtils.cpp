// The converter-name table, the upper-cased name map and the alias search over ICU.
#include "Support/PlatformAbstraction/ICUUtils.h"

#include "Support/Drovo.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/SupportMessages.h"

#include <unicode/ucnv.h>

#include <array>
#include <cctype>
#include <map>
#include <string_view>

namespace Drovo::Support
{
    namespace
    {
        // Indexed by EncodingType; names are handed to ICU exactly as written.
        constexpr std::array<const char*, ENC_COUNT> CONVERTER_NAMES = {
            "UTF-8",
            "UTF-16LE",
            "UTF-16BE",
            "UTF-32LE",
            "UTF-32BE", //   0
            "latin1",
            "cp1252",
            "US-ASCII",
            "ISO-8859-2",
            "ISO-8859-3", //   5
            "ISO-8859-4",
            "ISO-8859-5",
            "ISO-8859-6",
            "ISO-8859-7",
            "ISO-8859-8", //  10
            "ISO-8859-9",
            "ISO-8859-10",
            "ISO_2022,locale=ja,version=1",
            "SJIS",
            "EUC-JP", //  15
            "ISO_646.irv:1991",
            "KS-C-5601",
            "ISO_2022,locale=ko,version=0",
            "EUC-KR",                       //  20
            "ISO_2022,locale=ja,version=0", //  24
            "ISO_2022,locale=ja,version=2",
            "GB-2312",
            "ISO-2022-CN",
            "ISO-2022-CN-EXT", //  25
            "ISO-8859-13",     //  29
            "ISO-8859-14",
            "ISO-8859-15",
            "GBK",
            "HP-ROMAN8",
            "CP850", //  30
            "IBM852",
            "IBM437",
            "Windows-31J",
            "GB2312",
            "BIG5", //  35
            "macintosh",
            "IBM037",
            "IBM273",
            "IBM277",
            "IBM278", //  40
            "IBM280",
            "IBM284",
            "IBM285",
            "IBM290",
            "IBM297", //  45
            "IBM420",
            "IBM424",
            "IBM500",
            "IBM851",
            "IBM855", //  50
            "IBM857",
            "IBM860",
            "IBM861",
            "IBM863",
            "IBM864", //  55
            "IBM865",
            "IBM869",
            "IBM870",
            "IBM871",
            "IBM918", //  60
            "IBM1026",
            "KOI8-R",
            "HZ-GB-2312",
            "IBM866",
            "IBM775", //  65
            "IBM00858",
            "IBM01140",
            "IBM01141",
            "IBM01142",
            "IBM01143", //  70
            "IBM01144",
            "IBM01145",
            "IBM01146",
            "IBM01147",
            "IBM01148", //  75
            "IBM01149",
            "IBM1047",
            "cp1250",
            "cp1251",
            "cp1253", //  80
            "cp1254",
            "cp1255",
            "cp1256",
            "cp1257",
            "cp1258", //  85
            "windows-874",
            "ibm-1250",
            "ibm-5346",
            "ibm-1251",
            "ibm-5347", //  90
            "ibm-1252",
            "ibm-5348",
            "ibm-1253",
            "ibm-5349",
            "ibm-1254", //  95
            "ibm-5350",
            "ibm-9447",
            "ibm-5351",
            "ibm-9448",
            "ibm-5352", // 100
            "ibm-9449",
            "ibm-5353",
            "ibm-1258",
            "ibm-5354",
            "MS874", // 105
            "ibm-874",
            "windows-949-2000",
            "ibm-1363_P11B-1998",
            "windows-936-2000",
            "ibm-1386", // 110
            "windows-950-2000",
            "ibm-1373",
            "IBM862",
            "IBM868",
            "td_kanjieuc_0u", // 115
            "td_kanjisjis_0s",
            "td_ebcdic",
            "td_ebcdic037_0e",
            "td_ebcdic273_0e", // 120
            "td_ebcdic277_0e", // 124
            "td_hangulebcdic933_1ii",
            "td_hangulksc5601_2r4",
            "td_kanjiebcdic5026_0i", // 125
            "td_kanjiebcdic5035_0i",
            "td_katakanaebcdic", // 128
            "td_latin1252_0a",
            "td_latin1_0a",
            "td_latin9_0a",
            "td_schebcdic935_2ij", // 130
            "td_schgb2312_1t0",    // 134
            "td_tchbig5_1r0",
            "td_tchebcdic937_3ib",
            "td_hangul949_7r0",
            "td_schinese936_6r0", // 135
            "td_tchinese950_8r0", // 139
            "CESU-8"              // 140
        };
        // The array's size comes from ENC_COUNT and not from the names listed, so this ties
        // ENC_COUNT to ENC_MAX, the bound GetEncoding checks before it indexes. A new encoding
        // needs its name at the position equal to its enum value.
        static_assert(CONVERTER_NAMES.size() == static_cast<std::size_t>(ENC_MAX) + 1);

        // A further spelling for an encoding that already has its converter name in the table. It
        // only works from name to encoding: GetEncoding returns the table's name, so "SHIFT-JIS"
        // leads to 18 and 18 leads back to "SJIS".
        struct EncodingAlias
        {
            const char* m_name;
            EncodingType m_encoding;
        };

        // Names users and platforms give that are not converter names of the table.
        constexpr std::array<EncodingAlias, 12> EXTRA_ALIASES = {{
            {"ISO-2022-JP-1", static_cast<EncodingType>(17)},
            {"JIS_Encoding", static_cast<EncodingType>(17)},
            {"SHIFT-JIS", static_cast<EncodingType>(18)},
            {"ISO-646-IRV", static_cast<EncodingType>(20)},
            {"ISO-2022-KR", static_cast<EncodingType>(22)},
            {"ISO-2022-JP", static_cast<EncodingType>(24)},
            {"ISO-2022-JP-2", static_cast<EncodingType>(25)},
            {"TIS-620", static_cast<EncodingType>(90)},
            {"WINDOWS-949", static_cast<EncodingType>(111)},
            {"IBM-1363", static_cast<EncodingType>(112)},
            {"WINDOWS-936", static_cast<EncodingType>(113)},
            {"WINDOWS-950", static_cast<EncodingType>(115)},
        }};
        // The 141 converter names and 12 aliases make 153 map entries. Adding an alias means
        // changing the array's size here and the 12 in the header together.
        static_assert(CONVERTER_NAMES.size() + EXTRA_ALIASES.size() == ICUUtils::NUM_ENCODING_NAMES);

        // The map's keys and the names looked up both pass through here, which is what makes
        // lookups ignore case: "latin1" and "Latin1" both become "LATIN1". Punctuation stays, so
        // "GB-2312" (26) and "GB2312" (38) remain different keys.
        std::string ToUpperAscii(std::string_view in_name)
        {
            std::string upper(in_name);
            for (char& c : upper)
            {
                // toupper is defined only for unsigned char values and EOF, so a byte above 0x7F
                // in a signed char has to be converted first.
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            return upper;
        }

        using EncodingNameMap = std::map<std::string, EncodingType>;

        // Converter names go in before the aliases, and emplace keeps the entry already there, so
        // a clash would leave the earlier encoding in place. Names that differ only in case clash
        // as well; the size check at the end is what notices.
        EncodingNameMap BuildEncodingNameMap()
        {
            EncodingNameMap map;
            for (std::size_t i = 0; i < CONVERTER_NAMES.size(); ++i)
            {
                // The position in the table is the enum value, so moving a name changes the
                // encoding it denotes.
                map.emplace(ToUpperAscii(CONVERTER_NAMES[i]), static_cast<EncodingType>(i));
            }
            for (const EncodingAlias& alias : EXTRA_ALIASES)
            {
                map.emplace(ToUpperAscii(alias.m_name), alias.m_encoding);
            }
            // A duplicate key would silently drop a name.
            DROVO_ASSERT(map.size() == ICUUtils::NUM_ENCODING_NAMES);
            return map;
        }

        // A function-local static is built once, on the first call, even when several threads
        // arrive together or another static initializer calls first. The map is const from then
        // on, so readers need no lock.
        const EncodingNameMap& GetEncodingNameMap()
        {
            static const EncodingNameMap s_map = BuildEncodingNameMap();
            return s_map;
        }

        // Built while the library loads, so lookups never race on the first use.
        [[maybe_unused]] const EncodingNameMap& s_encodingNameMapAtLoad = GetEncodingNameMap();
    }

    const char* ICUUtils::GetEncoding(EncodingType in_encType)
    {
        DROVO_ASSERT(ENC_MAX >= in_encType);
        DROVO_ASSERT(0 <= static_cast<std::int32_t>(in_encType));
        // operator[] checks no range, and a negative value would turn into a huge index here,
        // hence both assertions above.
        return CONVERTER_NAMES[static_cast<std::size_t>(in_encType)];
    }

    // A miss is an ordinary result here and not an error, so that GetEncodingEnum can go on to try
    // other names. For example, "Shift-JIS" is looked up as "SHIFT-JIS" and gives 18.
    EncodingType ICUUtils::GetEncodingEnum_Internal(const std::string& in_name)
    {
        const EncodingNameMap& map = GetEncodingNameMap();
        const auto found = map.find(ToUpperAscii(in_name));
        if (map.end() != found)
        {
            return found->second;
        }
        DROVO_TR4CE(1, "Invalid converter name: %s", in_name.c_str());
        return ENC_INVALID;
    }

    // The map is asked first, so its own choice for a name wins over ICU's aliases. "ISO-8859-1",
    // for instance, is not in the map, but ICU lists "latin1" among its aliases, which gives 5.
    EncodingType ICUUtils::GetEncodingEnum(const std::string& in_name)
    {
        const EncodingType direct = GetEncodingEnum_Internal(in_name);
        if (ENC_INVALID != direct)
        {
            return direct;
        }

        UErrorCode status = U_ZERO_ERROR;
        // A name ICU does not know has zero aliases, so the loop is skipped and the call ends in
        // the throw below, as it does when the count itself fails.
        const std::uint16_t numAliases = ucnv_countAliases(in_name.c_str(), &status);
        if (U_SUCCESS(status))
        {
            // The first alias found in the map decides, even if a later one would lead to another
            // encoding.
            for (std::uint16_t index = 0; index < numAliases; ++index)
            {
                // ICU functions return at once when handed a failure status, so without this reset
                // one failed alias would make all later ones fail too.
                status = U_ZERO_ERROR;
                const char* alias = ucnv_getAlias(in_name.c_str(), index, &status);
                // The null check matters because the lookup below builds a std::string from the
                // pointer, which null does not allow. The alias text belongs to ICU and is not
                // freed here.
                if (U_FAILURE(status) || (nullptr == alias))
                {
                    // One unreadable alias is passed over; the remaining ones may still match.
                    continue;
                }
                // This has to be the plain map lookup: calling GetEncodingEnum for an alias would
                // start the alias search again, and ICU's list can contain the very name being
                // searched, so it might never end.
                const EncodingType encoding = GetEncodingEnum_Internal(alias);
                if (ENC_INVALID != encoding)
                {
                    DROVO_TR4CE(1, "Found alias \"%s\"/%s", alias, GetEncoding(encoding));
                    return encoding;
                }
            }
        }

        DROVO_THROW(MakeError(SupportMessage::EncodingNotRecog));
    }

    EncodingType ICUUtils::GetDefaultEncoding()
    {
        // ICU may spell its default converter in a way the table does not, so the name takes the
        // full route through the aliases. Nothing is cached: each call asks ICU anew and follows a
        // changed default.
        return GetEncodingEnum(ucnv_getDefaultName());
    }
}
