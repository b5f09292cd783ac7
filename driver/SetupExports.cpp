// The data-source setup entry points that the ODBC installer looks up in the driver library
// (named by its "Setup" key), and unixODBC's property interface of a setup library. Each is one
// statement: the setup layer does the work and never lets an exception out. Their names are in
// Driver/Setup/SetupExportList.h.
#include "Driver/Setup/KOdbcInstProperties.h"
#include "Driver/Setup/KSetupEntry.h"

#include <odbcinstext.h>

extern "C" __attribute__((visibility("default"))) BOOL ConfigDSN(HWND in_window, WORD in_request, LPCSTR in_driver,
                                                                   LPCSTR in_attributes)
{
    return Drovo::DriverSupport::ConfigDSNNarrow(in_window, in_request, in_driver, in_attributes);
}

extern "C" __attribute__((visibility("default"))) BOOL ConfigDSNW(HWND in_window, WORD in_request, LPCWSTR in_driver,
                                                                    LPCWSTR in_attributes)
{
    return Drovo::DriverSupport::ConfigDSNWide(in_window, in_request, reinterpret_cast<const char16_t*>(in_driver),
                                               reinterpret_cast<const char16_t*>(in_attributes));
}

extern "C" __attribute__((visibility("default"))) int ODBCINSTGetProperties(HODBCINSTPROPERTY io_lastProperty)
{
    return Drovo::Kevra::GetOdbcInstProperties(io_lastProperty);
}

extern "C" __attribute__((visibility("default"))) int
ODBCINSTValidateProperty(HODBCINSTPROPERTY in_firstProperty, char* in_name, char* out_message)
{
    return Drovo::Kevra::ValidateOdbcInstProperty(in_firstProperty, in_name, out_message);
}

extern "C" __attribute__((visibility("default"))) int
ODBCINSTValidateProperties(HODBCINSTPROPERTY in_firstProperty, HODBCINSTPROPERTY in_badProperty, char* out_message)
{
    return Drovo::Kevra::ValidateOdbcInstProperties(in_firstProperty, in_badProperty, out_message);
}
