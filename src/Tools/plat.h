#ifndef DROVO_TOOLS_PLAT_H
#define DROVO_TOOLS_PLAT_H

#include <string>

namespace Drovo::Support
{
    /* Processor facts and unique names. None of these raises for a system failure except
 * GenerateUuidString (std::bad_alloc when no text can be made). */

    /* Size in bytes of the smallest level-2 cache the system reports; -1 when unknown (traced). */
    int GetL2CacheSize(void);

    /* A new time-ordered UUID as hyphenated lower-case hexadecimal (36 characters). Two calls in one
 * process never return the same text, and later calls sort after earlier ones. */
    std::string GenerateUuidString(void);

    /* GenerateUuidString() followed by ".tmp". */
    std::string MakeTempFileName(void);
}

#endif
