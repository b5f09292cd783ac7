/*
 * Lets file tests prepare and inspect the disk without relying on the code they are testing.
 * Exceptions are flattened into std::string values, with U8 as the common conversion, so that
 * gtest can compare and print them. A test usually wraps a failing call in Catch, checks that a
 * value came back, and then passes it to Key and Params. The free functions are inline so that
 * several test sources can include the header without duplicate definitions.
 */
#ifndef DROVO_TESTS_FILETESTSUPPORT_H
#define DROVO_TESTS_FILETESTSUPPORT_H

// Helpers of the file tests: a private temporary folder (under $DROVO_TEST_TMPDIR when set)
// removed at the end, raw file access that bypasses the classes under test, a logger that keeps
// its lines, and the key and parameters of a caught ErrorException.

#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/drovo_wstring.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace FileTest
{
    // The shared folder, with paths also in the form the classes under test take.
    class TempDir : public DrovoTest::TempDir
    {
    public:
        Drovo::Support::drovo_wstring WPath(const std::string& in_name) const
        {
            // The narrow path is taken to be UTF-8.
            return Drovo::Support::drovo_wstring::CreateFromUTF8(Path(in_name));
        }
    };

    inline void WriteRaw(const std::string& in_path, const std::string& in_content)
    {
        // An existing file is replaced, and binary mode keeps the bytes as given. The stream's
        // destructor flushes and closes the file, so the content can be read back once the
        // function returns.
        std::ofstream stream(in_path, std::ios::binary | std::ios::trunc);
        stream << in_content;
    }

    inline std::string ReadRaw(const std::string& in_path)
    {
        std::ifstream stream(in_path, std::ios::binary);
        // Stream-buffer iterators copy bytes unformatted, so whitespace survives. A file that
        // cannot be opened gives an empty string, the same as an empty file; Exists tells them
        // apart.
        return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }

    inline bool Exists(const std::string& in_path)
    {
        struct stat info;
        // lstat does not follow links, so a symbolic link counts as existing even when its target
        // is gone.
        return 0 == lstat(in_path.c_str(), &info);
    }

    inline unsigned PermissionBits(const std::string& in_path)
    {
        struct stat info;
        if (0 != lstat(in_path.c_str(), &info))
        {
            // Larger than the 07777 mask allows, so a failed lookup can never equal a real set of
            // permission bits.
            return 0xFFFF;
        }
        // Drops the file-type bits: a regular file's 0100600 becomes 0600.
        return info.st_mode & 07777;
    }

    inline std::string U8(const Drovo::Support::drovo_wstring& in_text)
    {
        return in_text.GetAsUTF8();
    }

    inline std::string Key(const Drovo::Support::ErrorException& in_exception)
    {
        return U8(in_exception.GetMessageKeyOrText());
    }

    inline std::vector<std::string> Params(const Drovo::Support::ErrorException& in_exception)
    {
        // Keeps the exception's parameter order, so callers can compare the whole list or pick an
        // entry by index.
        std::vector<std::string> result;
        for (const Drovo::Support::drovo_wstring& text : in_exception.GetParameterTexts())
        {
            result.push_back(U8(text));
        }
        return result;
    }

    // Runs the call and returns the ErrorException it raised; a call that raises nothing (or
    // something else) fails the test.
    inline std::optional<Drovo::Support::ErrorException> Catch(const std::function<void()>& in_call)
    {
        try
        {
            in_call();
        }
        catch (const Drovo::Support::ErrorException& e)
        {
            // Returned by value, so the copy outlives the handler. For a derived exception, only
            // the ErrorException part is kept.
            return e;
        }
        // FAIL cannot be used in a function that returns a value. The test therefore runs on, and
        // callers must check has_value() before using the result. Exceptions of other types are
        // not caught here and pass to the caller.
        ADD_FAILURE() << "no ErrorException was raised";
        return std::nullopt;
    }

    // A logger at LOG_TRACE that keeps every line as "<LEVEL> <text>".
    class RecordingLogger : public Drovo::Support::ILogger
    {
    public:
        std::vector<std::string> m_lines;

        bool Contains(const std::string& in_level, const std::string& in_text) const
        {
            for (const std::string& line : m_lines)
            {
                // With a start position of 0, rfind can match only at the beginning, which makes
                // it a prefix test. The added space makes the level match as a whole word.
                if ((0 == line.rfind(in_level + " ", 0)) && (std::string::npos != line.find(in_text)))
                {
                    return true;
                }
            }
            return false;
        }

        std::string GetLocale() const override { return "en-US"; }
        Drovo::Support::LogLevel GetLogLevel() const override { return Drovo::Support::LOG_TRACE; }
        void SetLocale(const std::string&) override {}
        void SetLogLevel(Drovo::Support::LogLevel) override {}

        void LogDebug(const char*, const char*, const char*, const char* in_format, ...) override
        {
            // A variadic argument list can be handed on only as a va_list, so each logging method
            // opens and closes its own around Keep. The three leading strings are not recorded.
            va_list args;
            va_start(args, in_format);
            Keep("DEBUG", in_format, args);
            va_end(args);
        }
        void LogError(const char*, const char*, const char*, const char* in_format, ...) override
        {
            va_list args;
            va_start(args, in_format);
            Keep("ERROR", in_format, args);
            va_end(args);
        }
        void LogError(const char*, const char*, const char*, Drovo::Support::ErrorException& in_exception) override
        {
            // Stored under its own tag with the message key, so Contains("ERROR", ...) does not
            // find a logged exception.
            m_lines.push_back("EXCEPTION " + Key(in_exception));
        }
        void LogFatal(const char*, const char*, const char*, const char* in_format, ...) override
        {
            va_list args;
            va_start(args, in_format);
            Keep("FATAL", in_format, args);
            va_end(args);
        }
        // Entrance calls leave no line, so m_lines holds just messages and exceptions.
        void LogFunctionEntrance(const char*, const char*, const char*) override {}
        void LogInfo(const char*, const char*, const char*, const char* in_format, ...) override
        {
            va_list args;
            va_start(args, in_format);
            Keep("INFO", in_format, args);
            va_end(args);
        }
        void LogTrace(const char*, const char*, const char*, const char* in_format, ...) override
        {
            va_list args;
            va_start(args, in_format);
            Keep("TRACE", in_format, args);
            va_end(args);
        }
        void LogWarning(const char*, const char*, const char*, const char* in_format, ...) override
        {
            va_list args;
            va_start(args, in_format);
            Keep("WARNING", in_format, args);
            va_end(args);
        }

    private:
        void Keep(const char* in_level, const char* in_format, va_list in_args)
        {
            char text[4096];
            // Text beyond 4095 characters is cut off, and the result is still terminated. The
            // argument list is used up afterwards; the caller may only end it.
            vsnprintf(text, sizeof(text), in_format, in_args);
            m_lines.push_back(std::string(in_level) + " " + text);
        }
    };
}

#endif
