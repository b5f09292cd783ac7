// DSTestResultDialog: the "Test Results" window (133). When it starts it opens a trial connection
// through the process's data-store driver with the configuration's current settings (the logging
// values left out), closes it, and shows the outcome: the success sentence with the driver's ODBC
// version, driver version, bitness and locale, or the failure line with the error's message.
#ifndef DROVO_DRIVER_SETUP_DSTESTRESULTDIALOG_H
#define DROVO_DRIVER_SETUP_DSTESTRESULTDIALOG_H

#include "Driver/Setup/DSDialogModel.h"

namespace Drovo::DriverSupport
{
    class DSTestResultDialog : public DSDialogModel
    {
    public:
        enum Id : std::int32_t
        {
            GROUP = 9129,
            RESULT = 9128
        };

        explicit DSTestResultDialog(DSDSNConfiguration& io_configuration);

        static const DSDialogLayout& Layout();

        // Opens and closes the trial connection; the version block, or the data store's exception.
        static Support::drovo_wstring TestConnection(const DSAttributeMap& in_settings);

    protected:
        void Initialize() override;
        void DoOkAction() override;
        bool OnCommand(std::int32_t in_id, std::int32_t in_notification) override;

    private:
        DSDSNConfiguration& m_configuration;
    };
}

#endif
