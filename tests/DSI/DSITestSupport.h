// Helpers shared by the tests of the message and logging units: a logger that
// keeps its records, installable driver services, driver-wide settings for
// the length of a test, and temporary folders.
#ifndef DROVO_TESTS_DSI_DSITESTSUPPORT_H
#define DROVO_TESTS_DSI_DSITESTSUPPORT_H

#include "DSI/Core/DSIDriverServices.h"
#include "Support/DrovoSettingReader.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "TestSupport/FormattingLogger.h"
#include "TestSupport/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Drovo::DSI::TestSupport
{

    // Keeps every record it is given, formatted, with its level.
    class CapturingLogger : public DrovoTest::FormattingLogger
    {
    public:
        // Holds text already formatted and copied, so a record stays valid after the logged
        // arguments are gone.
        struct Record
        {
            Support::LogLevel m_level;
            std::string m_function;
            std::string m_text;
        };

        std::string GetLocale() const override { return "en-US"; }
        // Reports the most detailed level, and SetLogLevel changes nothing, so code that asks the
        // level before logging still sends its trace lines here.
        Support::LogLevel GetLogLevel() const override { return Support::LOG_TRACE; }
        void SetLocale(const std::string&) override {}
        void SetLogLevel(Support::LogLevel) override {}

        using DrovoTest::FormattingLogger::LogError;

        // Stores the exception's own message text directly, without passing it through Add.
        // Declaring this overload would hide the base's other LogError forms, which is why the
        // using-declaration above is needed.
        void LogError(const char*, const char*, const char* in_function, Support::ErrorException& in_exception) override
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_records.push_back({Support::LOG_ERROR, in_function, in_exception.GetMessageText().GetAsUTF8()});
        }

        // Entrances are kept at LOG_TRACE, so Count(LOG_TRACE) includes them along with ordinary
        // trace lines.
        void LogFunctionEntrance(const char*, const char*, const char* in_function) override
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_records.push_back({Support::LOG_TRACE, in_function, "+++++ enter +++++"});
        }

        // Returns a copy made under the lock, so a caller can walk the records while other threads
        // go on logging.
        std::vector<Record> GetRecords()
        {
            std::lock_guard<std::mutex> lock(m_lock);
            return m_records;
        }

        // Whether some record at the level contains the text.
        bool Contains(Support::LogLevel in_level, const std::string& in_text)
        {
            // GetRecords takes the lock itself. Holding m_lock here as well would lock a
            // non-recursive mutex twice on one thread.
            for (const Record& record : GetRecords())
            {
                if ((record.m_level == in_level) && (std::string::npos != record.m_text.find(in_text)))
                {
                    return true;
                }
            }
            return false;
        }

        std::size_t Count(Support::LogLevel in_level)
        {
            std::size_t count = 0;
            for (const Record& record : GetRecords())
            {
                count += (record.m_level == in_level) ? 1 : 0;
            }
            return count;
        }

    protected:
        void Add(Support::LogLevel in_level, const char* in_function, const std::string& in_text) override
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_records.push_back({in_level, in_function, in_text});
        }

    private:
        std::mutex m_lock;
        std::vector<Record> m_records;
    };

    // Driver services installed for the length of a test.
    class ScopedDriverServices : public IDSIDriverServices
    {
    public:
        explicit ScopedDriverServices(Support::IMessageSource* in_source = nullptr) : m_source(in_source)
        {
            // The members are initialised before this body runs, so the log and the message source
            // are ready when the object becomes reachable through DSIDriverServices.
            DSIDriverServices::Install(this);
        }
        // Installs null rather than the services that were there before, so two of these objects
        // must not overlap: the end of one would uninstall the other. The body runs before the
        // members are destroyed, so the log is still alive while it is being uninstalled.
        ~ScopedDriverServices() override { DSIDriverServices::Install(nullptr); }

        Support::ILogger* GetDriverLog() override { return &m_log; }
        Support::SharedRef<Support::IMessageSource> GetMessageSource() override { return m_source; }
        std::string GetModuleDirectory() override { return m_moduleDirectory; }

        void SetMessageSource(Support::IMessageSource* in_source) { m_source = in_source; }
        void SetModuleDirectory(const std::string& in_directory) { m_moduleDirectory = in_directory; }
        CapturingLogger& GetLog() { return m_log; }

    private:
        CapturingLogger m_log;
        Support::SharedRef<Support::IMessageSource> m_source;
        std::string m_moduleDirectory;
    };

    // Driver-wide settings set for the length of a test; the reader is cleared at
    // the end (so no message source may outlive the object).
    class ScopedSettings
    {
    public:
        ScopedSettings() = default;
        explicit ScopedSettings(std::initializer_list<std::pair<const char*, const char*>> in_values)
        {
            for (const auto& value : in_values)
            {
                Set(value.first, value.second);
            }
        }
        // Clears the whole reader, not just the names set through this object, so an enclosing
        // ScopedSettings would lose its values too.
        ~ScopedSettings() { Support::DrovoSettingReader::Clear(); }

        // A copy would clear the reader when it was destroyed, while the original was still in
        // use.
        ScopedSettings(const ScopedSettings&) = delete;
        ScopedSettings& operator=(const ScopedSettings&) = delete;

        void Set(const std::string& in_name, const std::string& in_value)
        {
            Support::DrovoSettingReader::SetSetting(in_name, in_value, true);
        }
    };

    using TempFolder = DrovoTest::TempDir;

    inline std::string ReadWholeFile(const std::string& in_path)
    {
        // Binary mode keeps line ends as they are in the file. A file that cannot be opened reads
        // as an empty string, so a check that some text is absent also passes when the file does
        // not exist.
        std::ifstream stream(in_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }

} // namespace Drovo::DSI::TestSupport

#endif
