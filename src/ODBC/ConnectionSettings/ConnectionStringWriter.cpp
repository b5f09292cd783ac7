/*
 * Builds two kinds of connection string text: one browse request entry per call, and a complete
 * result string from a list of key and value pairs. Both writers append the header's tokens to a
 * growing string and end each entry or pair with the terminator, so the pieces can simply be
 * joined. No state is kept between calls.
 */
#include "ODBC/ConnectionSettings/ConnectionStringWriter.h"

namespace Drovo::ODBC
{
    using Support::drovo_wstring;

    namespace
    {
        void AppendPair(drovo_wstring& io_result, const drovo_wstring& in_key, const drovo_wstring& in_value)
        {
            io_result += in_key;
            io_result += drovo_wstring(CS_KEY_VALUE_SEPARATOR);
            io_result += in_value;
            io_result += drovo_wstring(CS_PAIR_TERMINATOR);
        }
    }

    drovo_wstring WriteBrowseRequestEntry(const drovo_wstring& in_key, const drovo_wstring& in_label,
                                          bool in_isOptional, const std::vector<drovo_wstring>& in_allowedValues)
    {
        drovo_wstring result(u"");
        if (in_isOptional)
        {
            result += drovo_wstring(CS_OPTIONAL_MARK);
        }
        result += in_key;
        if (!in_label.IsEmpty())
        {
            result += drovo_wstring(CS_LABEL_SEPARATOR);
            result += in_label;
        }
        result += drovo_wstring(CS_KEY_VALUE_SEPARATOR);
        // Exactly one value is written bare; none or several go in braces. An optional key UID
        // with the label User and the single value ? gives *UID:User=?; while the values A and B
        // give {A,B} and an empty list gives {}.
        if (1 == in_allowedValues.size())
        {
            result += in_allowedValues.front();
        }
        else
        {
            result += drovo_wstring(CS_OPEN_BRACE);
            result += drovo_wstring::Join(in_allowedValues.begin(), in_allowedValues.end(),
                                          drovo_wstring(CS_VALUE_SEPARATOR));
            result += drovo_wstring(CS_CLOSE_BRACE);
        }
        result += drovo_wstring(CS_PAIR_TERMINATOR);
        return result;
    }

    drovo_wstring WriteResultConnectionString(const std::vector<std::pair<drovo_wstring, drovo_wstring>>& in_settings,
                                              bool in_includeDriver)
    {
        const drovo_wstring driverKey(CS_DRIVER_KEY);
        const drovo_wstring dsnKey(CS_DSN_KEY);
        drovo_wstring result(u"");
        // Separate passes over the same list fix the order, and inside a pass the settings keep
        // their list order: UID, DSN, DRIVER comes out as DRIVER, DSN, UID.
        if (in_includeDriver)
        {
            for (const auto& setting : in_settings)
            {
                if (setting.first.IsEqualIgnoreCase(driverKey))
                {
                    AppendPair(result, setting.first, setting.second);
                }
            }
        }
        for (const auto& setting : in_settings)
        {
            if (setting.first.IsEqualIgnoreCase(dsnKey))
            {
                AppendPair(result, setting.first, setting.second);
            }
        }
        for (const auto& setting : in_settings)
        {
            // DRIVER is skipped here even when in_includeDriver is false, which is what keeps it
            // out of the result.
            if (!setting.first.IsEqualIgnoreCase(driverKey) && !setting.first.IsEqualIgnoreCase(dsnKey))
            {
                AppendPair(result, setting.first, setting.second);
            }
        }
        return result;
    }
}
