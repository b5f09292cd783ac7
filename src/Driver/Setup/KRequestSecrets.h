// The secrets a data-source setup request carries, masked wherever the request quotes a value. A
// request may quote any text it was given: its data-source name in a refusal, a value in a log
// line, a key in an error. The attribute list is meant as NUL-separated pairs, but a list written
// like a connection string ("DSN=x;Catalog=p;ClientSecret=s") or a value that swallowed a secret
// setting ("Timeout=60;ProxyPwd=s") carries secrets under other keys. So the request holds, for its
// whole run, the value of every setting a secret is given under and of every such setting written
// into another text, found by key name as in a connection string; the loggers and the trace mask
// what is held (Support/LogMasking.h), and the installer's error is masked the same way before it
// is posted. One request, one thread; the values stay masked until the object is destroyed.
#ifndef DROVO_DRIVER_SETUP_KREQUESTSECRETS_H
#define DROVO_DRIVER_SETUP_KREQUESTSECRETS_H

#include "Driver/Setup/DSDSNConfiguration.h"
#include "Support/LogMasking.h"
#include "Support/drovo_wstring.h"

namespace Drovo::Kevra
{
    // A name whose value the logs mask, as a connection's settings lines judge it: a secret key
    // (SECRET_KEYS) or its protected twin, UID and PWD, and any name that holds "pwd", "password",
    // "secret", "token" or "key" in any letter case.
    bool IsMaskedSettingName(const Support::drovo_wstring& in_name);

    class KRequestSecrets
    {
    public:
        KRequestSecrets() : m_held(HELD) {}
        KRequestSecrets(const KRequestSecrets&) = delete;
        KRequestSecrets& operator=(const KRequestSecrets&) = delete;

        // Every pair of an attribute list ("key=value" texts, each ended by a NUL): the value of a
        // pair whose key IsMaskedSettingName, and the value of every such key written into a pair.
        void HoldAttributes(const Support::drovo_wstring& in_attributes);

        // The same for the values a configuration holds after its load (the stored entry's among
        // them); the protected twins' sealed texts are no secrets and are left out.
        void HoldValues(const DriverSupport::DSConfigMap& in_values);

        // in_text as a log line would be written (every held value masked), for the installer.
        static Support::drovo_wstring Masked(const Support::drovo_wstring& in_text);

    private:
        // A request that gives more values than this (no real one does) keeps the newest.
        static constexpr std::size_t HELD = 1024;

        // The value of a key that IsMaskedSettingName.
        void HoldWhole(const Support::drovo_wstring& in_key, const Support::drovo_wstring& in_value);
        // The values of the secret settings written into a text.
        void HoldWritten(const Support::drovo_wstring& in_text);

        Support::LogSecrets m_held;
    };
}

#endif
