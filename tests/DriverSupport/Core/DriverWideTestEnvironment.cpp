// The driver-wide settings are read once per process: this environment gives the whole test
// program one configuration file before any test reads them.
#include "DriverSupport/Core/DSProductHelper.h"
#include "Support/DrovoSettingReader.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

namespace
{
    class DriverWideEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            // MixedCase and MIXEDCASE differ only in case and hold different values, so a lookup
            // that ignores case has two candidates here.
            const std::string path = m_folder.Write("drovo.ombrixcorvalynodbc.ini", "[Driver]\n"
                                                                                    "DriverWideOnly=fromfile\n"
                                                                                    "Shared=fromfile\n"
                                                                                    "MixedCase=first\n"
                                                                                    "MIXEDCASE=second\n"
                                                                                    "SSP_Bar=2\n");
            Drovo::Support::DrovoSettingReader::SetIniFileName(Drovo::Support::drovo_wstring(path));
        }

    private:
        // A member, so that the folder lasts as long as the environment itself.
        DrovoTest::TempDir m_folder;
    };

    // Registration happens during static initialisation, before main can call RUN_ALL_TESTS, which
    // runs SetUp ahead of the first test. googletest takes ownership of the object, so it must not
    // be deleted here.
    [[maybe_unused]] ::testing::Environment* const s_environment =
        ::testing::AddGlobalTestEnvironment(new DriverWideEnvironment);
}
