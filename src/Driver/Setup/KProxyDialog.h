// KProxyDialog: the "Proxy Options" dialog (103). It edits the proxy of a data source: whether one
// is used (a non-empty "ProxyHost"), its host, port, user name and password. The password is
// stored only protected, under "ProxyPwd_Enc", exactly as typed; "ProxyPwd" is left empty. An OK
// that fails (a port that is no 16-bit number) leaves the configuration as it was.
#ifndef DROVO_DRIVER_SETUP_KPROXYDIALOG_H
#define DROVO_DRIVER_SETUP_KPROXYDIALOG_H

#include "Driver/Setup/DSDialogModel.h"
#include "Driver/Setup/KDSNConfiguration.h"

namespace Drovo::Kevra
{
    class KProxyDialog : public DriverSupport::DSDialogModel
    {
    public:
        enum Id : std::int32_t
        {
            GROUP = 1035,
            USE_PROXY = 1016,
            HOST_LABEL = 1036,
            HOST = 1018,
            PORT_LABEL = 1037,
            PORT = 1019,
            USER_LABEL = 1038,
            USER = 1020,
            PASSWORD_LABEL = 1039,
            PASSWORD = 1021
        };

        explicit KProxyDialog(KDSNConfiguration& io_configuration);

        static const DriverSupport::DSDialogLayout& Layout();

    protected:
        void Initialize() override;
        void DoOkAction() override;
        bool OnCommand(std::int32_t in_id, std::int32_t in_notification) override;

    private:
        void UpdateControls();
        void UpdateOkButton();
        void SavePassword();

        KDSNConfiguration& m_configuration;
    };
}

#endif
