// The setup entry points the driver library exports besides the ODBC functions, one
// entry line each: the build reads this list to add them to the library's
// linker version script, and the library test checks them against its dynamic symbols.
#ifndef DROVO_DRIVER_SETUP_SETUPEXPORTLIST_H
#define DROVO_DRIVER_SETUP_SETUPEXPORTLIST_H

// clang-format off
#define KEVRA_SETUP_EXPORT_LIST(KEVRA_SETUP_EXPORT) \
    KEVRA_SETUP_EXPORT(ConfigDSN) \
    KEVRA_SETUP_EXPORT(ConfigDSNW) \
    KEVRA_SETUP_EXPORT(ODBCINSTGetProperties) \
    KEVRA_SETUP_EXPORT(ODBCINSTValidateProperty) \
    KEVRA_SETUP_EXPORT(ODBCINSTValidateProperties)
// clang-format on

#endif
