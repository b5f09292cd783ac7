// The driver's table of its settings, as the judge of a setting's name (Support/SettingNameJudge.h)
// consults it: every name the driver reads and the names of its secrets. Every road of the driver
// that judges a name (a connection, the data-source setup) goes through JudgeDriverSettingName, so
// the table is registered before any name is judged.
#ifndef DROVO_DRIVER_CORE_KSETTINGNAMES_H
#define DROVO_DRIVER_CORE_KSETTINGNAMES_H

#include "Support/SettingNameJudge.h"

namespace Drovo::Kevra
{
    // Registers the table with the judge; once, later calls cost an atomic load.
    void RegisterDriverSettingNames();

    // The judge's verdict on a name, over the driver's table.
    Support::SettingNameVerdict JudgeDriverSettingName(const Support::drovo_wstring& in_name);
}

#endif
