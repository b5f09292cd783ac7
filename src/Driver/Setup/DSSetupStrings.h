// The setup's string table: captions, labels, picker titles and messages, addressed by number as
// the dialogs and the setup exception name them. The table is constant data; any thread.
#ifndef DROVO_DRIVER_SETUP_DSSETUPSTRINGS_H
#define DROVO_DRIVER_SETUP_DSSETUPSTRINGS_H

#include "Support/drovo_wstring.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace Drovo::DriverSupport
{
    // The text of a number, or nothing when the table has none.
    std::optional<std::string_view> FindSetupString(std::uint32_t in_number);

    // The text of a number; "Error loading the string." when the table has none.
    Support::drovo_wstring LoadResourceString(std::uint32_t in_number);

    // The text of a number; "DSStringResourceError" (HY000, component 110) with the number as its
    // parameter when the table has none.
    void LoadResourceStringOrThrow(std::uint32_t in_number, Support::drovo_wstring& out_text);
}

#endif
