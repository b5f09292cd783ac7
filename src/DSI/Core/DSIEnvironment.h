// DSIEnvironment: the base of the data-store environment. Its property store is guarded by the
// environment's own lock; construction stores the defaults (1: 1, 2: 0, 3: 3, 5 and 6 empty).
// A concrete environment implements CreateConnection().
#ifndef DROVO_DSI_DSIENVIRONMENT_H
#define DROVO_DSI_DSIENVIRONMENT_H

#include "DSI/Interfaces/IEnvironment.h"
#include "Support/CriticalSection.h"

#include <map>

namespace Drovo::DSI
{
    class DSIEnvironment : public IEnvironment
    {
    public:
        ~DSIEnvironment() override;

        // The parent driver's message source.
        Support::SharedRef<DSIMessageSource> GetMessageSource() override;
        Support::IWarningListener* GetWarningListener() override;
        void SetWarningListener(Support::IWarningListener* in_listener) override;

        // Raises DSIException (HY000) "FuncNotSupported".
        Support::AutoPtr<IConnection> CreateConnection(Support::ICredentials* in_credentials) override;
        using IEnvironment::CreateConnection;

        Support::ILogger* GetLog() override;
        IDriver* GetParentDriver() override;

        // A missing key raises DSIException "DSIEnvPropNotFound" with the key in decimal.
        const Support::AttributeData* GetProperty(std::int32_t in_key) override;

        // Consumes in_value in every case. A new key is inserted. For
        // DSI_ENV_OUTPUT_NTS a non-zero value is accepted and dropped (the stored value stays);
        // zero is dropped and raises ErrorException (HYC00) "EnvAttrOutputNtsNotSupported".
        // Any other key has its value replaced.
        void SetProperty(std::int32_t in_key, Support::AutoPtr<Support::AttributeData> in_value) override;

    protected:
        // in_driver (not owned) must not be null and outlives the environment.
        explicit DSIEnvironment(IDriver* in_driver);

    private:
        typedef std::map<std::int32_t, Support::AutoPtr<Support::AttributeData>> PropertyMap;

        IDriver* m_driver;
        Support::IWarningListener* m_warningListener;
        // Shared by an environment's handles, so taken by fork: every data-store environment's
        // (Support/ProcessLocks.h).
        Support::CriticalSection& m_lock;
        PropertyMap m_properties;
    };
}

#endif
