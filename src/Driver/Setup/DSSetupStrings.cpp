/*
 * Finds setup texts by number in a constant table whose order is proved while compiling.
 * FindSetupString does the binary search, and both loaders go through it and convert the UTF-8 row
 * to a wide string of the caller's own. They part ways only on a number without a row:
 * LoadResourceString gives a fixed text, so there is something to show, while
 * LoadResourceStringOrThrow raises an error that names the number.
 */
#include "Driver/Setup/DSSetupStrings.h"

#include "DriverSupport/Core/DSMessages.h"
#include "Support/Exceptions/MessageCatalogue.h"
#include "Support/TypedDataWrapper/NumberConverter.h"

#include <algorithm>
#include <array>
#include <utility>

namespace Drovo::DriverSupport
{
    namespace
    {
        // The text is a view of a string literal, which lives as long as the program, so a view
        // handed out by FindSetupString stays valid without a copy.
        struct SetupString
        {
            // Callers hold these numbers as plain literals: the rows of DSSetupException's code
            // table and the calls in DSTestResultDialog, for instance 1088 to 1095. Renumbering a
            // row still compiles and changes what they show, so change both sides together.
            std::uint32_t m_number;
            std::string_view m_text;
        };

        // Sorted by number; the lookup relies on it (checked below).
        constexpr std::array s_strings{
            SetupString{120, "Test..."},
            SetupString{121, "Logging Options..."},
            SetupString{122, "Advanced Options..."},
            SetupString{123, "Browse..."},
            SetupString{124, "Browse..."},
            SetupString{133, " (64 bit)"},
            SetupString{134, "Data Source Name:"},
            SetupString{135, "Description:"},
            SetupString{136, "Authentication"},
            SetupString{137, "Sign in to your Ombrix Account to allow access to your Corvalyn data."},
            SetupString{139, "Refresh Token:"},
            SetupString{140, "Proxy Configuration"},
            SetupString{141, "Use Proxy Server"},
            SetupString{142, "Proxy Host:"},
            SetupString{144, "Rows Per &Block:"},
            SetupString{145, "Proxy Options"},
            SetupString{160, "Proxy Port:"},
            SetupString{161, "Proxy Username:"},
            SetupString{162, "Proxy Password:"},
            SetupString{170, "Sign In..."},
            SetupString{171, "Advanced Options"},
            SetupString{173, "Default &String Column Length:"},
            SetupString{176, "Allow &Large Result Sets"},
            SetupString{177, "Dataset &Name For Large Result Sets:"},
            SetupString{178, "Default temp table expiration time (ms):"},
            SetupString{179, "Use SQL_WVARCHAR instead of SQL_VARCHAR"},
            SetupString{181, "Request Ombrix Brelm scope access"},
            SetupString{182, "Use System Trust Store"},
            SetupString{183, "Additional Projects:"},
            SetupString{184, "Customer-Managed Encryption Key:"},
            SetupString{185, "High-Throughput API Options"},
            SetupString{186, "Large Results Options"},
            SetupString{187, "Allow High-Throughput API for Large Results queries:"},
            SetupString{189, "Activation Threshold for High-Throughput API:"},
            SetupString{190, "Enable Session"},
            SetupString{191, "Session Location:"},
            SetupString{1088, "\r\n\r\nODBC Version: "},
            SetupString{1089, "\r\nDriver Version: "},
            SetupString{1090, "\r\nBitness: 32-bit"},
            SetupString{1091, "\r\nBitness: 64-bit"},
            SetupString{1092, "\r\nLocale: "},
            SetupString{1093, "Test Results"},
            SetupString{1094, "FAILED!\r\n\r\n"},
            SetupString{1095, "SUCCESS! \r\n\r\nSuccessfully connected to data source!"},
            SetupString{1096, "Import Configuration..."},
            SetupString{1097, "Export Configuration..."},
            SetupString{1098, "Choose Export Target File"},
            SetupString{1099, "Choose Import Target File"},
            SetupString{9101, "DSN Configuration Error"},
            SetupString{9102, "Invalid window handle."},
            SetupString{9103, "Invalid keyword-value pairs."},
            SetupString{9104, "Invalid driver or translator name."},
            SetupString{9105, "Invalid type of request."},
            SetupString{9106, "Request failed."},
            SetupString{9107, "Driver- or translator-specific error."},
            SetupString{9108, "Data Source Name value cannot be empty."},
            SetupString{9109, "Data Source Name value cannot contain any of the following characters: []{}(),;?*=!@\\"},
            SetupString{9110, "Error writing changes to registry, ensure proper permissions have been granted."},
            SetupString{9111, "Invalid value for the maximum number of log files to use in rotation, valid values "
                              "are [0, 4294967295]."},
            SetupString{9112, "Invalid value for the maximum size of each log file in MB, valid values are [0, 4096]."},
            SetupString{9113, "Browse..."},
            SetupString{9114, "OK"},
            SetupString{9115, "Cancel"},
            SetupString{9116, "Max Number Files:"},
            SetupString{9117, "Max File Size (MB):"},
            SetupString{9118, "Log Rotation"},
            SetupString{9119, "Choose log file target directory."},
            SetupString{9124, "Logging Options"},
            SetupString{9125, "Log Level:"},
            SetupString{9126, "Log Path:"},
        };

        // Comparing neighbours is enough, since the order carries over from pair to pair. The test
        // is >=, not >, so a repeated number fails as well: two rows numbered 9109 give 9109 >=
        // 9109 and the answer false.
        constexpr bool IsSorted()
        {
            // Starts at 1 because each step looks back one row; a table of one row has no pair to
            // compare and passes.
            for (std::size_t i = 1; i < s_strings.size(); ++i)
            {
                if (s_strings[i - 1].m_number >= s_strings[i].m_number)
                {
                    return false;
                }
            }
            return true;
        }
        // A row put in the wrong place stops the build here. Without this check the binary search
        // could miss texts that are in the table, and only when someone asks for them.
        static_assert(IsSorted(), "the setup strings must be sorted by number, each number once");
    }

    // Gaps between the numbers are normal and read as "no text"; the caller has to test the result
    // before using it.
    std::optional<std::string_view> FindSetupString(std::uint32_t in_number)
    {
        // Yields the first row whose number is not below the wanted one, which need not be a
        // match: for 125 it passes 120 to 124 and stops at 133. The comparison takes a row and a
        // bare number, in that order, because lower_bound calls it only that way round.
        const auto found = std::lower_bound(s_strings.begin(), s_strings.end(), in_number,
                                            [](const SetupString& in_row, std::uint32_t in_key)
                                            { return in_row.m_number < in_key; });
        // The end test must come first, as the end has no row to read: 9127 lies beyond the last
        // row, 9126, and ends there. The second test turns away a near miss, such as row 133 found
        // for 125 or row 120 found for 0.
        if ((s_strings.end() == found) || (found->m_number != in_number))
        {
            return std::nullopt;
        }
        return found->m_text;
    }

    // DSSetupException relies on the fallback: for a code outside its table it passes 0, which has
    // no row. A caller cannot tell the fallback from a real text; where that matters, use
    // FindSetupString.
    Support::drovo_wstring LoadResourceString(std::uint32_t in_number)
    {
        const std::optional<std::string_view> text = FindSetupString(in_number);
        if (!text)
        {
            return Support::drovo_wstring::CreateFromUTF8("Error loading the string.");
        }
        // The view is copied into a std::string, which ends in a null character; a string_view
        // does not promise one.
        return Support::drovo_wstring::CreateFromUTF8(std::string(*text));
    }

    // out_text is assigned only after the number was found, so a throw leaves its earlier content
    // in place.
    void LoadResourceStringOrThrow(std::uint32_t in_number, Support::drovo_wstring& out_text)
    {
        const std::optional<std::string_view> text = FindSetupString(in_number);
        if (!text)
        {
            // The number travels as text, so a missing 125 is reported with the parameter "125".
            // The macro has to leave the function, because the next statement reads the optional
            // without testing it again.
            DROVO_THROW(Support::MakeError(DSMessage::StringResourceError,
                                           {Support::NumberConverter::ConvertUInt32ToWString(in_number)}));
        }
        out_text = Support::drovo_wstring::CreateFromUTF8(std::string(*text));
    }
}
