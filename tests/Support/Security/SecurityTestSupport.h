// A scripted SecurityApi that records every call and tracks the buffers it hands out, and a
// logger that keeps its lines: enough to check what the security classes ask of the platform,
// what they log and that they release everything they are given.
#ifndef DROVO_TESTS_SUPPORT_SECURITY_SECURITYTESTSUPPORT_H
#define DROVO_TESTS_SUPPORT_SECURITY_SECURITYTESTSUPPORT_H

#include "../../TestSupport/FormattingLogger.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Security/SecurityApi.h"
#include "Support/Security/TokenBuffer.h"
#include "Support/drovo_wstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Drovo::Support::SecurityTest
{
    // Splits what it is told into two lists: messages and exceptions become entries of m_lines,
    // function entrances go to m_entered alone. Has and Mentions therefore never match an
    // entrance.
    class RecordingLogger : public DrovoTest::FormattingLogger
    {
    public:
        struct Line
        {
            LogLevel m_level;
            std::string m_function;
            std::string m_text;
        };

        std::string GetLocale() const override { return "en-US"; }
        // Stays at trace whatever the code under test sets, because SetLogLevel ignores its
        // argument.
        LogLevel GetLogLevel() const override { return LOG_TRACE; }
        void SetLocale(const std::string&) override {}
        void SetLogLevel(LogLevel) override {}
        using DrovoTest::FormattingLogger::LogError;
        // Stores the exception's message text directly, without passing through Add, so
        // Has(LOG_ERROR, text) finds exceptions and plain error lines alike.
        void LogError(const char*, const char*, const char* in_function, ErrorException& in_exception) override
        {
            m_lines.push_back({LOG_ERROR, in_function, in_exception.GetMessageText().GetAsUTF8()});
        }
        void LogFunctionEntrance(const char*, const char*, const char* in_function) override
        {
            m_entered.push_back(in_function);
        }

        // The level and the whole text must match; the function name is not compared. Use Mentions
        // when only a part of the text is known.
        bool Has(LogLevel in_level, const std::string& in_text) const
        {
            for (const Line& line : m_lines)
            {
                if ((line.m_level == in_level) && (line.m_text == in_text))
                {
                    return true;
                }
            }
            return false;
        }

        // Whether any line contains in_fragment.
        bool Mentions(const std::string& in_fragment) const
        {
            for (const Line& line : m_lines)
            {
                if (std::string::npos != line.m_text.find(in_fragment))
                {
                    return true;
                }
            }
            return false;
        }

        std::vector<Line> m_lines;
        std::vector<std::string> m_entered;

    protected:
        // Nothing is filtered by level here, so a test can also assert that a text was not logged
        // at any level.
        void Add(LogLevel in_level, const char* in_function, const std::string& in_text) override
        {
            m_lines.push_back({in_level, in_function, in_text});
        }
    };

    // One scripted answer of InitializeSecurityContext or AcceptSecurityContext.
    struct Step
    {
        // A default Step is a success without a token, which is enough for an exchange that ends
        // in one call.
        SecurityStatus m_status = SEC_E_OK;
        // Raw token bytes, zero bytes included. When empty, the caller's output buffer is left as
        // it came in.
        std::string m_output;
    };

    // What one context step was given.
    struct StepCall
    {
        // The three pointers are kept as passed, to compare addresses with; what they point to may
        // have changed or gone by the time a test looks.
        CredHandle* m_credentials = nullptr;
        CtxtHandle* m_context = nullptr;
        CtxtHandle* m_newContext = nullptr;
        // Tells a call without an input descriptor from one whose descriptor has no bytes; m_input
        // is empty in both cases.
        bool m_hasInput = false;
        std::string m_input;
        std::uint32_t m_requirements = 0;
        // Filled by InitializeSecurityContext only; it stays empty for the accepting side.
        std::string m_target;
    };

    // A test fills the scripted members first, runs the security class, then reads the records.
    // Context steps of both sides take their answers from the one queue m_steps, while the other
    // calls answer from fixed status members. Handles and contexts are plain numbers in m_lower,
    // and each name or token handed out is heap memory listed in m_liveBuffers until
    // FreeContextBuffer takes it back.
    class FakeSecurityApi : public SecurityApi
    {
    public:
        // Releases leftovers without failing the test, so a test that checks for complete release
        // must itself expect m_liveBuffers to be empty.
        ~FakeSecurityApi() override
        {
            for (void* buffer : m_liveBuffers)
            {
                delete[] static_cast<char*>(buffer);
            }
        }

        // The request is recorded before the scripted status is looked at, so a refused attempt
        // still appears in m_acquired, m_packages and m_credentialUses, but adds no live handle.
        SecurityStatus AcquireCredentialsHandle(const char* in_principal, const char* in_package,
                                                std::uint32_t in_credentialUse, CredHandle* out_handle) override
        {
            // A null principal gets a marker of its own, which keeps it apart from an empty string
            // in the records.
            m_acquired.push_back(nullptr == in_principal ? std::string("<current>") : std::string(in_principal));
            m_packages.push_back(in_package);
            m_credentialUses.push_back(in_credentialUse);
            if (SEC_E_OK != m_acquireStatus)
            {
                return m_acquireStatus;
            }
            // The counter is raised before use: it starts at 100, so the first handle is 101 and
            // the second 102.
            out_handle->m_lower = ++m_nextHandle;
            // A null principal is looked up as "". An entry in m_userOfPrincipal wins; without
            // one, "" gives m_currentUser and any other principal stands for itself, so "carol"
            // yields the user "carol".
            const std::string principal = (nullptr == in_principal) ? std::string() : in_principal;
            const auto mapped = m_userOfPrincipal.find(principal);
            m_userOfHandle[out_handle->m_lower] =
                (m_userOfPrincipal.end() == mapped) ? (principal.empty() ? m_currentUser : principal) : mapped->second;
            m_liveHandles.insert(out_handle->m_lower);
            return SEC_E_OK;
        }

        SecurityStatus FreeCredentialsHandle(CredHandle* in_handle) override
        {
            // Erasing returns 0 for a number that was never handed out or was already freed, which
            // fails the test at the second release.
            EXPECT_EQ(1u, m_liveHandles.erase(in_handle->m_lower)) << "freed a handle that is not live";
            ++m_freedHandles;
            return SEC_E_OK;
        }

        // The user is found by the handle's number, not its address, so a copy of the handle gives
        // the same name. On a scripted failure out_name is not written.
        SecurityStatus QueryCredentialsNames(CredHandle* in_handle, char16_t** out_name) override
        {
            if (SEC_E_OK != m_queryNameStatus)
            {
                return m_queryNameStatus;
            }
            *out_name = AllocateName(m_userOfHandle[in_handle->m_lower]);
            return SEC_E_OK;
        }

        SecurityStatus QueryContextNames(CtxtHandle* in_context, char16_t** out_name) override
        {
            // Noted before the status check, so a query that is scripted to fail is recorded too.
            m_queriedContexts.push_back(in_context);
            if (SEC_E_OK != m_queryNameStatus)
            {
                return m_queryNameStatus;
            }
            *out_name = AllocateName(m_clientName);
            return SEC_E_OK;
        }

        // Looks the name up in m_translations; an unknown name returns false and leaves the output
        // and the size untouched. On entry io_size is the room in characters, on success the
        // length without the terminator.
        bool TranslateName(const char16_t* in_name, std::uint32_t in_fromFormat, std::uint32_t in_toFormat,
                           char16_t* out_name, std::uint32_t* io_size) override
        {
            EXPECT_EQ(NAME_SAM_COMPATIBLE, in_fromFormat);
            EXPECT_EQ(NAME_USER_PRINCIPAL, in_toFormat);
            const auto found = m_translations.find(drovo_wstring(in_name).GetAsUTF8());
            if (m_translations.end() == found)
            {
                return false;
            }
            const std::u16string translated = drovo_wstring(found->second).GetAsPlatformWString();
            // Strictly less, because the terminator needs room as well: a name of 15 characters
            // needs a size of at least 16.
            EXPECT_LT(translated.size(), *io_size);
            std::memcpy(out_name, translated.c_str(), (translated.size() + 1) * sizeof(char16_t));
            *io_size = static_cast<std::uint32_t>(translated.size());
            return true;
        }

        SecurityStatus InitializeSecurityContext(CredHandle* in_credentials, CtxtHandle* in_context,
                                                 const char16_t* in_targetName, std::uint32_t in_requirements,
                                                 std::uint32_t in_dataRepresentation, SecBufferDesc* in_input,
                                                 CtxtHandle* io_newContext, SecBufferDesc* io_output,
                                                 std::uint32_t*) override
        {
            // The call is recorded before Answer runs, so even a step with no scripted answer left
            // shows up in m_calls.
            StepCall call = Record(in_credentials, in_context, in_input, in_requirements, io_newContext);
            call.m_target = drovo_wstring(in_targetName).GetAsUTF8();
            EXPECT_EQ(SECURITY_NETWORK_DREP, in_dataRepresentation);
            m_calls.push_back(call);
            return Answer(io_newContext, io_output);
        }

        // Takes its answers from the same queue as InitializeSecurityContext, so a test that
        // drives both sides must script the steps in the order the calls alternate.
        SecurityStatus AcceptSecurityContext(CredHandle* in_credentials, CtxtHandle* in_context,
                                             SecBufferDesc* in_input, std::uint32_t in_requirements,
                                             std::uint32_t in_dataRepresentation, CtxtHandle* io_newContext,
                                             SecBufferDesc* io_output, std::uint32_t*) override
        {
            EXPECT_EQ(SECURITY_NETWORK_DREP, in_dataRepresentation);
            m_calls.push_back(Record(in_credentials, in_context, in_input, in_requirements, io_newContext));
            return Answer(io_newContext, io_output);
        }

        SecurityStatus CompleteAuthToken(CtxtHandle* in_context, SecBufferDesc*) override
        {
            m_completed.push_back(in_context);
            return m_completeStatus;
        }

        SecurityStatus DeleteSecurityContext(CtxtHandle* in_context) override
        {
            // Keeps the number instead of the pointer, so the record stays usable after the
            // context object is gone. The first context is 501.
            m_deletedContexts.push_back(in_context->m_lower);
            return SEC_E_OK;
        }

        SecurityStatus ImpersonateSecurityContext(CtxtHandle* in_context) override
        {
            // Written even when the scripted status is a failure. Together with "revert" it shows
            // the order of the two calls, which separate lists could not.
            m_events.push_back("impersonate");
            m_impersonated.push_back(in_context);
            return m_impersonateStatus;
        }

        SecurityStatus RevertSecurityContext(CtxtHandle*) override
        {
            m_events.push_back("revert");
            return SEC_E_OK;
        }

        SecurityStatus FreeContextBuffer(void* in_buffer) override
        {
            // Names and tokens share one set, so this check covers both: a second release or a
            // foreign pointer erases nothing and fails the test.
            EXPECT_EQ(1u, m_liveBuffers.erase(in_buffer)) << "freed a buffer that is not live";
            delete[] static_cast<char*>(in_buffer);
            return SEC_E_OK;
        }

        // Scripted behaviour.
        std::string m_currentUser = "alice@EXAMPLE.COM";
        // Principal to the user its handle reports; the key "" covers the null principal.
        std::map<std::string, std::string> m_userOfPrincipal;
        std::map<std::string, std::string> m_translations;
        std::string m_clientName = "bob@EXAMPLE.COM";
        SecurityStatus m_acquireStatus = SEC_E_OK;
        // Shared by the credentials query and the context query, so a failure set here hits both.
        SecurityStatus m_queryNameStatus = SEC_E_OK;
        SecurityStatus m_completeStatus = SEC_E_OK;
        SecurityStatus m_impersonateStatus = SEC_E_OK;
        // Used front to back, one entry for each context step.
        std::deque<Step> m_steps;

        // Records.
        std::vector<std::string> m_acquired;
        // Runs parallel to m_acquired and m_credentialUses: the same index in all three is the
        // same acquire call.
        std::vector<std::string> m_packages;
        std::vector<std::uint32_t> m_credentialUses;
        std::set<std::uintptr_t> m_liveHandles;
        // Counts each call to FreeCredentialsHandle, including one that fails the live check.
        int m_freedHandles = 0;
        std::vector<StepCall> m_calls;
        std::vector<CtxtHandle*> m_completed;
        std::vector<std::uintptr_t> m_deletedContexts;
        std::vector<CtxtHandle*> m_impersonated;
        std::vector<CtxtHandle*> m_queriedContexts;
        std::vector<std::string> m_events;
        std::set<void*> m_liveBuffers;

    private:
        // Copies the input bytes at once, since the caller may release or reuse its buffer as soon
        // as the step returns.
        StepCall Record(CredHandle* in_credentials, CtxtHandle* in_context, SecBufferDesc* in_input,
                        std::uint32_t in_requirements, CtxtHandle* in_newContext)
        {
            StepCall call;
            call.m_credentials = in_credentials;
            call.m_context = in_context;
            call.m_newContext = in_newContext;
            call.m_requirements = in_requirements;
            // A null descriptor is accepted and leaves m_hasInput false; any other must hold
            // exactly one token buffer.
            if (nullptr != in_input)
            {
                EXPECT_EQ(SECBUFFER_VERSION, in_input->m_version);
                EXPECT_EQ(1u, in_input->m_count);
                EXPECT_EQ(SECBUFFER_TOKEN, in_input->m_buffers[0].m_type);
                call.m_hasInput = true;
                if (nullptr != in_input->m_buffers[0].m_bytes)
                {
                    // The length is passed along so that zero bytes inside a token do not cut it
                    // short.
                    call.m_input.assign(static_cast<const char*>(in_input->m_buffers[0].m_bytes),
                                        in_input->m_buffers[0].m_length);
                }
            }
            return call;
        }

        // Takes the next Step, numbers the context if it is new, hands out the token and returns
        // the status.
        SecurityStatus Answer(CtxtHandle* io_newContext, SecBufferDesc* io_output)
        {
            EXPECT_EQ(1u, io_output->m_count);
            // The output must arrive empty because the token memory is allocated here; a pointer
            // already in place would be overwritten.
            EXPECT_EQ(0u, io_output->m_buffers[0].m_length);
            EXPECT_EQ(nullptr, io_output->m_buffers[0].m_bytes);
            // Calling front on an empty deque is undefined, so an extra step fails the test and
            // gets an error status instead.
            if (m_steps.empty())
            {
                ADD_FAILURE() << "unscripted context step";
                return SEC_E_INTERNAL_ERROR;
            }
            const Step step = m_steps.front();
            m_steps.pop_front();
            // Only a non-negative status creates a context, and only when there is none yet: the
            // first step sets 501, and later steps on that context keep it.
            if (step.m_status >= 0 && 0 == io_newContext->m_lower)
            {
                io_newContext->m_lower = ++m_nextContext;
            }
            // Does not depend on the status, so a failing step can be scripted to carry a token
            // too.
            if (!step.m_output.empty())
            {
                char* bytes = new char[step.m_output.size()];
                std::memcpy(bytes, step.m_output.data(), step.m_output.size());
                m_liveBuffers.insert(bytes);
                io_output->m_buffers[0].m_bytes = bytes;
                io_output->m_buffers[0].m_length = static_cast<std::uint32_t>(step.m_output.size());
            }
            return step.m_status;
        }

        char16_t* AllocateName(const std::string& in_name)
        {
            const std::u16string name = drovo_wstring(in_name).GetAsPlatformWString();
            char* bytes = new char[(name.size() + 1) * sizeof(char16_t)];
            std::memcpy(bytes, name.c_str(), (name.size() + 1) * sizeof(char16_t));
            m_liveBuffers.insert(bytes);
            return reinterpret_cast<char16_t*>(bytes);
        }

        // The distant starting points keep credential and context numbers apart in a failure
        // message, and neither is zero, which Answer reads as "no context yet".
        std::uintptr_t m_nextHandle = 100;
        std::uintptr_t m_nextContext = 500;
        std::map<std::uintptr_t, std::string> m_userOfHandle;
    };

    // HasBytes is asked first because a buffer can report a length while holding no bytes, and a
    // string must not be built from a null pointer.
    inline std::string AsText(const TokenBuffer& in_token)
    {
        return in_token.HasBytes()
                   ? std::string(reinterpret_cast<const char*>(in_token.GetBytes()), in_token.GetLength())
                   : std::string();
    }

    inline TokenBuffer Token(const std::string& in_bytes)
    {
        return TokenBuffer(in_bytes.data(), in_bytes.size());
    }

    // The key and the parameters of the ErrorException that in_call raises, as UTF-8.
    struct Raised
    {
        std::string m_key;
        std::vector<std::string> m_parameters;
        DiagState m_state = DIAG_GENERAL_ERROR;
    };

    // Lets an exception of another type pass through to the test framework. If in_call returns
    // normally the test is marked as failed and an empty Raised comes back, so the caller's own
    // checks still run.
    template <typename Call>
    Raised CatchRaised(Call in_call)
    {
        try
        {
            in_call();
        }
        catch (const ErrorException& in_exception)
        {
            Raised raised;
            raised.m_key = in_exception.GetMessage().GetMessageKey().GetAsUTF8();
            raised.m_state = in_exception.GetDiagState();
            for (const auto& parameter : in_exception.GetMessage().GetParameters())
            {
                // The locale is fixed so that the expected parameter texts do not depend on the
                // environment.
                raised.m_parameters.push_back(parameter.GetString(nullptr, "en-US").GetAsUTF8());
            }
            return raised;
        }
        ADD_FAILURE() << "nothing was raised";
        return Raised();
    }
}

#endif
