// KConnectionPropertyReader: copies a connection's merged settings into its property map and
// reads properties back for the connection set-up: the set value, a value that must be set (else
// "DSIReqSettingNotFound", 28000), or a secret given in clear or as its encoded "_Enc" twin (a
// damaged twin: "KStoredSecretUnreadable", HY000).
// Each property read is traced at LOG_TRACE with sensitive values written as "***".
//
// Used only on the thread that connects its connection; no lock.
#ifndef DROVO_DRIVER_CORE_KCONNECTIONPROPERTYREADER_H
#define DROVO_DRIVER_CORE_KCONNECTIONPROPERTYREADER_H

#include "DSI/Properties/ConnectionSettingsRequest.h"
#include "Driver/Core/KConnectionProperties.h"
#include "Driver/Utils/ICodec.h"
#include "Support/ILogger.h"
#include "Support/LogMasking.h"

#include <memory>

namespace Drovo::Kevra
{
    class KConnectionPropertyReader
    {
    public:
        // in_log (not owned) may be null; without a codec "_Enc" twins are never decoded.
        KConnectionPropertyReader(Support::ILogger* in_log, std::shared_ptr<ICodec> in_codec);
        virtual ~KConnectionPropertyReader() = default;

        // For every property in key order: the first of its names present in the settings sets its
        // value; properties the settings do not name keep what they had.
        virtual void ReadSettings(const DSI::DSIConnSettingRequestMap& in_settings,
                                  std::shared_ptr<KConnectionPropertyMap> in_propertyMap);

        // The set value, or the null Variant; defaults are ignored.
        Support::Variant GetSetting(KConnectionPropertyKey in_key) const;
        // The set value; without one raises DSIException "DSIReqSettingNotFound" naming the property.
        Support::Variant GetRequiredSetting(KConnectionPropertyKey in_key) const;
        // The plain key's set value when it has text or there is no codec; else the decoded set value
        // of the encoded key. Without either (an empty twin counts as none) "DSIReqSettingNotFound"
        // names the plain key, the one a user writes; an encoded value the codec cannot read raises
        // "KStoredSecretUnreadable" naming the encoded key.
        Support::Variant GetDecodedSetting(KConnectionPropertyKey in_plainKey,
                                           KConnectionPropertyKey in_encodedKey) const;

    private:
        bool HasSetValue(KConnectionPropertyKey in_key) const;
        [[noreturn]] void RaiseMissing(KConnectionPropertyKey in_key) const;

        Support::ILogger* m_log;
        std::shared_ptr<ICodec> m_codec;
        // The secrets opened by GetDecodedSetting, masked in every log line while the reader lives.
        mutable Support::LogSecrets m_openedSecrets;
        std::shared_ptr<KConnectionPropertyMap> m_propertyMap;
    };
}

#endif
