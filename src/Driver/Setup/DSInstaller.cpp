#include "Driver/Setup/DSInstaller.h"

#include "DriverSupport/Core/DSProductHelper.h"
#include "Support/PlatformAbstraction/ODBCInstaller.h"

namespace Drovo::DriverSupport
{
    namespace
    {
        namespace Inst = Support::ODBCInstaller;

        // The installer reads the data sources under this name and writes them under "ODBC.INI";
        // unixODBC takes both for the data-source files.
        constexpr char16_t READ_FILE[] = u"odbc.ini";
        constexpr char16_t WRITE_FILE[] = u"ODBC.INI";

        class SystemInstaller final : public IDSInstaller
        {
        public:
            bool ValidDSN(const std::u16string& in_name) override { return 0 != Inst::SQLValidDSNW(in_name.c_str()); }

            int GetPrivateProfileString(const std::u16string& in_section, const char16_t* in_key,
                                        char16_t* out_buffer, int in_bufferSize) override
            {
                return Inst::SQLGetPrivateProfileStringW(in_section.c_str(), in_key, u"", out_buffer, in_bufferSize,
                                                         READ_FILE);
            }

            bool WritePrivateProfileString(const std::u16string& in_section, const std::u16string& in_key,
                                           const char16_t* in_value) override
            {
                return 0 != Inst::SQLWritePrivateProfileStringW(in_section.c_str(), in_key.c_str(), in_value,
                                                                WRITE_FILE);
            }

            bool WriteDSNToIni(const std::u16string& in_name, const std::u16string& in_driver) override
            {
                return 0 != Inst::SQLWriteDSNToIniW(in_name.c_str(), in_driver.c_str());
            }

            bool RemoveDSNFromIni(const std::u16string& in_name) override
            {
                return 0 != Inst::SQLRemoveDSNFromIniW(in_name.c_str());
            }

            bool GetConfigMode(std::uint16_t& out_mode) override { return 0 != Inst::SQLGetConfigMode(&out_mode); }

            void PostInstallerError(std::uint32_t in_code, const std::u16string& in_message) override
            {
                Inst::SQLPostInstallerErrorW(in_code, in_message.c_str());
            }

            Support::drovo_wstring GetDriverSetting(const Support::drovo_wstring& in_key,
                                                    const Support::drovo_wstring& in_default,
                                                    std::int32_t in_mode) override
            {
                return DSProductHelper::GetDriverWideSetting(in_key, in_default, in_mode);
            }

            std::string GetDriverSettingsFile() override
            {
                return DSProductHelper::GetConfigurationFilePath().GetAsUTF8();
            }

            std::string GetDriverSettingsSection() override { return "Driver"; }
        };
    }

    IDSInstaller& GetSystemInstaller()
    {
        static SystemInstaller s_installer;
        return s_installer;
    }
}
