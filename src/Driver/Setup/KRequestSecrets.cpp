/*
 * Collects the secret values of a setup request so that they can be masked wherever its texts are
 * quoted. Attribute pairs and configuration values take the same two steps: HoldWhole judges a
 * value by its own key, and HoldWritten searches a text for secret settings written inside it.
 * Both add to m_held, so a request's texts must be held before anything quotes them.
 */
#include "Driver/Setup/KRequestSecrets.h"

#include "Driver/Core/KSettingNames.h"
#include "Driver/Setup/KDSNConfiguration.h"
#include "Support/ConnectionSettingParser.h"

#include <string>

namespace Drovo::Kevra
{
    using Support::drovo_wstring;

    bool IsMaskedSettingName(const drovo_wstring& in_name)
    {
        return !JudgeDriverSettingName(in_name).IsValueShown();
    }

    void KRequestSecrets::HoldAttributes(const drovo_wstring& in_attributes)
    {
        const std::u16string list = in_attributes.GetAsPlatformWString();
        std::size_t start = 0;
        while (start < list.size())
        {
            std::size_t end = list.find(u'\0', start);
            if (std::u16string::npos == end)
            {
                end = list.size();
            }
            const std::u16string pair = list.substr(start, end - start);
            // Steps over the NUL. For "A=1", NUL, "B=2" without a closing NUL, the second pair
            // ends at 7 and start becomes 8, past the size, which ends the loop.
            start = end + 1;
            // The key itself may end a text that swallowed a secret setting ("note;ClientSecret=s"):
            // the whole pair is searched.
            const std::size_t equals = pair.find(u'=');
            if (std::u16string::npos != equals)
            {
                HoldWhole(drovo_wstring(pair.substr(0, equals)), drovo_wstring(pair.substr(equals + 1)));
            }
            HoldWritten(drovo_wstring(pair));
        }
    }

    void KRequestSecrets::HoldValues(const DriverSupport::DSConfigMap& in_values)
    {
        for (const auto& [key, value] : in_values)
        {
            HoldWhole(key, value);
            HoldWritten(value);
        }
    }

    void KRequestSecrets::HoldWhole(const drovo_wstring& in_key, const drovo_wstring& in_value)
    {
        // A protected twin's sealed text is no secret.
        const std::u16string key = in_key.GetAsPlatformWString();
        const std::u16string suffix(ENCODED_SUFFIX);
        // The key must be longer than the suffix, so a key that is the suffix alone is not taken
        // for a protected twin.
        const bool isSealed =
            (key.size() > suffix.size()) &&
            drovo_wstring(key.substr(key.size() - suffix.size())).IsEqualIgnoreCase(drovo_wstring(suffix));
        if (!isSealed && IsMaskedSettingName(in_key))
        {
            m_held.Add(in_value.GetAsUTF8());
        }
    }

    void KRequestSecrets::HoldWritten(const drovo_wstring& in_text)
    {
        for (const std::string& value :
             Support::ConnectionSettingParser::SecretValuesByKeyName(in_text, &IsMaskedSettingName))
        {
            m_held.Add(value);
        }
    }

    drovo_wstring KRequestSecrets::Masked(const drovo_wstring& in_text)
    {
        if (in_text.IsNull())
        {
            // A null text stays null instead of becoming an empty one.
            return in_text;
        }
        std::string masked;
        // When the masking reports false, the text goes back as it came, without a round trip
        // through UTF-8.
        return Support::MaskLogTextInto(in_text.GetAsUTF8(), masked) ? drovo_wstring::CreateFromUTF8(masked) : in_text;
    }
}
