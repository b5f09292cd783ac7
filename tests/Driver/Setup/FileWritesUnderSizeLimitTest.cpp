// Every file the driver writes, under a file size limit (ulimit -f) that the write crosses, in an
// application that left SIGXFSZ at its default disposition (which ends the process): the write
// fails as each writer is built to fail (a log is interrupted, a save answers the reason), the
// application lives on, and a SIGXFSZ the application had pending before stays pending. Before,
// only the setup's file replace held the signal back: a log or trace past the limit killed the
// application (3 of 3) and nothing was saved. One table of writers; this suite links them all.
#include "Driver/Setup/DSConfigurationFile.h"
#include "Driver/Setup/FakeInstaller.h"
#include "Driver/Setup/KDSNConfiguration.h"
#include "DriverSupport/GeneralUtils/DSEncryptionUtils.h"
#include "Support/FileHandler.h"
#include "Support/PlatformAbstraction/BinaryFile.h"
#include "Support/SharedRef.h"
#include "TestSupport/FileSizeLimit.h"
#include "TestSupport/TempDir.h"
#include "Tools/buf.h"
#include "Tools/filereplace.h"
#include "Tools/trace.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace
{
    using Drovo::Support::drovo_wstring;

    // The limit the rows' writes cross; the user's key is 32 bytes, and its first write crosses a
    // lower one.
    constexpr rlim_t SIZE_LIMIT_BYTES = 4096;
    constexpr rlim_t KEY_SIZE_LIMIT_BYTES = 16;

    struct SizeLimitWriter
    {
        const char* m_name;
        // Made before the limit is set: what the write then adds to crosses it.
        std::function<void(const DrovoTest::TempDir&)> m_prepare;
        // Under the limit: 0 when the write failed as the writer is built to fail, else a code.
        std::function<int(const DrovoTest::TempDir&)> m_write;
        // The developer trace ends the process, with its line, on a write it cannot make: as it
        // is built to, and never by the signal.
        bool m_endsWithItsReport = false;
        rlim_t m_limit = SIZE_LIMIT_BYTES;
    };

    void FileOfSize(const std::string& in_path, std::size_t in_size)
    {
        std::ofstream(in_path, std::ios::binary) << std::string(in_size, 'o');
        chmod(in_path.c_str(), 0600);
    }

    std::string FileText(const std::string& in_path)
    {
        std::ifstream stream(in_path, std::ios::binary);
        std::ostringstream text;
        text << stream.rdbuf();
        return text.str();
    }

    int LogLineFailsAndInterrupts(const std::string& in_path, std::uint64_t in_maxSize, std::uint32_t in_count)
    {
        const Drovo::Support::SharedRef<Drovo::Support::FileHandler> handler(
            new Drovo::Support::FileHandler(drovo_wstring::CreateFromUTF8(in_path), in_maxSize, in_count));
        if (handler->WriteLine(std::string(200, 'l') + "\r\n", false))
        {
            return 10;
        }
        return handler->IsInterrupted() ? 0 : 11;
    }

    const SizeLimitWriter SIZE_LIMIT_WRITERS[] = {
        {"the driver-wide log", [](const DrovoTest::TempDir& in_folder)
         { FileOfSize(in_folder.Path("driver.log"), SIZE_LIMIT_BYTES - 10); },
         [](const DrovoTest::TempDir& in_folder)
         { return LogLineFailsAndInterrupts(in_folder.Path("driver.log"), 0, 1); }},
        {"a connection's log, rotated by size", [](const DrovoTest::TempDir& in_folder)
         { FileOfSize(in_folder.Path("connection.log"), SIZE_LIMIT_BYTES - 10); },
         [](const DrovoTest::TempDir& in_folder)
         { return LogLineFailsAndInterrupts(in_folder.Path("connection.log"), 1024 * 1024, 3); }},
        {"the developer trace", [](const DrovoTest::TempDir& in_folder)
         { FileOfSize(in_folder.Path("trace.log"), SIZE_LIMIT_BYTES - 10); },
         [](const DrovoTest::TempDir& in_folder)
         {
             Drovo::Support::_drovo_trace_reset();
             setenv("TR4CE", ("1f:" + in_folder.Path("trace.log")).c_str(), 1);
             Drovo::Support::drovo_trace(1, "F", "f.cpp", 1, "%s", std::string(200, 't').c_str());
             return 20;
         },
         true},
        {"the setup's file replace", [](const DrovoTest::TempDir& in_folder)
         { FileOfSize(in_folder.Path("odbc.ini"), 3000); },
         [](const DrovoTest::TempDir& in_folder)
         {
             const Drovo::Support::FileReplaceResult result =
                 Drovo::Support::ReplaceFileWhole(in_folder.Path("odbc.ini"), std::string(9000, 'n'));
             if (result.Succeeded() || (EFBIG != result.m_error))
             {
                 return 30;
             }
             return (std::string(3000, 'o') == FileText(in_folder.Path("odbc.ini"))) ? 0 : 31;
         }},
        {"a swap file", [](const DrovoTest::TempDir&) {},
         [](const DrovoTest::TempDir& in_folder)
         {
             const std::string bytes(3 * SIZE_LIMIT_BYTES, 's');
             try
             {
                 Drovo::Support::BinaryFile file(drovo_wstring::CreateFromUTF8(in_folder.Path("swap.bin")),
                                                 Drovo::Support::OPENMODE_SWAP, nullptr, true);
                 const std::int64_t written = file.Write(Drovo::Support::WriteBuffer(bytes.data(), bytes.size()));
                 file.Flush();
                 return (written < static_cast<std::int64_t>(bytes.size())) ? 0 : 40;
             }
             catch (...)
             {
                 // A failed write raises, or a failed flush does.
                 return 0;
             }
         }},
        {"a buffer saved to a file", [](const DrovoTest::TempDir&) {},
         [](const DrovoTest::TempDir& in_folder)
         {
             Drovo::Support::buf bytes{nullptr, 0, 0, 0, 0};
             const std::string content(3 * SIZE_LIMIT_BYTES, 'b');
             Drovo::Support::buf_append(&bytes, content.data(), content.size());
             const int result = Drovo::Support::buf_write_file(&bytes, in_folder.Path("saved.bin").c_str());
             Drovo::Support::buf_free(&bytes);
             return (-1 == result) ? 0 : 50;
         }},
        {"a data source exported to a file", [](const DrovoTest::TempDir&) {},
         [](const DrovoTest::TempDir& in_folder)
         {
             DrovoTest::FakeInstaller installer(in_folder.Path("driver.ini"));
             Drovo::Kevra::KDSNConfiguration configuration(drovo_wstring(u"Corvalyn ODBC Driver"), nullptr, 2, true,
                                                           &installer);
             configuration.Load(DrovoTest::Attributes({u"DSN=a"}));
             configuration.SetValue(drovo_wstring(u"Description"),
                                    drovo_wstring::CreateFromUTF8(std::string(3 * SIZE_LIMIT_BYTES, 'd')));
             try
             {
                 Drovo::DriverSupport::ExportConfiguration(configuration, in_folder.Path("export.ini"),
                                                           &Drovo::Kevra::IsSecretKey);
             }
             catch (...)
             {
                 // Refused by the write, not before it: the file was made.
                 struct stat info = {};
                 return (0 == stat(in_folder.Path("export.ini").c_str(), &info)) ? 0 : 61;
             }
             return 60;
         }},
        {"the user's key, made to seal the first secret", [](const DrovoTest::TempDir&) {},
         [](const DrovoTest::TempDir& in_folder)
         {
             setenv("XDG_CONFIG_HOME", in_folder.Path("config").c_str(), 1);
             const unsigned char secret[] = "s3cret";
             try
             {
                 Drovo::DriverSupport::DSEncryptionUtils::DPAPIEncrypt(secret, 6, false);
             }
             catch (...)
             {
                 struct stat info = {};
                 return (0 == stat(in_folder.Path("config/drovo/secret.key").c_str(), &info)) ? 71 : 0;
             }
             return 70;
         },
         false, KEY_SIZE_LIMIT_BYTES},
    };

    // Runs in_write in a child with SIGXFSZ at its default disposition (one pending when
    // in_pendingBefore) and the file size limit in_limit: its wait status, its standard error in
    // out_stderr. The child exits 0 when the write failed as designed and the pending signal is as
    // it was; 90 when a pending SIGXFSZ went, 91 when one appeared.
    int WriteUnderSizeLimit(const DrovoTest::TempDir& in_folder, const std::function<int(const DrovoTest::TempDir&)>& in_write,
                            rlim_t in_limit, bool in_pendingBefore, std::string& out_stderr)
    {
        const std::string errors = in_folder.Path("stderr.txt");
        std::fflush(nullptr);
        const pid_t child = fork();
        if (0 == child)
        {
            const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 2);
            close(fd);
            DrovoTest::LimitFileSize(in_limit, in_pendingBefore);
            const int outcome = in_write(in_folder);
            if (0 != outcome)
            {
                _exit(outcome);
            }
            sigset_t pending;
            sigemptyset(&pending);
            sigpending(&pending);
            const bool stillPending = (1 == sigismember(&pending, SIGXFSZ));
            if (in_pendingBefore != stillPending)
            {
                _exit(in_pendingBefore ? 90 : 91);
            }
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        out_stderr = FileText(errors);
        return status;
    }

    void ExpectSurvivedAsDesigned(int in_status, bool in_endsWithItsReport, const std::string& in_stderr)
    {
        ASSERT_FALSE(WIFSIGNALED(in_status) && (SIGXFSZ == WTERMSIG(in_status))) << "killed by SIGXFSZ";
        if (in_endsWithItsReport)
        {
            EXPECT_TRUE(WIFSIGNALED(in_status) && (SIGABRT == WTERMSIG(in_status))) << in_status;
            EXPECT_NE(std::string::npos, in_stderr.find("with error EFBIG to tracefile")) << in_stderr;
            return;
        }
        ASSERT_TRUE(WIFEXITED(in_status)) << "ended by signal " << WTERMSIG(in_status) << "\n" << in_stderr;
        EXPECT_EQ(0, WEXITSTATUS(in_status)) << in_stderr;
    }
}

TEST(FileWritesUnderSizeLimitTest, NoWriteOfTheDriverKillsTheApplicationPastTheFileSizeLimit)
{
    for (const SizeLimitWriter& writer : SIZE_LIMIT_WRITERS)
    {
        for (const bool pendingBefore : {false, true})
        {
            SCOPED_TRACE(std::string(writer.m_name) + (pendingBefore ? ", the application's SIGXFSZ pending" : ""));
            const DrovoTest::TempDir folder;
            writer.m_prepare(folder);
            std::string errors;
            const int status = WriteUnderSizeLimit(folder, writer.m_write, writer.m_limit, pendingBefore, errors);
            ExpectSurvivedAsDesigned(status, writer.m_endsWithItsReport, errors);
        }
    }
}
