// Every path of the machine and of the account that the driver resolves from its environment, as
// it resolves them: the keys secrets are sealed with, the registry hives, the odbc.ini and
// odbcinst.ini files the installer library reads, and (once a product is set up) the driver's
// configuration file. For the check that a test process and the clients it starts see only their
// test folder; shared by that test and the child program that reports them
// (tests/MachinePathsChild).
#ifndef DROVO_TESTS_DRIVERSUPPORT_MACHINEPATHROWS_H
#define DROVO_TESTS_DRIVERSUPPORT_MACHINEPATHROWS_H

#include "DriverSupport/Core/DSProductHelper.h"
#include "DriverSupport/GeneralUtils/DSEncryptionUtils.h"
#include "Support/PlatformAbstraction/FileRegistry.h"
#include "Support/PlatformAbstraction/ODBCInstaller.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace DrovoTest
{
    // unixODBC's own locator of odbcinst.ini: its folder and its file name.
    inline std::string OdbcInstIniPath()
    {
        void* library = ::dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_LOCAL);
        if (nullptr == library)
        {
            return "<no libodbcinst.so.2>";
        }
        using Locator = char* (*)(char*);
        const auto folder = reinterpret_cast<Locator>(::dlsym(library, "odbcinst_system_file_path"));
        const auto name = reinterpret_cast<Locator>(::dlsym(library, "odbcinst_system_file_name"));
        std::string path = "<no locator of odbcinst.ini>";
        if ((nullptr != folder) && (nullptr != name))
        {
            std::vector<char> folderBuffer(FILENAME_MAX + 2, '\0');
            std::vector<char> nameBuffer(FILENAME_MAX + 2, '\0');
            path = std::string(folder(folderBuffer.data())) + "/" + name(nameBuffer.data());
        }
        ::dlclose(library);
        return path;
    }

    // (what, path) for each path, in a fixed order. The configuration file is named when the
    // driver sets its product up, which is process-wide: only a process of its own (the child)
    // sets it up as the Corvalyn driver does, and reports it.
    inline std::vector<std::pair<std::string, std::string>> ResolvedMachinePaths(bool in_setProductUp)
    {
        using Drovo::DriverSupport::DSEncryptionUtils;
        namespace Installer = Drovo::Support::ODBCInstaller;
        std::string userOdbcIni = "<not located>";
        std::string systemOdbcIni = "<not located>";
        Installer::GetDataSourceFilePath(Installer::ODBC_USER_DSN, userOdbcIni);
        Installer::GetDataSourceFilePath(Installer::ODBC_SYSTEM_DSN, systemOdbcIni);
        std::string userKey;
        try
        {
            userKey = DSEncryptionUtils::GetUserKeyFilePath();
        }
        catch (...)
        {
            userKey = "<no folder for the user key>";
        }
        std::vector<std::pair<std::string, std::string>> rows{
            {"machine key", DSEncryptionUtils::GetMachineKeyFilePath()},
            {"user key", userKey},
            {"machine hive", Drovo::Support::GetRegistryHiveFile(Drovo::Support::REGHIVE_LOCAL_MACHINE)},
            {"user hive", Drovo::Support::GetRegistryHiveFile(Drovo::Support::REGHIVE_CURRENT_USER)},
            {"user odbc.ini", userOdbcIni},
            {"system odbc.ini", systemOdbcIni},
            {"odbcinst.ini", OdbcInstIniPath()},
        };
        if (in_setProductUp)
        {
            using Drovo::DriverSupport::DSProductHelper;
            using Drovo::Support::drovo_wstring;
            // The names the Corvalyn driver sets up with (Drovo::Kevra::SetProductInformation).
            DSProductHelper::Initialize(drovo_wstring("Corvalyn ODBC Driver"), drovo_wstring("1.0.0.0"),
                                        "Corvalyn ODBC Driver", drovo_wstring(".ombrixcorvalynodbc.ini"),
                                        drovo_wstring("Drovo"));
            rows.emplace_back("configuration file", DSProductHelper::GetConfigurationFilePath().GetAsUTF8());
        }
        return rows;
    }
}

#endif
