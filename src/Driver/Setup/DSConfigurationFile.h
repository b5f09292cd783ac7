// The export and import of a data source's settings ("DSN Definition" files, ".sdc"): one
// "key=value" line per setting, CR LF after each, in the order of the case-insensitive keys, in
// the application's character encoding. A backslash is written as "\\"; "\r" and "\n" read back as
// a carriage return and a line feed (as files of earlier versions wrote them), and any other
// backslash reads back as itself, so files written without escapes still import. A data source
// cannot hold a control character, so neither an export nor an import takes one: both raise
// ErrorException naming the key (see DSEntryText.h) and write or change nothing.
//
// What never leaves in an export: the name, the driver, the logging values and every secret with
// its protected twin (the caller's predicate names them). The file is created for its owner only
// (0600) and a symbolic link in its place is refused. An import takes only keys the caller
// accepts, never "DSN", "Driver" or "Setup", so a crafted file cannot make a data source load
// another library. Failures raise ErrorException (the file's error).
#ifndef DROVO_DRIVER_SETUP_DSCONFIGURATIONFILE_H
#define DROVO_DRIVER_SETUP_DSCONFIGURATIONFILE_H

#include "Driver/Setup/DSDSNConfiguration.h"

#include <functional>
#include <string>

namespace Drovo::DriverSupport
{
    using DSKeyPredicate = std::function<bool(const Support::drovo_wstring& in_key)>;

    // Writes the configuration's attributes (after its pre-save step) except the excluded keys and
    // those in_isSecret names.
    void ExportConfiguration(DSDSNConfiguration& io_configuration, const std::string& in_path,
                             const DSKeyPredicate& in_isSecret);

    // The accepted pairs of a file; the first occurrence of a key wins.
    DSAttributeMap ReadConfigurationFile(const std::string& in_path, const DSKeyPredicate& in_isAccepted);

    // Reloads the configuration from the file's accepted pairs over its defaults.
    void ImportConfiguration(DSDSNConfiguration& io_configuration, const std::string& in_path,
                             const DSKeyPredicate& in_isAccepted);

    std::string EscapeConfigurationValue(const std::string& in_value);
    std::string UnescapeConfigurationValue(const std::string& in_text);
}

#endif
