/*
 * Resolves a message key in two stages. GetErrorMessage first asks the cache, and on a miss
 * FindMessage goes from component id to file name to the reader of that file and locale, which
 * fills the cache. When a stage fails, MakeErrorText composes a substitute text with code -1
 * instead. Cached texts already contain the vendor prefix and component name, so changing either
 * one while it is in use goes through Reset, which drops cache and readers together. Reset is also
 * called by methods that already hold m_lock, so that lock has to be re-entrant.
 */
#include "DSI/Messages/DSIMessageManager.h"

#include "DSI/Core/DSIDriverServices.h"
#include "DSI/Exceptions/DSIException.h"
#include "DSI/Messages/DSIXmlMessageReader.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/IMessageSource.h"

#include <array>
#include <utility>

namespace Drovo::DSI
{

    using Support::CriticalSectionLock;
    using Support::drovo_wstring;

    namespace
    {

        constexpr const char* DSI_MESSAGE_MANAGER_LOG_NAMESPACE = "Drovo::DSI";
        constexpr const char* DSI_MESSAGE_MANAGER_LOG_CLASS = "DSIMessageManager";

        // Ties a component id to the base name of its message file; the constructor copies these
        // rows into m_componentsToFileMap.
        struct BuiltInComponent
        {
            std::int32_t m_componentId;
            const char16_t* m_fileName;
        };

        // Several ids may share a file: 1, 2 and 3 lead to the same name and therefore to the same
        // reader within a locale. A file named here must also be in s_builtInFiles, because
        // FindMessage makes no reader on demand for reserved ids.
        constexpr std::array<BuiltInComponent, 7> s_builtInComponents = {{
            {1, u"ODBCMessages"},
            {2, u"ODBCMessages"},
            {3, u"ODBCMessages"},
            {4, u"SQLEngineMessages"},
            {5, u"CSCommonMessages"},
            {7, u"ServerMessages"},
            {11, u"OLEDBMessages"},
        }};
        static_assert(s_builtInComponents.size() == 7);

        // The files whose readers every known locale gets.
        constexpr std::array<const char16_t*, 5> s_builtInFiles = {
            u"ODBCMessages", u"SQLEngineMessages", u"CSCommonMessages", u"ServerMessages", u"OLEDBMessages"};
        static_assert(s_builtInFiles.size() == 5);

        // Component ids the SDK reserves: no reader is made for them on demand.
        bool IsReservedComponent(std::int32_t in_componentId)
        {
            // Covers 1 to 7 and 11. Id 6 counts as reserved although the table gives it no file;
            // while it is unregistered, FindMessage rejects it as an invalid component before this
            // test is reached.
            return ((1 <= in_componentId) && (in_componentId <= 7)) || (11 == in_componentId);
        }

        drovo_wstring Decimal(std::int32_t in_value)
        {
            return drovo_wstring(std::to_string(in_value).c_str());
        }

    } // namespace

    // The message folder has not been read from the settings at this point. The readers made here
    // use the initial m_messageDirectory, and the first FindMessage that reads a different folder
    // replaces them.
    DSIMessageManager::DSIMessageManager(bool in_useVendorPrefix) : m_useVendorPrefix(in_useVendorPrefix)
    {
        for (const BuiltInComponent& component : s_builtInComponents)
        {
            m_componentsToFileMap.emplace(component.m_componentId, drovo_wstring(component.m_fileName));
        }
        AddLocale(DEFAULT_LOCALE);
    }

    // Defaulted here and not in the header, because destroying the reader maps needs the complete
    // DSIXmlMessageReader type.
    DSIMessageManager::~DSIMessageManager() = default;

    void DSIMessageManager::RegisterMessages(const drovo_wstring& in_fileName,
                                             const std::vector<std::int32_t>& in_componentIds)
    {
        DROVO_ASSERT(!in_fileName.IsNull() && !in_fileName.IsEmpty());
        CriticalSectionLock lock(m_lock);
        for (const std::int32_t componentId : in_componentIds)
        {
            // The check runs id by id against the live map, so an id repeated within
            // in_componentIds raises the error too. With {20, 4}, 20 is stored first, then 4
            // throws and names "SQLEngineMessages" as the existing file.
            const auto existing = m_componentsToFileMap.find(componentId);
            if (m_componentsToFileMap.end() != existing)
            {
                DROVO_THROW(DSIException(
                    DSIMessage::DuplicateComponentErr,
                    std::vector<drovo_wstring>{Decimal(componentId), in_fileName, existing->second}, -1, -1));
            }
            m_componentsToFileMap.emplace(componentId, in_fileName);
        }
    }

    // MakeArgumentListText in DSIMessageSource.cpp cuts off the first and last character, so the
    // result must keep exactly one bracket at either end. An empty list gives "[]". Quotes inside
    // a parameter are not escaped.
    std::string DSIMessageManager::MakeParameterListText(const std::vector<drovo_wstring>& in_parameters)
    {
        std::string text = "[";
        for (std::size_t index = 0; index < in_parameters.size(); ++index)
        {
            if (0 != index)
            {
                text += ", ";
            }
            text += "'" + in_parameters[index].GetAsUTF8() + "'";
        }
        text += "]";
        return text;
    }

    void DSIMessageManager::GetErrorMessage(const std::string& in_locale, const drovo_wstring& in_key,
                                            std::int32_t in_componentId, drovo_wstring& out_message,
                                            std::int32_t& out_nativeErrorCode,
                                            const std::vector<drovo_wstring>* in_parameters)
    {
        // The locale becomes part of file paths: only plain locale names pass.
        const std::string locale = DSIXmlMessageReader::SanitizeLocale(in_locale);
        try
        {
            // A hit is answered without m_lock, so it does not wait for a thread that is parsing
            // in FindMessage. It also skips the folder comparison there, which is why a changed
            // folder needs a Reset to get rid of cached texts.
            if (m_cache.Lookup(locale, in_key, in_componentId, out_message, out_nativeErrorCode))
            {
                return;
            }
            FindMessage(locale, in_key, in_parameters, in_componentId, out_message, out_nativeErrorCode);
            return;
        }
        catch (...)
        {
            // Unwinding out of FindMessage has already released m_lock here. Describing the
            // exception may itself load a message and fail, hence the inner try with a fixed text
            // as the last resort.
            drovo_wstring exceptionText;
            try
            {
                IDSIDriverServices* services = DSIDriverServices::GetInstalled();
                Support::SharedRef<Support::IMessageSource> source;
                if (nullptr != services)
                {
                    source = services->GetMessageSource();
                }
                exceptionText = source.IsNull() ? Support::GetCurrentExceptionMessage()
                                                : Support::GetCurrentExceptionMessage(source, locale);
            }
            catch (...)
            {
                exceptionText = drovo_wstring(u"Unknown exception.");
            }
            const std::string parameterText =
                (nullptr == in_parameters) ? std::string("[]") : MakeParameterListText(*in_parameters);
            ERROR_LOG_SWALLOW_EXCEPTIONS(DSIDriverServices::GetDriverLog(), DSI_MESSAGE_MANAGER_LOG_NAMESPACE, DSI_MESSAGE_MANAGER_LOG_CLASS, "GetErrorMessage",
                                         "Exception caught - in_locale='%s' in_messageID='%s' in_messageParameters=%s "
                                         "in_sourceComponentID=%d : %s",
                                         locale.c_str(), in_key.GetAsUTF8().c_str(), parameterText.c_str(),
                                         in_componentId, exceptionText.GetAsUTF8().c_str());
            // MakeErrorText reads the vendor prefix and the component names, which the setters
            // change under this lock.
            CriticalSectionLock lock(m_lock);
            MakeErrorText(in_key, in_parameters, in_componentId, exceptionText, out_message, out_nativeErrorCode);
        }
    }

    void DSIMessageManager::FindMessage(const std::string& in_locale, const drovo_wstring& in_key,
                                        const std::vector<drovo_wstring>* in_parameters, std::int32_t in_componentId,
                                        drovo_wstring& out_message, std::int32_t& out_nativeErrorCode)
    {
        // Repeated because this method is public and can be entered without GetErrorMessage; the
        // locale also serves as the key of the reader and cache maps.
        const std::string locale = DSIXmlMessageReader::SanitizeLocale(in_locale);
        // Read before the message lock is taken: the settings table is a leaf of the lock order
        // of its own, and its listeners (our source among them) take the message lock.
        const std::string directory = DSIXmlMessageReader::GetMessageDirectory();
        CriticalSectionLock lock(m_lock);
        if (directory != m_messageDirectory)
        {
            // Readers opened in the old folder would keep answering from it.
            m_messageDirectory = directory;
            // Must follow the assignment above: Reset calls AddLocale, which passes
            // m_messageDirectory to the new readers.
            Reset();
        }
        const auto file = m_componentsToFileMap.find(in_componentId);
        // The substitute text goes to the outputs and not into the cache, so a component
        // registered later is found by the next call.
        if (m_componentsToFileMap.end() == file)
        {
            MakeErrorText(in_key, in_parameters, in_componentId,
                          drovo_wstring(u"Invalid source component ID: ") + Decimal(in_componentId), out_message,
                          out_nativeErrorCode);
            return;
        }
        if (0 == m_knownLocales.count(locale))
        {
            // Reset leaves just the default locale known; other locales get their built-in readers
            // back here on first use.
            AddLocale(locale);
        }
        ReaderMap& readers = GetLocaleReaders(locale);
        auto reader = readers.find(file->second);
        if (readers.end() == reader)
        {
            // AddLocale has made the readers of the built-in files, so this is reached for a
            // reserved id registered under some other file, such as id 6. What remains is a text
            // already cached for the default locale; no file is read for it.
            if (IsReservedComponent(in_componentId))
            {
                if ((DEFAULT_LOCALE != locale) &&
                    m_cache.Lookup(DEFAULT_LOCALE, in_key, in_componentId, out_message, out_nativeErrorCode))
                {
                    return;
                }
                MakeErrorText(in_key, in_parameters, in_componentId,
                              drovo_wstring(u"No message found for the given MessageID/Component combination."),
                              out_message, out_nativeErrorCode);
                return;
            }
            // Files added through RegisterMessages get their reader on the first miss in a locale.
            // The reader is given the address of m_componentNames, so that map has to stay in
            // place as long as readers use it.
            reader = readers
                         .emplace(file->second, std::make_unique<DSIXmlMessageReader>(m_messageDirectory, file->second,
                                                                                      locale, true, &m_componentNames))
                         .first;
        }
        // Points at the member itself, which cannot change during the call because m_lock is held.
        // Null means that texts are delivered and cached without a prefix.
        const drovo_wstring* vendorPrefix = (m_useVendorPrefix && !m_vendorPrefix.IsNull()) ? &m_vendorPrefix : nullptr;
        // The reader was created for this same locale, as the cache's second lookup requires. The
        // cache takes its lock inside m_lock, in keeping with the lock order.
        const DSIMessageCache::Result result = m_cache.GetErrorMessage(*reader->second, locale, in_key, in_componentId,
                                                                       vendorPrefix, out_message, out_nativeErrorCode);
        switch (result)
        {
            case DSIMessageCache::CACHE_FOUND:
                return;
            case DSIMessageCache::CACHE_NOT_IN_FILE:
            {
                const drovo_wstring path = reader->second->GetFilePath();
                DROVO_ASSERT(!path.IsNull());
                MakeErrorText(in_key, in_parameters, in_componentId,
                              drovo_wstring(u"Message not found in file ") + path, out_message, out_nativeErrorCode);
                return;
            }
            case DSIMessageCache::CACHE_FILE_NOT_OPENED:
            {
                // Names the candidate locations so that the text tells the user where to look:
                // paths a and b read "Check that a or b exists and are accessible."
                const std::vector<drovo_wstring> paths = reader->second->GetCandidatePaths(true);
                MakeErrorText(in_key, in_parameters, in_componentId,
                              drovo_wstring(u"Could not open error message files - Check that ") +
                                  drovo_wstring::Join(paths.begin(), paths.end(), drovo_wstring(u" or ")) +
                                  drovo_wstring(u" exists and are accessible."),
                              out_message, out_nativeErrorCode);
                return;
            }
        }
        // The cases above return, so this is reached only by a value outside the enumeration.
        DROVO_INVALID_ENUM(result);
    }

    void DSIMessageManager::MakeErrorText(const drovo_wstring& in_key, const std::vector<drovo_wstring>* in_parameters,
                                          std::int32_t in_componentId, const drovo_wstring& in_detail,
                                          drovo_wstring& out_message, std::int32_t& out_nativeErrorCode)
    {
        // The code -1 is also a signal: DSIMessageSource::LoadMessage does not substitute
        // parameters into a text that carries it.
        out_nativeErrorCode = -1;
        drovo_wstring text(u"");
        if (m_useVendorPrefix && !m_vendorPrefix.IsNull())
        {
            text += m_vendorPrefix;
        }
        // For key K, parameters {a}, component 9 and prefix "[Drovo]", the text is "[Drovo][name]
        // An error occurred while attempting to retrieve the error message for key 'K' with
        // message parameters ['a'] and component ID 9: " followed by the detail, where name is
        // what GetDSIComponentName returns.
        text += drovo_wstring(u"[") + DSIXmlMessageReader::GetDSIComponentName(&m_componentNames) +
                drovo_wstring(u"] An error occurred while attempting to retrieve the error message for key '") + in_key;
        if (nullptr != in_parameters)
        {
            text += drovo_wstring(u"' with message parameters ") +
                    drovo_wstring::CreateFromUTF8(MakeParameterListText(*in_parameters)) +
                    drovo_wstring(u" and component ID ");
        }
        else
        {
            text += drovo_wstring(u"' and component ID ");
        }
        text += Decimal(in_componentId) + drovo_wstring(u": ") + in_detail;
        out_message = std::move(text);
    }

    void DSIMessageManager::AddLocale(const std::string& in_locale)
    {
        ReaderMap& readers = GetLocaleReaders(in_locale);
        for (const char16_t* fileName : s_builtInFiles)
        {
            const drovo_wstring name(fileName);
            // Keyed by the same names that m_componentsToFileMap holds, which is how FindMessage
            // gets from a component to its reader.
            readers[name] =
                std::make_unique<DSIXmlMessageReader>(m_messageDirectory, name, in_locale, true, &m_componentNames);
        }
        // Recorded last, so if creating a reader throws, the locale stays unknown and the next
        // lookup builds it again.
        m_knownLocales.insert(in_locale);
    }

    DSIMessageManager::ReaderMap& DSIMessageManager::GetLocaleReaders(const std::string& in_locale)
    {
        auto entry = m_localeReaders.find(in_locale);
        if (m_localeReaders.end() == entry)
        {
            auto readers = std::make_unique<ReaderMap>();
            entry = m_localeReaders.emplace(in_locale, std::move(readers)).first;
        }
        // The reference stays good until Reset clears m_localeReaders, so callers use it only
        // while they hold m_lock or, in the constructor, before the object is shared.
        return *entry->second;
    }

    void DSIMessageManager::Reset()
    {
        CriticalSectionLock lock(m_lock);
        // Cache and readers have to go together: a reader delivers a message once, so an old
        // reader beside an emptied cache could not supply the texts it has already passed.
        m_cache.Clear();
        m_localeReaders.clear();
        m_knownLocales.clear();
        AddLocale(DEFAULT_LOCALE);
    }

    void DSIMessageManager::SetVendorName(const drovo_wstring& in_vendorName)
    {
        const drovo_wstring prefix = drovo_wstring(u"[") + in_vendorName + drovo_wstring(u"]");
        CriticalSectionLock lock(m_lock);
        if (prefix != m_vendorPrefix)
        {
            m_vendorPrefix = prefix;
            // With the prefix switched off, no cached text contains it, so storing the new value
            // is enough; switching it on later does its own Reset.
            if (m_useVendorPrefix)
            {
                Reset();
            }
        }
    }

    void DSIMessageManager::SetUseVendorPrefix(bool in_useVendorPrefix)
    {
        CriticalSectionLock lock(m_lock);
        if (in_useVendorPrefix != m_useVendorPrefix)
        {
            m_useVendorPrefix = in_useVendorPrefix;
            Reset();
        }
    }

    void DSIMessageManager::SetComponentName(std::int32_t in_componentId, const drovo_wstring& in_name)
    {
        CriticalSectionLock lock(m_lock);
        // The readers and MakeErrorText look names up through a pointer to this map and see the
        // change in place, but texts already cached still carry the old name.
        m_componentNames[in_componentId] = in_name;
        m_cache.RemoveComponent(in_componentId);
        // Readers deliver each message once; those that have passed the
        // component's messages must read them again to carry the new name.
        Reset();
    }

} // namespace Drovo::DSI
