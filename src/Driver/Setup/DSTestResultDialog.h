// DSTestResultDialog: the "Test Results" window (133). When it starts it opens a trial connection
// through the process's data-store driver with the configuration's current settings (the logging
// values left out), closes it, and shows the outcome: the success sentence with the driver's ODBC
// version, driver version, bitness and locale, or the failure line with the error's message.
// The main setup dialog runs the trial connection off its own thread (RunTest) and then shows the
// window with the ready result.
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

        // Runs the trial connection itself when it starts, on the dialog's thread.
        explicit DSTestResultDialog(DSDSNConfiguration& io_configuration);
        // Shows the result of a trial connection already run (RunTest); in_log as the
        // configuration's logger.
        DSTestResultDialog(Support::ILogger* in_log, std::string in_result);

        static const DSDialogLayout& Layout();

        // Opens and closes the trial connection; the version block, or the data store's exception.
        static Support::drovo_wstring TestConnection(const DSAttributeMap& in_settings);

        // The trial connection with the settings, logged through in_log: the success text with
        // the version block, or the failure line with the message. Raises only what the data
        // store raises beyond its own errors.
        static std::string RunTest(const DSAttributeMap& in_settings, Support::ILogger* in_log);

    protected:
        void Initialize() override;
        void DoOkAction() override;
        bool OnCommand(std::int32_t in_id, std::int32_t in_notification) override;

    private:
        // Null when the result came ready.
        DSDSNConfiguration* m_configuration;
        std::string m_result;
    };
}

#endif
