// The programs, modules and files the suites drive that scripts/install-deps.sh installs. A suite
// that finds one missing fails, naming the package, instead of skipping: a skipped case reads as
// passed, and a machine set up short would hide what it never ran.
#ifndef DROVO_TESTS_TESTSUPPORT_INSTALLEDPACKAGES_H
#define DROVO_TESTS_TESTSUPPORT_INSTALLEDPACKAGES_H

#include "TestSupport/OdbcInst.h"

#include <string>

namespace DrovoTest
{
    enum class Package
    {
        Isql,
        Iusql,
        Pyodbc,
        PerlDbdOdbc,
        Xvfb,
        CaCertificates,
        Setfacl
    };

    struct PackageProbe
    {
        Package m_package;
        const char* m_what;
        // A shell command that succeeds when it is there.
        const char* m_probe;
        const char* m_debianPackage;
    };

    inline constexpr PackageProbe PACKAGE_PROBES[] = {
        {Package::Isql, "isql", "command -v isql", "unixodbc"},
        {Package::Iusql, "iusql", "command -v iusql", "unixodbc"},
        // The Debian module belongs to the system interpreter.
        {Package::Pyodbc, "pyodbc for /usr/bin/python3", "/usr/bin/python3 -c 'import pyodbc'", "python3-pyodbc"},
        {Package::PerlDbdOdbc, "Perl's DBD::ODBC", "perl -MDBD::ODBC -e 1", "libdbd-odbc-perl"},
        {Package::Xvfb, "Xvfb", "command -v Xvfb", "xvfb"},
        {Package::CaCertificates, "the system's CA bundle", "test -r /etc/ssl/certs/ca-certificates.crt",
         "ca-certificates"},
        {Package::Setfacl, "setfacl", "command -v setfacl", "acl"},
    };

    // Empty when in_package is there; else what is missing and which package brings it.
    inline std::string MissingPackage(Package in_package)
    {
        for (const PackageProbe& probe : PACKAGE_PROBES)
        {
            if (probe.m_package == in_package)
            {
                return ("ok" == RunShell(std::string("(") + probe.m_probe + ") >/dev/null 2>&1 && printf ok"))
                           ? std::string()
                           : std::string(probe.m_what) + " is missing: scripts/install-deps.sh installs it (" +
                                 probe.m_debianPackage + ")";
            }
        }
        return "no probe for this package";
    }
}

#endif
