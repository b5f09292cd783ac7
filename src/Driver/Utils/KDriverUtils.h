// Free functions of the driver layer that the connection and the driver factory share: job
// identifiers, the list of setting names whose values never appear in logs, the hand-over of the
// product's constants at start, the check of file paths given in settings and the reading of the
// authentication mechanism number. Stateless; any thread.
#ifndef DROVO_DRIVER_UTILS_KDRIVERUTILS_H
#define DROVO_DRIVER_UTILS_KDRIVERUTILS_H

#include "Driver/Utils/KNameTables.h"
#include "Support/drovo_wstring.h"

#include <string>
#include <vector>

namespace Drovo::Kevra
{
    // "cvOdbcJob_" and the 32 lower-case hexadecimal digits of a new random version-4 UUID, drawn from
    // OpenSSL's generator; a generator that cannot give bytes raises "DSOpenSSLError" (HY000).
    void CreateUuidWithoutDashes(std::string& out_id);

    // Fills the list (only when it is empty) with the driver's secret setting names and those of
    // the interactive sign-in.
    void PopulateSensitiveKeys(std::vector<std::string>& io_keys);
    // True when the key equals a name of the list, ignoring letter case.
    bool IsSensitiveKey(const Support::drovo_wstring& in_key, const std::vector<std::string>& in_keys);

    // Hands the product's name, version, configuration file and vendor to the driver-support layer;
    // serialised by the driver's product-information lock.
    void SetProductInformation();

    // Returns normally for an absolute path that equals its canonical form (links, "." and ".."
    // resolved); else raises "KInvalidFile" (HY000) with the path and the reason.
    void ValidateFilePath(const Support::drovo_wstring& in_path);

    // The mechanism the text holds as a decimal 32-bit number; mechanism 0 for any other text or a
    // number that is no mechanism. Raises nothing.
    KAuthType ParseAuthType(const Support::drovo_wstring& in_text);
}

#endif
