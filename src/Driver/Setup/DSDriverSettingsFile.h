// Writes one value of the driver-wide settings: the "key=value" line of a section of the driver's
// configuration file (the file whose "Driver" section the driver-wide settings are read from).
// The file is replaced atomically: the new content goes to a temporary file beside it (mode 0600,
// or the old file's mode), which is flushed and renamed over the old one, so a reader never sees
// a half-written file. Other lines, comments and sections are kept as they were.
#ifndef DROVO_DRIVER_SETUP_DSDRIVERSETTINGSFILE_H
#define DROVO_DRIVER_SETUP_DSDRIVERSETTINGSFILE_H

#include <string>

namespace Drovo::DriverSupport
{
    // 0 on success, else an errno value (EINVAL for a value that the file cannot hold: a line
    // break, or both quote characters together with a comment character).
    int WriteDriverSettingsValue(const std::string& in_file, const std::string& in_section,
                                 const std::string& in_key, const std::string& in_value);

    // The system's text of an errno value.
    std::string GetSystemErrorText(int in_error);
}

#endif
