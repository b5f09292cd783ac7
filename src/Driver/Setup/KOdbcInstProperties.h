// unixODBC's property interface of a driver setup library, through which unixODBC's own tools
// (ODBCConfig, odbcinst's property lists) edit a data source: the settings of the main setup
// dialog that are stored in clear, with their kinds, choices and help, and their checks. Secrets
// are left out: they are stored only protected, through ConfigDSN or the dialog.
#ifndef DROVO_DRIVER_SETUP_KODBCINSTPROPERTIES_H
#define DROVO_DRIVER_SETUP_KODBCINSTPROPERTIES_H

namespace Drovo::Kevra
{
    // The three entry points, on unixODBC's property list (HODBCINSTPROPERTY, passed as void* so
    // that only one file sees unixODBC's extension header). They return ODBCINST_SUCCESS (0),
    // ODBCINST_WARNING (1) or ODBCINST_ERROR (2) and never throw. A message written for the caller
    // is at most 255 characters.
    int GetOdbcInstProperties(void* io_lastProperty);
    int ValidateOdbcInstProperty(void* in_firstProperty, const char* in_name, char* out_message);
    int ValidateOdbcInstProperties(void* in_firstProperty, void* in_badProperty, char* out_message);
}

#endif
