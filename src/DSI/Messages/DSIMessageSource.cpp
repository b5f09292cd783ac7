/*
 * Serves message texts to the driver by delegating lookups to a DSIMessageManager and then filling
 * numbered placeholders such as %1% with the caller's parameters. LoadMessage runs the two steps
 * in that order and skips the second for a substitute text, recognised by native code -1.
 * GetParameterizedMessage walks the text from left to right and relies on GetParameterIndex to
 * find and classify the next pair of percent signs. The object also listens for changes of the
 * message folder setting and resets the manager when one arrives. Trouble with placeholders is
 * logged and does not reach the caller as an exception.
 */
#include "DSI/Messages/DSIMessageSource.h"

#include "DSI/Core/DSIDriverServices.h"
#include "DSI/Messages/DSIMessageManager.h"
#include "Support/DrovoAbort.h"
#include "Support/ILogger.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Tools/trace.h"

#include <cstring>

namespace Drovo::DSI
{

    using Support::drovo_wstring;

    namespace
    {

        constexpr const char* DSI_MESSAGE_SOURCE_LOG_NAMESPACE = "Drovo::DSI";
        constexpr const char* DSI_MESSAGE_SOURCE_LOG_CLASS = "DSIMessageSource";
        constexpr const char* DEFAULT_LOCALE = "en-US";

        // "'a', 'b'": each parameter in single quotes, joined with ", ".
        std::string MakeArgumentListText(const std::vector<drovo_wstring>& in_parameters)
        {
            const std::string bracketed = DSIMessageManager::MakeParameterListText(in_parameters);
            // Drops the outer brackets: "['a', 'b']" has 10 characters, and the 8 from position 1
            // are "'a', 'b'". For an empty list, "[]" gives length 0 at position 1, which substr
            // accepts.
            return bracketed.substr(1, bracketed.size() - 2);
        }

        // From inside the handler of a failed load: logs the failure in flight, then in_write's line.
        // Neither may replace that failure, so whatever logging throws is dropped here.
        template <typename Write>
        void LogLoadFailure(Write in_write)
        {
            Support::ILogger* log = DSIDriverServices::GetDriverLog();
            // Without installed driver services nothing is logged, and the caller's rethrow alone
            // reports the failure.
            if (nullptr == DSIDriverServices::GetInstalled())
            {
                return;
            }
            // Works on the exception in flight, so this function may be called only from within a
            // catch block.
            EXCEPTION_LOG_SWALLOW_EXCEPTIONS(log, DSI_MESSAGE_SOURCE_LOG_NAMESPACE, DSI_MESSAGE_SOURCE_LOG_CLASS, "LoadMessage");
            try
            {
                if (nullptr != log)
                {
                    in_write(*log);
                }
            }
            catch (...)
            {
                // The caller receives the original failure.
            }
        }

    } // namespace

    DSIMessageSource::DSIMessageSource(bool in_useVendorPrefix)
        : m_messageManager(std::make_unique<DSIMessageManager>(in_useVendorPrefix))
    {
        // The manager is complete before the listener is registered, because a notification goes
        // straight to its Reset.
        m_messageManager->SetVendorName(drovo_wstring(u"Drovo"));
        Support::DrovoSettingReader::RegisterListener(this, ERROR_MESSAGES_PATH_SETTING);
    }

    DSIMessageSource::~DSIMessageSource()
    {
        // Members are destroyed after this body, so the manager still exists until the source has
        // stopped listening.
        Support::DrovoSettingReader::UnregisterListener(this, ERROR_MESSAGES_PATH_SETTING);
    }

    void DSIMessageSource::RegisterMessages(const std::string& in_fileName,
                                            const std::vector<std::int32_t>& in_componentIds)
    {
        m_messageManager->RegisterMessages(drovo_wstring(in_fileName), in_componentIds);
    }

    void DSIMessageSource::RegisterMessages(const std::string& in_fileName, std::int32_t in_componentId)
    {
        RegisterMessages(in_fileName, std::vector<std::int32_t>{in_componentId});
    }

    void DSIMessageSource::SetVendorName(const drovo_wstring& in_vendorName)
    {
        m_messageManager->SetVendorName(in_vendorName);
    }

    void DSIMessageSource::SetUseVendorPrefix(bool in_useVendorPrefix)
    {
        m_messageManager->SetUseVendorPrefix(in_useVendorPrefix);
    }

    void DSIMessageSource::SetComponentName(std::int32_t in_componentId, const drovo_wstring& in_name)
    {
        m_messageManager->SetComponentName(in_componentId, in_name);
    }

    std::int32_t DSIMessageSource::GetNativeErrorCode(const drovo_wstring& in_key, std::int32_t in_componentId)
    {
        drovo_wstring message;
        // The lookup uses the default locale and discards the text. A result of -1 means that the
        // manager could supply just a substitute text.
        std::int32_t nativeErrorCode = -1;
        m_messageManager->GetErrorMessage(DEFAULT_LOCALE, in_key, in_componentId, message, nativeErrorCode, nullptr);
        return nativeErrorCode;
    }

    void DSIMessageSource::LoadMessage(const std::string& in_locale, const drovo_wstring& in_key,
                                       std::int32_t in_componentId, const std::vector<drovo_wstring>& in_parameters,
                                       drovo_wstring& out_text, std::int32_t& out_nativeErrorCode)
    {
        try
        {
            m_messageManager->GetErrorMessage(in_locale, in_key, in_componentId, out_text, out_nativeErrorCode,
                                              &in_parameters);
            // A substitute text already lists the parameters and may quote keys or file paths,
            // where a percent sign could be mistaken for a placeholder.
            if (-1 != out_nativeErrorCode)
            {
                out_text = GetParameterizedMessage(out_text, in_parameters);
            }
        }
        catch (...)
        {
            LogLoadFailure(
                [&](Support::ILogger& io_log)
                {
                    // Outside text (the key, the parameters) only ever travels through "%s".
                    io_log.LogError(
                        DSI_MESSAGE_SOURCE_LOG_NAMESPACE, DSI_MESSAGE_SOURCE_LOG_CLASS, "LoadMessage",
                        "Error occurred while attempting to load message with key '%s' and arguments [%s] for "
                        "locale '%s' in component %d.",
                        in_key.GetAsUTF8().c_str(), MakeArgumentListText(in_parameters).c_str(), in_locale.c_str(),
                        in_componentId);
                });
            throw;
        }
    }

    void DSIMessageSource::LoadMessage(const std::string& in_locale, const drovo_wstring& in_key,
                                       std::int32_t in_componentId, drovo_wstring& out_text,
                                       std::int32_t& out_nativeErrorCode)
    {
        try
        {
            // The null parameter list leaves the parameter part out of a substitute text.
            // Placeholders in a found message stay as they are, since no substitution follows.
            m_messageManager->GetErrorMessage(in_locale, in_key, in_componentId, out_text, out_nativeErrorCode,
                                              nullptr);
        }
        catch (...)
        {
            LogLoadFailure(
                [&](Support::ILogger& io_log)
                {
                    io_log.LogError(DSI_MESSAGE_SOURCE_LOG_NAMESPACE, DSI_MESSAGE_SOURCE_LOG_CLASS, "LoadMessage",
                                    "Error occurred while attempting to load message with key '%s' for locale '%s' in "
                                    "component %d.",
                                    in_key.GetAsUTF8().c_str(), in_locale.c_str(), in_componentId);
                });
            throw;
        }
    }

    void DSIMessageSource::OnSettingChanged(const std::string& in_settingName, const std::string& in_oldValue,
                                            const std::string& in_newValue)
    {
        // The constructor registers for this one setting, so another name here means a wiring
        // error.
        DROVO_ASSERT(in_settingName == ERROR_MESSAGES_PATH_SETTING);
        DROVO_ASSERT(in_oldValue != in_newValue);
        // The new folder is not passed on: the next FindMessage reads the setting itself and
        // rebuilds the readers if it differs. Reset is still needed, because cached texts would be
        // returned before that comparison.
        m_messageManager->Reset();
    }

    std::int32_t DSIMessageSource::GetParameterIndex(const drovo_wstring& in_message, std::int32_t in_start,
                                                     std::int32_t& out_open, std::int32_t& out_close)
    {
        // Allocated once and deliberately not destroyed, so it remains usable while static objects
        // are being torn down at exit.
        static const drovo_wstring& s_percent = *new const drovo_wstring(u"%");
        // Finds the next pair of percent signs from in_start and returns the number between them
        // less one. In "Bad %1% in %2%", start 0 gives open 4, close 6 and index 0; start 7 gives
        // open 11, close 13 and index 1. An out_close of -1 means that no complete pair is left,
        // and the caller tests this before it looks at the index.
        out_open = in_message.Find(s_percent, in_start);
        if (-1 == out_open)
        {
            out_close = -1;
            return -1;
        }
        out_close = in_message.Find(s_percent, out_open + 1);
        try
        {
            const drovo_wstring number =
                (-1 == out_close) ? drovo_wstring(u"") : in_message.Substr(out_open + 1, out_close - out_open - 1);
            const std::int64_t value = Support::NumberConverter::ConvertWStringToInt64(number, true);
            // The subtraction below must fit 32 bits, so INT32_MIN itself is excluded as well. For
            // 2147483648 the result is INT32_MAX, which cannot be below a 32-bit parameter count
            // and so counts as out of range.
            if ((value <= INT32_MIN) || (value > INT32_MAX))
            {
                // Far outside any parameter list; reported as out of range below.
                return (value > 0) ? INT32_MAX : INT32_MIN;
            }
            // "%0%" yields -1 here, the same value as text that is not a number, and is therefore
            // treated as ordinary text.
            return static_cast<std::int32_t>(value - 1);
        }
        catch (...)
        {
            EXCEPTION_LOG_SWALLOW_EXCEPTIONS(DSIDriverServices::GetDriverLog(), DSI_MESSAGE_SOURCE_LOG_NAMESPACE, DSI_MESSAGE_SOURCE_LOG_CLASS,
                                             "GetParameterIndex");
            // A failed conversion means that the signs enclose ordinary text; out_close keeps its
            // position so that the caller can go on from there.
            return -1;
        }
    }

    drovo_wstring DSIMessageSource::GetParameterizedMessage(const drovo_wstring& in_message,
                                                            const std::vector<drovo_wstring>& in_parameters)
    {
        try
        {
            Support::ILogger* log = DSIDriverServices::GetDriverLog();
            std::string leadingText;
            if (nullptr != log)
            {
                // Log lines identify the message by its beginning up to the first closing
                // parenthesis: "(1234) Bad value" is logged as "(1234)". Without a parenthesis the
                // identification stays empty.
                const std::int32_t parenthesis = in_message.Find(drovo_wstring(u")"), 0);
                if (-1 != parenthesis)
                {
                    leadingText = in_message.Substr(0, parenthesis + 1).GetAsUTF8();
                }
            }

            std::vector<bool> used(in_parameters.size(), false);
            const std::int32_t parameterCount = static_cast<std::int32_t>(in_parameters.size());
            drovo_wstring result(u"");
            std::int32_t position = 0;
            // Whatever lies before position has already been dealt with. The branches below move
            // position to close or beyond, so the loop advances until no complete pair remains and
            // the break ends it.
            while (-1 != position)
            {
                std::int32_t open = -1;
                std::int32_t close = -1;
                const std::int32_t index = GetParameterIndex(in_message, position, open, close);
                if (-1 == close)
                {
                    result += in_message.Substr(position);
                    break;
                }
                if ((0 <= index) && (index < parameterCount))
                {
                    // With {x, y}, "Bad %1% in %2%" grows to "Bad x", then to "Bad x in y".
                    // Scanning continues in in_message and not in the result, so percent signs
                    // inside a parameter are not interpreted.
                    result += in_message.Substr(position, open - position);
                    result += in_parameters[static_cast<std::size_t>(index)];
                    // Repeating a placeholder is allowed and inserts the parameter again; it just
                    // leaves a warning.
                    if (used[static_cast<std::size_t>(index)] && (nullptr != log))
                    {
                        log->LogWarning(DSI_MESSAGE_SOURCE_LOG_NAMESPACE, DSI_MESSAGE_SOURCE_LOG_CLASS, "GetParameterizedMessage",
                                        "The parameter with index = %i has been used multiple times in error           "
                                        "                  "
                                        "message %s\n.",
                                        index, leadingText.c_str());
                    }
                    used[static_cast<std::size_t>(index)] = true;
                    position = close + 1;
                }
                else if (-1 == index)
                {
                    // Not a placeholder: the closing sign may open the next one.
                    result += in_message.Substr(position, close - position);
                    // In "100% of %1%" the first pair encloses " of ". If that is no number, "100%
                    // of " is copied up to position 8, and the sign there then opens "%1%". Moving
                    // past it would lose the real placeholder.
                    position = close;
                }
                else
                {
                    // A number without a matching parameter stays visible: with two parameters,
                    // "%3%" has index 2 and is copied whole, closing sign included, so that sign
                    // cannot open another pair.
                    result += in_message.Substr(position, close - position + 1);
                    position = close + 1;
                    if (nullptr != log)
                    {
                        log->LogWarning(DSI_MESSAGE_SOURCE_LOG_NAMESPACE, DSI_MESSAGE_SOURCE_LOG_CLASS, "GetParameterizedMessage",
                                        "The parameter with index = %i is out of range in error message %s\n.", index,
                                        leadingText.c_str());
                    }
                }
            }
            if (nullptr != log)
            {
                for (std::size_t index = 0; index < used.size(); ++index)
                {
                    // Parameters the text does not mention are left out of the result, and this
                    // warning is the only trace of them.
                    if (!used[index])
                    {
                        log->LogWarning(DSI_MESSAGE_SOURCE_LOG_NAMESPACE, DSI_MESSAGE_SOURCE_LOG_CLASS, "GetParameterizedMessage",
                                        "The parameter with index = %i has not been used in error message %s\n.",
                                        static_cast<int>(index), leadingText.c_str());
                    }
                }
            }
            return result;
        }
        catch (...)
        {
            EXCEPTION_LOG_SWALLOW_EXCEPTIONS(DSIDriverServices::GetDriverLog(), DSI_MESSAGE_SOURCE_LOG_NAMESPACE, DSI_MESSAGE_SOURCE_LOG_CLASS,
                                             "GetParameterizedMessage");
            try
            {
                ERROR_LOG_SWALLOW_EXCEPTIONS(
                    DSIDriverServices::GetDriverLog(), DSI_MESSAGE_SOURCE_LOG_NAMESPACE, DSI_MESSAGE_SOURCE_LOG_CLASS, "GetParameterizedMessage",
                    "Exception occurred while generating the parameterized error message for error message \"%s\" "
                    "with arguments [%s].",
                    in_message.GetAsUTF8().c_str(), MakeArgumentListText(in_parameters).c_str());
            }
            catch (...)
            {
                // Converting the texts for the log line can throw as well; tracing that failure
                // here lets control reach the return below.
                Support::Impl::TraceLoggingFailure(__func__, __FILE__, __LINE__, "ERROR_LOG");
            }
            // The caller gets the message with its placeholders unfilled, which still tells more
            // than an exception from the formatting would.
            return in_message;
        }
    }

} // namespace Drovo::DSI
