// KAdvancedDialog: the "Advanced Options" dialog (102): SQL dialect, large results, the
// high-throughput API, the session, column and project options of a data source. The
// high-throughput switch is off while the main dialog uses the system trust store (given at
// construction). An OK that fails (a number that does not read) leaves the configuration as it was.
#ifndef DROVO_DRIVER_SETUP_KADVANCEDDIALOG_H
#define DROVO_DRIVER_SETUP_KADVANCEDDIALOG_H

#include "Driver/Setup/DSDialogModel.h"
#include "Driver/Setup/KDSNConfiguration.h"

namespace Drovo::Kevra
{
    class KAdvancedDialog : public DriverSupport::DSDialogModel
    {
    public:
        enum Id : std::int32_t
        {
            DIALECT_LABEL = -1,
            DIALECT = 1061,
            LARGE_RESULTS_GROUP = 1080,
            ALLOW_LARGE_RESULTS = 1047,
            USE_DEFAULT_DATASET = 1083,
            DATASET_LABEL = 1043,
            DATASET = 1044,
            EXPIRATION_LABEL = 1045,
            EXPIRATION = 1046,
            ALLOW_HTAPI = 1048,
            HTAPI_GROUP = 1081,
            HTAPI_THRESHOLD_LABEL = 1051,
            HTAPI_THRESHOLD = 1052,
            KMS_KEY_LABEL = 1076,
            KMS_KEY = 1075,
            ROWS_PER_BLOCK_LABEL = 1056,
            ROWS_PER_BLOCK = 1008,
            STRING_LENGTH_LABEL = 1017,
            STRING_LENGTH = 1010,
            ENABLE_SESSION = 1086,
            SESSION_LOCATION_LABEL = 1093,
            SESSION_LOCATION = 1094,
            USE_WVARCHAR = 1062,
            ADDITIONAL_PROJECTS_LABEL = 1072,
            ADDITIONAL_PROJECTS = 1071,
            QUERY_PROPERTIES_LABEL = 1085,
            QUERY_PROPERTIES = 1084
        };

        KAdvancedDialog(KDSNConfiguration& io_configuration, bool in_parentUsesSystemTrustStore);

        static const DriverSupport::DSDialogLayout& Layout();

    protected:
        void Initialize() override;
        void DoOkAction() override;
        bool OnCommand(std::int32_t in_id, std::int32_t in_notification) override;

    private:
        void OnDialectChanged();
        void UpdateControls();

        KDSNConfiguration& m_configuration;
        bool m_parentUsesSystemTrustStore;
    };
}

#endif
