// Test helpers of the typed-data tests: a warning listener that records every post, and a check
// that a call throws a given exception type with a given message key and parameters.
#ifndef DROVO_TESTS_SUPPORT_TYPEDDATAWRAPPER_TYPEDTESTSUPPORT_H
#define DROVO_TESTS_SUPPORT_TYPEDDATAWRAPPER_TYPEDTESTSUPPORT_H

#include "Support/IWarningListener.h"
#include "Support/drovo_wstring.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace Drovo::Support::Test
{
    // Each override forwards to Record and marks what its signature lacks: a null pointer for a
    // missing SQLState or parameter list, DIAG_INVALID for a missing diagnostic state. Tests can
    // thus tell from the stored post which form was called.
    class RecordingListener : public IWarningListener
    {
    public:
        enum Kind
        {
            ERROR_POST,
            PREFORMATTED_ERROR_POST,
            WARNING_POST,
            PREFORMATTED_WARNING_POST
        };

        // A copy of one call. The texts are owned strings, so a post can be examined after the
        // caller's arguments are gone.
        struct Post
        {
            Kind m_kind;
            // Tells which state counts: when true, m_customState holds it and m_diagState is
            // DIAG_INVALID; when false, m_customState is empty.
            bool m_hasCustomState;
            std::string m_customState;
            DiagState m_diagState;
            std::int32_t m_componentId;
            // Holds the message key for ERROR_POST and WARNING_POST, and the finished text for the
            // two preformatted kinds.
            std::string m_text;
            // Empty both for an overload without parameters and for an empty list, so the two
            // cannot be told apart here.
            std::vector<std::string> m_parameters;
            std::int64_t m_row;
            std::int32_t m_column;
        };

        void PostError(const SQLState& in_state, std::int32_t in_componentId, const drovo_wstring& in_key,
                       std::int64_t in_row, std::int32_t in_column) override
        {
            Record(ERROR_POST, &in_state, DIAG_INVALID, in_componentId, in_key, nullptr, in_row, in_column);
        }
        void PostError(const SQLState& in_state, std::int32_t in_componentId, const drovo_wstring& in_key,
                       const LocalizableParamList& in_parameters, std::int64_t in_row, std::int32_t in_column) override
        {
            // The address of the parameter list is used only during this call, as Record copies
            // the texts out.
            Record(ERROR_POST, &in_state, DIAG_INVALID, in_componentId, in_key, &in_parameters, in_row, in_column);
        }
        void PostError(DiagState in_state, std::int32_t in_componentId, const drovo_wstring& in_key,
                       std::int64_t in_row, std::int32_t in_column) override
        {
            Record(ERROR_POST, nullptr, in_state, in_componentId, in_key, nullptr, in_row, in_column);
        }
        void PostError(DiagState in_state, std::int32_t in_componentId, const drovo_wstring& in_key,
                       const LocalizableParamList& in_parameters, std::int64_t in_row, std::int32_t in_column) override
        {
            Record(ERROR_POST, nullptr, in_state, in_componentId, in_key, &in_parameters, in_row, in_column);
        }
        void PostPreformattedError(const SQLState& in_state, std::int32_t in_componentId, const drovo_wstring& in_text,
                                   std::int64_t in_row, std::int32_t in_column) override
        {
            Record(PREFORMATTED_ERROR_POST, &in_state, DIAG_INVALID, in_componentId, in_text, nullptr, in_row,
                   in_column);
        }
        void PostPreformattedError(DiagState in_state, std::int32_t in_componentId, const drovo_wstring& in_text,
                                   std::int64_t in_row, std::int32_t in_column) override
        {
            Record(PREFORMATTED_ERROR_POST, nullptr, in_state, in_componentId, in_text, nullptr, in_row, in_column);
        }
        void PostWarning(DiagState in_state, std::int32_t in_componentId, const drovo_wstring& in_key,
                         std::int64_t in_row, std::int32_t in_column) override
        {
            Record(WARNING_POST, nullptr, in_state, in_componentId, in_key, nullptr, in_row, in_column);
        }
        void PostPreformattedWarning(DiagState in_state, std::int32_t in_componentId, const drovo_wstring& in_text,
                                     std::int64_t in_row, std::int32_t in_column) override
        {
            Record(PREFORMATTED_WARNING_POST, nullptr, in_state, in_componentId, in_text, nullptr, in_row, in_column);
        }

        // Posts stay in call order and the listener does not clear them, so a test that reuses it
        // sees earlier posts too.
        std::vector<Post> m_posts;

    private:
        // in_customState and in_parameters may be null, and each is tested before it is
        // dereferenced.
        void Record(Kind in_kind, const SQLState* in_customState, DiagState in_diagState, std::int32_t in_componentId,
                    const drovo_wstring& in_text, const LocalizableParamList* in_parameters, std::int64_t in_row,
                    std::int32_t in_column)
        {
            // The values are matched to the fields of Post by position, so a change in the order
            // of the fields must be repeated here. The empty braces are m_parameters, filled
            // below.
            Post post{in_kind,
                      nullptr != in_customState,
                      (nullptr == in_customState) ? std::string() : std::string(in_customState->GetState()),
                      in_diagState,
                      in_componentId,
                      in_text.GetAsUTF8(),
                      {},
                      in_row,
                      in_column};
            if (nullptr != in_parameters)
            {
                for (const LocalizableString& parameter : *in_parameters)
                {
                    // Parameters are reduced to their UTF-8 text, so tests can compare them with
                    // plain strings.
                    post.m_parameters.push_back(parameter.ToString().GetAsUTF8());
                }
            }
            m_posts.push_back(std::move(post));
        }
    };

    // Runs the call, expects an E whose key is in_key and, when given, whose parameter texts start
    // with in_parameters; returns the exception's parameters for further checks.
    template <typename E>
    std::vector<std::string> ExpectThrowsKey(const std::function<void()>& in_call, const std::string& in_key,
                                             const std::vector<std::string>& in_parameters = {})
    {
        // Declared outside the try block so that it can be returned on every path; it stays empty
        // when nothing is thrown.
        std::vector<std::string> parameters;
        try
        {
            in_call();
            // ADD_FAILURE is used because the fatal GoogleTest macros need a function returning
            // void. An exception that is not an E is not caught here and passes on to the caller.
            ADD_FAILURE() << "no exception, expected " << in_key;
        }
        catch (const E& e)
        {
            EXPECT_EQ(in_key, e.GetMessage().GetMessageKey().GetAsUTF8());
            for (const drovo_wstring& text : e.GetParameterTexts())
            {
                parameters.push_back(text.GetAsUTF8());
            }
            // Only the expected entries are compared, so extra parameters in the exception are
            // accepted: expecting {"a"} matches {"a", "b"}.
            for (std::size_t i = 0; i < in_parameters.size(); ++i)
            {
                // EXPECT_LT reports a missing parameter but does not stop, so the test below keeps
                // the index in range. With two expected and one present, i = 1 fails here and is
                // not compared.
                EXPECT_LT(i, parameters.size());
                if (i < parameters.size())
                {
                    EXPECT_EQ(in_parameters[i], parameters[i]) << "parameter " << i;
                }
            }
        }
        return parameters;
    }
}

#endif
