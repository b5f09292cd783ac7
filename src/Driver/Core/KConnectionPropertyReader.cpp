/*
 * Moves settings values into typed properties and hands them back with differing strictness.
 * ReadSettings has to run first: it stores the map it is given and the getters look only there, so
 * before that GetSetting gives the null Variant and GetRequiredSetting raises. GetDecodedSetting
 * tries the plain key and opens the encoded twin with the codec only when the plain value is
 * empty, remembering what it opened so that log lines mask it. Both raising getters report a
 * missing value through RaiseMissing, which traces the key and throws.
 */
#include "Driver/Core/KConnectionPropertyReader.h"

#include "DSI/Exceptions/DSIException.h"
#include "Driver/Utils/KCodecs.h"
#include "DriverSupport/Proxy/Proxy.h"

#include <string>

namespace Drovo::Kevra
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KConnectionPropertyReader";
    }

    KConnectionPropertyReader::KConnectionPropertyReader(Support::ILogger* in_log, std::shared_ptr<ICodec> in_codec)
        : m_log(in_log), m_codec(std::move(in_codec))
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "KConnectionPropertyReader", "+++++ enter +++++");
    }

    void KConnectionPropertyReader::ReadSettings(const DSI::DSIConnSettingRequestMap& in_settings,
                                                 std::shared_ptr<KConnectionPropertyMap> in_propertyMap)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "ReadSettings", "+++++ enter +++++");
        // Stored before the null check, so a null map also replaces the one of an earlier call and
        // the getters then find nothing set.
        m_propertyMap = std::move(in_propertyMap);
        if (!m_propertyMap)
        {
            return;
        }
        // Asked once for the whole loop: with tracing off no message is built and no value is
        // turned into text.
        const bool tracing = Support::Impl::WillLogOrTr4ce(m_log, Support::LOG_TRACE);
        for (auto& [key, property] : *m_propertyMap)
        {
            const Support::Variant* found = nullptr;
            // Stops at the first name found: when the settings hold both names of a key, the
            // second is not looked at.
            for (const std::string& name : property.GetNames())
            {
                const auto entry = in_settings.find(Support::drovo_wstring(name));
                if (in_settings.end() != entry)
                {
                    found = &entry->second;
                    break;
                }
            }
            if (nullptr != found)
            {
                property.SetValue(*found);
            }
            if (tracing)
            {
                // The trace shows the first accepted name even when the value came in under the
                // second one.
                std::string message = "Reading setting: " + property.GetName() + " (" + std::to_string(key) + ")";
                if (nullptr != found)
                {
                    message += " Value: ";
                    const std::string value = found->GetStringValue();
                    // A ProxyHost the driver refuses is refused at connect, after this line: it
                    // is masked here all the same.
                    const bool masked = property.IsSensitive() ||
                                        ((ProxyHost == key) && !DriverSupport::Proxy::IsHostSettingShown(value));
                    message += masked ? std::string("***") : value;
                }
                TRACE_LOG(m_log, NS, CLASS, "ReadSettings", "%s", message.c_str());
            }
        }
    }

    Support::Variant KConnectionPropertyReader::GetSetting(KConnectionPropertyKey in_key) const
    {
        if (!m_propertyMap || !m_propertyMap->Contains(in_key))
        {
            return Support::Variant();
        }
        return m_propertyMap->GetProperty(in_key).GetSetValue();
    }

    Support::Variant KConnectionPropertyReader::GetRequiredSetting(KConnectionPropertyKey in_key) const
    {
        if (HasSetValue(in_key))
        {
            return m_propertyMap->GetProperty(in_key).GetSetValue();
        }
        RaiseMissing(in_key);
    }

    Support::Variant KConnectionPropertyReader::GetDecodedSetting(KConnectionPropertyKey in_plainKey,
                                                                  KConnectionPropertyKey in_encodedKey) const
    {
        Support::Variant value = GetSetting(in_plainKey);
        // Without a codec the plain value goes back as it is, even empty, so this path does not
        // raise.
        if (!m_codec || !value.IsEmpty())
        {
            return value;
        }
        // An empty twin seals nothing: the setup writes one when the secret was left blank.
        const std::string stored = HasSetValue(in_encodedKey)
                                       ? m_propertyMap->GetProperty(in_encodedKey).GetSetValue().GetStringValue()
                                       : std::string();
        if (stored.empty())
        {
            // The user writes the plain setting; its sealed twin is the setup's to write. Naming
            // the twin sends the user looking for a setting they never saw.
            RaiseMissing(in_plainKey);
        }
        const std::string opened = DecodeStoredSecret(
            *m_codec, Support::drovo_wstring(m_propertyMap->GetProperty(in_encodedKey).GetName()), stored);
        // Registered before the text leaves this method, so a caller's log line is masked from the
        // start; the member is mutable because this getter is const.
        m_openedSecrets.Add(opened);
        return Support::Variant(opened);
    }

    bool KConnectionPropertyReader::HasSetValue(KConnectionPropertyKey in_key) const
    {
        return m_propertyMap && m_propertyMap->Contains(in_key) && m_propertyMap->GetProperty(in_key).HasSetValue();
    }

    void KConnectionPropertyReader::RaiseMissing(KConnectionPropertyKey in_key) const
    {
        // GetProperty raises std::out_of_range for a key the map lacks, so the name is looked up
        // only when the key is there; otherwise its number stands in.
        const bool known = m_propertyMap && m_propertyMap->Contains(in_key);
        const std::string name = known ? m_propertyMap->GetProperty(in_key).GetName() : std::to_string(in_key);
        TRACE_LOG(m_log, NS, "KAbstractConfigurationPropertyReader", "GetRequiredSetting",
                  "Setting not found: '%s (%d)'", name.c_str(), static_cast<int>(in_key));
        DROVO_THROW(DSI::DSIException(DSI::DSIMessage::DSIReqSettingNotFound, {Support::drovo_wstring(name)}));
    }
}
