/*
 * Keeps one process-wide table of named string settings and gives typed access to it. The first
 * read fills the table from an INI file or, when that reader returns false, through the registry
 * reader. The typed getters and setters go through ReadSetting and SetSetting, which share the
 * instance and the locks in Globals. A read collects the changes made by a load under the table
 * lock and tells listeners after releasing it, whereas a set tells them before it stores the
 * value. Location, module and key comparison steer the load, so they must be in place before the
 * first read.
 */
#include "Support/DrovoSettingReader.h"

#include "Support/ConnectionSettingParser.h"
#include "Support/CriticalSection.h"
#include "Support/Drovo.h"
#include "Support/Exceptions/SupportExceptions.h"
#include "Support/PlatformAbstraction/ICUUtils.h"
#include "Support/PlatformAbstraction/IWideStreamConverter.h"
#include "Support/PlatformAbstraction/IniFileConfigurationReader.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/PlatformAbstraction/RegistryConfigurationReader.h"
#include "Support/ProcessLocks.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/Variant.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace Drovo::Support
{
    namespace
    {
        // Shared by the listener registration, the getter and the setter, which must agree on the
        // key. The setting is a negative, so its users invert the value.
        constexpr const char* DISABLE_OPTIMIZED_ENCODING_CONVERTER = "DisableOptimizedEncodingConverter";
        constexpr const char* DEFAULT_LOCALE = "en-US";

        // Orders keys byte by byte with only A-Z folded: 'A' is 0x41 and 0x41 | 0x20 gives 0x61,
        // 'a'. Bytes of multi-byte UTF-8 characters are compared unchanged, so "É" and "é" stay
        // different keys.
        bool AsciiLess(const std::string& in_left, const std::string& in_right)
        {
            const std::size_t length = std::min(in_left.size(), in_right.size());
            for (std::size_t index = 0; index < length; ++index)
            {
                // Unsigned bytes keep the order the same whether plain char is signed or not.
                unsigned char left = static_cast<unsigned char>(in_left[index]);
                unsigned char right = static_cast<unsigned char>(in_right[index]);
                left = (('A' <= left) && (left <= 'Z')) ? static_cast<unsigned char>(left | 0x20) : left;
                right = (('A' <= right) && (right <= 'Z')) ? static_cast<unsigned char>(right | 0x20) : right;
                if (left != right)
                {
                    return left < right;
                }
            }
            // With equal common parts the shorter key comes first: "Log" (3) sorts before
            // "LOGLEVEL" (8). Equal lengths give false, which a sorted container needs in order to
            // treat the keys as the same.
            return in_left.size() < in_right.size();
        }

        // Both keys are converted from UTF-8 on each comparison, so every table lookup under a
        // Unicode comparator pays for several conversions.
        bool UnicodeLess(const std::string& in_left, const std::string& in_right, CaseFoldMode in_mode)
        {
            const drovo_wstring left = drovo_wstring::CreateFromUTF8(in_left);
            const drovo_wstring right = drovo_wstring::CreateFromUTF8(in_right);
            return left.DoCaseInsensitiveCompare(right, in_mode) < 0;
        }

        bool UnicodeNoCaseLess(const std::string& in_left, const std::string& in_right)
        {
            return UnicodeLess(in_left, in_right, CASE_FOLD_LOCALE);
        }

        // Differs from UnicodeNoCaseLess only in the fold mode. The wrappers exist because
        // KeyComparator stores a plain function of two strings, with no room for a mode.
        bool TurkicNoCaseLess(const std::string& in_left, const std::string& in_right)
        {
            return UnicodeLess(in_left, in_right, CASE_FOLD_FULL);
        }

        // The reading of a value as a boolean: false for empty, "false"/"no" in any case and
        // "0", "F", "f", "N", "n".
        bool ReadBool(const std::string& in_value)
        {
            return Variant(drovo_wstring::CreateFromUTF8(in_value)).GetBoolValue();
        }

        // Paths handed out end in "/"; a trailing "\" (a Windows-style setting) becomes "/".
        std::string ApplySeparatorRule(const std::string& in_path)
        {
            // An unset path must stay empty. Adding the separator would turn it into "/", the root
            // directory, and callers could no longer tell that it was unset.
            if (in_path.empty())
            {
                return in_path;
            }
            std::string path = in_path;
            // Only the last character is looked at: "logs\" becomes "logs/", "/var/log" becomes
            // "/var/log/", and "a\b" becomes "a\b/" with its inner backslash kept.
            if ('\\' == path.back())
            {
                path.back() = '/';
            }
            else if ('/' != path.back())
            {
                path.push_back('/');
            }
            return path;
        }

        // The environment variable's value, or nothing when it does not exist.
        bool ReadEnvironment(const char* in_name, std::string& out_value)
        {
            // The returned text is owned here and released with free on every path, so it is
            // copied into out_value before the pointer goes out of scope.
            std::unique_ptr<char, decltype(&std::free)> value(drovo_getenv(in_name), &std::free);
            if (nullptr == value)
            {
                return false;
            }
            // A variable that exists but is empty also counts as found, so the caller gets true
            // with an empty string. When the variable is absent, out_value is left untouched.
            out_value = value.get();
            return true;
        }

        // Call it from a catch block only, since it reads the exception in flight. The verbosity
        // test comes first so that the exception is not converted when nothing would be traced.
        void TraceCurrentException()
        {
            if (1 <= drovo_trace_verbosity())
            {
                const ErrorException exception = ErrorException::GetCurrentExceptionAsErrorException();
                drovo_trace(1, __func__, __FILE__, __LINE__, "%s", exception.what());
            }
        }

        // Reads a setting for a getter that treats a failed load as an unset setting.
        std::string ReadSettingOrEmpty(const std::string& in_key)
        {
            try
            {
                return DrovoSettingReader::ReadSetting(in_key);
            }
            catch (...)
            {
                TraceCurrentException();
                return std::string();
            }
        }

        // Writes the message to standard error before throwing, so it is seen even if the caller
        // swallows the exception. Being noreturn, it lets the encoding getters end without a
        // return value.
        [[noreturn]] void ThrowStartupError(const std::string& in_message)
        {
            Platform::LogToStdErr(in_message);
            DROVO_THROW(StartupInitException(LocalizableDiagnostic(drovo_wstring::CreateFromUTF8(in_message), 0)));
        }

        // An object in this library's own image: the reader itself is on the heap, where no
        // module lies.
        const char s_moduleAnchor = 0;

        // Any address of this library identifies its module; null when the loader does not know it.
        const void* FindOwnModule(const void* in_address)
        {
            Dl_info info = {};
            // dladdr returns 0 on failure, the reverse of most system calls. On success dli_fbase
            // is the address at which the module is loaded, and that address serves as the module
            // handle.
            if ((0 == ::dladdr(in_address, &info)) || (nullptr == info.dli_fbase))
            {
                DROVO_TR4CE(1, "GetModuleHandleEx:");
                return nullptr;
            }
            return info.dli_fbase;
        }
    }

    // The instance and its locks, built together on first use so that no other file's start-up
    // order matters; the locks outlive every use of the instance. m_changeLock serialises
    // SetSetting and listener registration and is held while listeners run; m_lock guards the
    // table and is a leaf: nothing outside the reader is called while it is held.
    struct DrovoSettingReader::Globals
    {
        CriticalSection m_changeLock;
        CriticalSection m_lock;
        // The entries are built from the two locks, and members are constructed in the order of
        // declaration, so the locks have to stay above them.
        ProcessLock m_changeLockEntry{"setting changes", ProcessLockRank::SettingChanges, m_changeLock};
        ProcessLock m_lockEntry{"settings", ProcessLockRank::Leaf, m_lock};
        DrovoSettingReader m_instance;

        static Globals& Get()
        {
            // The object is created on the heap and never deleted, so settings can still be read
            // while other static objects are being destroyed at exit. The language makes the first
            // call safe against concurrent ones by initialising a local static once.
            static Globals& s_globals = *new Globals();
            return s_globals;
        }
    };

    // A comparator without a function would fail only at the first lookup in a container, so a
    // null one is fatal here.
    KeyComparator::KeyComparator(CompareFunction in_cmpFn) : m_cmpFn(in_cmpFn)
    {
        DROVO_ASSERT(m_cmpFn);
    }

    // The switch has no default, and a value outside the enumeration falls through to the fatal
    // macro. That macro does not return, so no return statement follows it.
    KeyComparator::CompareFunction KeyComparator::GetCompareFunction(KeyComparatorType in_type)
    {
        switch (in_type)
        {
            case KEYCOMPARE_ASCII_NOCASE:
                return &AsciiLess;
            case KEYCOMPARE_UNICODE_NOCASE:
                return &UnicodeNoCaseLess;
            case KEYCOMPARE_TURKIC_NOCASE:
                return &TurkicNoCaseLess;
        }
        DROVO_INVALID_ENUM(in_type);
    }

    void DrovoSettingReader::DrovoOptimizedEncoderListener::OnSettingChanged(const std::string& /* in_key */,
                                                                             const std::string& in_oldValue,
                                                                             const std::string& in_newValue)
    {
        // Holds because both SetSetting and Internal_SetSetting produce a notification only when
        // the stored text differs from the new one.
        DROVO_ASSERT(in_oldValue != in_newValue);
        Platform* platform = Platform::GetPlatform();
        if (nullptr != platform)
        {
            // Negated because the setting disables the converter: "true" switches the optimized
            // converter off, while "false", "0" or an empty value switches it on.
            platform->GetWideStreamConverterFactory()->SetUseOptimizedConverter(!ReadBool(in_newValue));
        }
    }

    // The containers get a comparator here because they need one from the start; Internal_Clear
    // then sets the real defaults. This runs while Globals::Get is still initialising its static,
    // so it may call only Internal_ methods: a public one would enter Get again.
    DrovoSettingReader::DrovoSettingReader()
        : m_keyComparatorType(KEYCOMPARE_ASCII_NOCASE), m_settings(KeyComparator(&AsciiLess)),
          m_customSettings(KeyComparator(&AsciiLess)), m_module(nullptr), m_listeners(KeyComparator(&AsciiLess)),
          m_isLoaded(false)
    {
        Internal_Clear();
    }

    // Undoes the registration made by Internal_Clear, and would abort if that entry were missing.
    // It does not run for the shared instance, which Globals never deletes.
    DrovoSettingReader::~DrovoSettingReader()
    {
        Internal_UnregisterListener(&m_optimizedEncoderListener, DISABLE_OPTIMIZED_ENCODING_CONVERTER);
    }

    // ---- Location and configuration ----

    void DrovoSettingReader::SetSettingsLocation(const drovo_wstring& in_iniFileName,
                                                 const drovo_wstring& in_registryPath, const drovo_wstring& in_branch)
    {
        // The three parts change under one lock, so a load in another thread sees either the old
        // location or the new one, never a mixture. After a load the new location has no effect
        // until the table is loaded again. Clear allows that but also blanks the location, so the
        // order is Clear, set the location, read.
        Globals& globals = Globals::Get();
        CriticalSectionLock lock(globals.m_lock);
        globals.m_instance.m_iniFileName = in_iniFileName;
        globals.m_instance.m_registryPath = in_registryPath;
        globals.m_instance.m_branch = in_branch;
    }

    void DrovoSettingReader::SetRegistrySettingsLocation(const drovo_wstring& in_registryPath,
                                                         const drovo_wstring& in_branch)
    {
        // Blanks the INI file name as well, so a name set earlier does not linger beside the new
        // registry path.
        SetSettingsLocation(drovo_wstring(u""), in_registryPath, in_branch);
    }

    void DrovoSettingReader::SetIniFileName(const drovo_wstring& in_iniFileName)
    {
        Globals& globals = Globals::Get();
        CriticalSectionLock lock(globals.m_lock);
        globals.m_instance.m_iniFileName = in_iniFileName;
    }

    const drovo_wstring& DrovoSettingReader::GetIniFileName()
    {
        Globals& globals = Globals::Get();
        CriticalSectionLock lock(globals.m_lock);
        return globals.m_instance.m_iniFileName;
    }

    void DrovoSettingReader::SetRegistryPath(const drovo_wstring& in_registryPath)
    {
        Globals& globals = Globals::Get();
        CriticalSectionLock lock(globals.m_lock);
        globals.m_instance.m_registryPath = in_registryPath;
    }

    const drovo_wstring& DrovoSettingReader::GetRegistryPath()
    {
        Globals& globals = Globals::Get();
        CriticalSectionLock lock(globals.m_lock);
        return globals.m_instance.m_registryPath;
    }

    // The handle is passed to the INI reader at load time, so setting it after the first
    // successful read changes nothing until Clear, which itself puts this library's own module
    // back.
    void DrovoSettingReader::SetModuleHandle(const void* in_module)
    {
        Globals& globals = Globals::Get();
        CriticalSectionLock lock(globals.m_lock);
        globals.m_instance.m_module = in_module;
    }

    const void* DrovoSettingReader::GetModuleHandle()
    {
        Globals& globals = Globals::Get();
        CriticalSectionLock lock(globals.m_lock);
        return globals.m_instance.m_module;
    }

    // Unlike the location, this takes effect at once: GetDriverLocale reads it on each call when
    // the DriverLocale setting is empty.
    void DrovoSettingReader::SetDefaultLocale(const std::string& in_locale)
    {
        Globals& globals = Globals::Get();
        CriticalSectionLock lock(globals.m_lock);
        globals.m_instance.m_defaultLocale = in_locale;
    }

    void DrovoSettingReader::OverrideKeyComparator(KeyComparatorType in_type)
    {
        Globals& globals = Globals::Get();
        CriticalSectionLock lock(globals.m_lock);
        globals.m_instance.Internal_OverrideKeyComparator(in_type);
    }

    // Forgets the location, the values, the comparator choice and the registered listeners, and
    // makes the next read load again. Listeners must register anew afterwards; unregistering one
    // that Clear has dropped ends in an abort.
    void DrovoSettingReader::Clear()
    {
        Globals& globals = Globals::Get();
        CriticalSectionLock lock(globals.m_lock);
        globals.m_instance.Internal_Clear();
    }

    // ---- Settings and listeners ----

    std::string DrovoSettingReader::ReadSetting(const std::string& in_key)
    {
        Globals& globals = Globals::Get();
        Notifications loaded;
        std::string value;
        std::exception_ptr failure;
        {
            CriticalSectionLock lock(globals.m_lock);
            try
            {
                value = globals.m_instance.Internal_ReadSetting(in_key, loaded);
            }
            catch (...)
            {
                // What a failed load stored before failing is told all the same.
                failure = std::current_exception();
            }
        }
        // The table lock is released by now, so a listener may itself read settings. The loaded
        // values are already stored, so it would read the new ones.
        Tell(loaded);
        if (failure)
        {
            std::rethrow_exception(failure);
        }
        return value;
    }

    // A custom value outlasts a later load, while any other value is replaced if the load finds
    // the same key. Setting a value does not trigger the load.
    void DrovoSettingReader::SetSetting(const std::string& in_key, const std::string& in_value, bool in_isCustom)
    {
        DROVO_ASSERT(!in_key.empty());
        Globals& globals = Globals::Get();
        CriticalSectionLock changeLock(globals.m_changeLock);
        Notification change;
        {
            CriticalSectionLock lock(globals.m_lock);
            DrovoSettingReader& reader = globals.m_instance;
            // A missing key is entered with an empty value, so the first change is reported as
            // coming from "". If a listener then throws, the key stays in the table with its old
            // or empty value.
            change.m_oldValue = reader.m_settings.try_emplace(in_key, std::string()).first->second;
            if (change.m_oldValue == in_value)
            {
                // The mark matters even when the text is unchanged. Setting "LogLevel" to "" as
                // custom before the load finds "" already stored, yet the load must still skip
                // that key.
                if (in_isCustom)
                {
                    reader.m_customSettings.insert(in_key);
                }
                return;
            }
            const auto listeners = reader.m_listeners.find(in_key);
            if (reader.m_listeners.end() != listeners)
            {
                // The list is copied because the table lock is released before the listeners run.
                change.m_listeners = listeners->second;
            }
        }
        change.m_key = in_key;
        change.m_newValue = in_value;
        // The old value stays stored while the listeners run; one that throws stops the change.
        Tell(Notifications{change});
        CriticalSectionLock lock(globals.m_lock);
        // The key is looked up afresh instead of keeping a reference from the first block: the
        // table lock was free in between, and Clear or OverrideKeyComparator may have replaced the
        // map.
        globals.m_instance.m_settings[in_key] = in_value;
        if (in_isCustom)
        {
            globals.m_instance.m_customSettings.insert(in_key);
        }
    }

    // The change lock is taken before the table lock, as in SetSetting and UnregisterListener.
    // Reversing the order in one place could deadlock two threads. Only the pointer is stored, so
    // the listener must stay alive until it is unregistered.
    void DrovoSettingReader::RegisterListener(ISettingListener* in_listener, const std::string& in_key)
    {
        Globals& globals = Globals::Get();
        CriticalSectionLock changeLock(globals.m_changeLock);
        CriticalSectionLock lock(globals.m_lock);
        globals.m_instance.Internal_RegisterListener(in_listener, in_key);
    }

    void DrovoSettingReader::UnregisterListener(ISettingListener* in_listener, const std::string& in_key)
    {
        Globals& globals = Globals::Get();
        // Waits for a SetSetting that may be telling this listener.
        CriticalSectionLock changeLock(globals.m_changeLock);
        CriticalSectionLock lock(globals.m_lock);
        globals.m_instance.Internal_UnregisterListener(in_listener, in_key);
    }

    // Must be called without the table lock. A listener that throws ends the loop, so the
    // remaining listeners and changes are not told and the exception reaches the caller.
    void DrovoSettingReader::Tell(const Notifications& in_notifications)
    {
        for (const Notification& change : in_notifications)
        {
            for (ISettingListener* listener : change.m_listeners)
            {
                DROVO_ASSERT(listener);
                listener->OnSettingChanged(change.m_key, change.m_oldValue, change.m_newValue);
            }
        }
    }

    // ---- Internal operations (the lock is held) ----

    void DrovoSettingReader::Internal_Clear()
    {
        const KeyComparator comparator(&AsciiLess);
        m_keyComparatorType = KEYCOMPARE_ASCII_NOCASE;
        m_module = FindOwnModule(&s_moduleAnchor);
        m_isLoaded = false;
        m_defaultLocale = DEFAULT_LOCALE;
        m_iniFileName = drovo_wstring(u"");
        m_registryPath = drovo_wstring(u"");
        m_branch = drovo_wstring(u"");
        m_settings = SettingsMap(comparator);
        m_customSettings = KeySet(comparator);
        m_listeners = ListenerMap(comparator);
        // Has to follow the replacement of m_listeners, or the built-in listener would be thrown
        // away with the old map.
        Internal_RegisterListener(&m_optimizedEncoderListener, DISABLE_OPTIMIZED_ENCODING_CONVERTER);
    }

    // A sorted container cannot change its comparison in place, so all three are rebuilt as locals
    // and swapped in at the end. If the merge check throws, the reader is left as it was.
    void DrovoSettingReader::Internal_OverrideKeyComparator(KeyComparatorType in_type)
    {
        if (in_type == m_keyComparatorType)
        {
            return;
        }
        const KeyComparator comparator(KeyComparator::GetCompareFunction(in_type));

        // Entries keep their old order; one that the new comparison merges with an earlier one
        // is dropped, which the size checks below turn into a refusal.
        SettingsMap settings(comparator);
        for (const auto& entry : m_settings)
        {
            settings.insert(entry);
        }
        KeySet customSettings(comparator);
        for (const std::string& key : m_customSettings)
        {
            customSettings.insert(key);
        }
        ListenerMap listeners(comparator);
        for (const auto& entry : m_listeners)
        {
            listeners.insert(entry);
        }

        // If "É" and "é" were separate entries under AsciiLess and the new comparison treats them
        // as equal, 2 entries shrink to 1 and the change is refused, since one value would be
        // lost. The custom keys need no check of their own: each is also in m_settings, so a merge
        // among them shows up here.
        if (settings.size() < m_settings.size())
        {
            DROVO_THROW(std::runtime_error("Overriding key comparator merged existing settings!"));
        }
        if (listeners.size() < m_listeners.size())
        {
            DROVO_ABORT("Should never happen.");
        }
        m_settings.swap(settings);
        m_customSettings.swap(customSettings);
        m_listeners.swap(listeners);
        m_keyComparatorType = in_type;
    }

    // Called with the table lock held. It only collects notifications, and the caller tells them
    // after unlocking. Values go into the table one at a time, so a failure midway leaves the
    // earlier ones stored.
    void DrovoSettingReader::LoadSettings(Notifications& io_notifications)
    {
        // The temporary map has to fold keys in keeping with the table's comparator, hence the
        // separate choice for the Turkic one.
        ConnSettingMap loaded(CaseInsensitiveKeyLess((KEYCOMPARE_TURKIC_NOCASE == m_keyComparatorType) ? 1 : 0));

        IniFileConfigurationReader iniReader(false, m_module);
        bool isFromRegistry = false;
        if (!iniReader.LoadConfiguration(loaded, m_iniFileName, &m_branch))
        {
            RegistryConfigurationReader registryReader(false);
            // The stored path is relative to SOFTWARE: "Vendor\Driver" is looked up as
            // "SOFTWARE\Vendor\Driver".
            registryReader.LoadConfiguration(loaded, drovo_wstring(u""), drovo_wstring(u"SOFTWARE\\") + m_registryPath,
                                             &m_branch, false);
            isFromRegistry = true;
        }

        for (const auto& entry : loaded)
        {
            const std::string key = entry.first.GetAsUTF8();
            const std::string value = entry.second.GetStringValue();
            // Skipped because Internal_SetSetting treats an empty name as a programming error and
            // would end the process, whereas this name comes from configuration.
            if (key.empty())
            {
                DROVO_TR4CE(1, "Config setting with empty name returned from %s, with value \"%s\"",
                            isFromRegistry ? "registry" : "INI file", value.c_str());
                continue;
            }
            // A custom value wins over the configured one. The assertion states the invariant that
            // each custom key also has an entry in m_settings.
            if (0 != m_customSettings.count(key))
            {
                DROVO_ASSERT(m_settings.count(key));
                continue;
            }
            Internal_SetSetting(key, value, false, io_notifications);
        }
        // Set last, so a load that throws is tried again on the next read. Values stored by the
        // failed attempt then compare equal and are not announced twice.
        m_isLoaded = true;
    }

    std::string DrovoSettingReader::Internal_ReadSetting(const std::string& in_valueName,
                                                         Notifications& io_notifications)
    {
        DROVO_ASSERT(!in_valueName.empty());
        if (!m_isLoaded)
        {
            LoadSettings(io_notifications);
        }
        const auto found = m_settings.find(in_valueName);
        if (m_settings.end() != found)
        {
            return found->second;
        }
        // Enters the unknown key with an empty value. No listener is told, because a new entry
        // starts out empty and so does not differ.
        Internal_SetSetting(in_valueName, std::string(), false, io_notifications);
        return std::string();
    }

    // Stores the value at once and queues the notification, the opposite order to SetSetting. A
    // key new to the table counts as "", so loading "5" is reported as "" to "5" and loading "" is
    // not reported.
    void DrovoSettingReader::Internal_SetSetting(const std::string& in_name, const std::string& in_value,
                                                 bool in_isCustom, Notifications& io_notifications)
    {
        DROVO_ASSERT(!in_name.empty());
        std::string& stored = m_settings.try_emplace(in_name, std::string()).first->second;
        if (stored != in_value)
        {
            const auto listeners = m_listeners.find(in_name);
            // The list can be empty because unregistering the last listener leaves its key in the
            // map.
            if ((m_listeners.end() != listeners) && !listeners->second.empty())
            {
                // A copy: a listener may register or unregister listeners while it runs.
                io_notifications.push_back(Notification{in_name, stored, in_value, listeners->second});
            }
            stored = in_value;
        }
        if (in_isCustom)
        {
            m_customSettings.insert(in_name);
        }
    }

    // Registering the same pair twice is fatal, but one listener may be registered under several
    // keys. Listeners of a key are told in the order of this list.
    void DrovoSettingReader::Internal_RegisterListener(ISettingListener* in_listener, const std::string& in_key)
    {
        std::vector<ISettingListener*>& listeners = m_listeners[in_key];
        if (listeners.end() != std::find(listeners.begin(), listeners.end(), in_listener))
        {
            DROVO_ABORT("Attempted to register same <Listener, Key> combination twice.");
        }
        listeners.push_back(in_listener);
    }

    void DrovoSettingReader::Internal_UnregisterListener(ISettingListener* in_listener, const std::string& in_key)
    {
        const auto found = m_listeners.find(in_key);
        if (m_listeners.end() == found)
        {
            DROVO_ABORT("Attempted to unregister <Listener, Key> combination which wasn't registered. (No listeners on "
                        "that key)");
        }
        std::vector<ISettingListener*>& listeners = found->second;
        // The last listener is moved into the freed slot, which avoids shifting the rest but
        // changes the order: removing A from A, B, C leaves C, B. Listeners must not rely on the
        // order in which they are told.
        const auto position = std::find(listeners.begin(), listeners.end(), in_listener);
        if (listeners.end() == position)
        {
            DROVO_ABORT("Attempted to unregister <Listener, Key> combination which wasn't registered.");
        }
        *position = listeners.back();
        listeners.pop_back();
    }

    // ---- Typed settings ----

    EncodingType DrovoSettingReader::GetAppCharEncoding()
    {
        std::string value;
        // The environment variable takes precedence, and the setting is read only when the
        // variable does not exist. A variable set to an empty string therefore gives ENC_INVALID
        // without the setting being tried.
        if (!ReadEnvironment("DROVO_APP_ANSI_ENCODING", value))
        {
            value = ReadSettingOrEmpty("ANSIENCODING");
        }
        if (value.empty())
        {
            Platform::LogToStdErr("DrovoSettingReader::GetAppCharEncoding(): Failed to read setting.");
            return ENC_INVALID;
        }
        // The bare names are settled as little-endian here, before ICUUtils is asked. The match is
        // exact, so "utf-16" goes on to the ICUUtils lookup.
        if ("UTF-16" == value)
        {
            Platform::LogToStdErr("DrovoSettingReader::GetAppCharEncoding(): UTF-16LE");
            return ENC_UTF16_LE;
        }
        if ("UTF-32" == value)
        {
            Platform::LogToStdErr("DrovoSettingReader::GetAppCharEncoding(): UTF-32LE");
            return ENC_UTF32_LE;
        }
        EncodingType encoding = ENC_INVALID;
        try
        {
            encoding = ICUUtils::GetEncodingEnum(value);
        }
        catch (...)
        {
            ThrowStartupError("DrovoSettingReader::GetAppCharEncoding(): \"" + value + "\" is not a legal encoding.");
        }
        Platform::LogToStdErr(std::string("DrovoSettingReader::GetAppCharEncoding(): ") +
                              ICUUtils::GetEncoding(encoding));
        return encoding;
    }

    // An unset value or a failed load gives UTF-16 little-endian. Any other text must match one of
    // the three names exactly: "utf-8" in lower case ends in the startup error.
    EncodingType DrovoSettingReader::GetDriverManagerEncoding()
    {
        const std::string value = ReadSettingOrEmpty("DRIVERMANAGERENCODING");
        if (value.empty())
        {
            Platform::LogToStdErr(
                "DrovoSettingReader::GetDriverManagerEncoding(): DriverManagerEncoding setting not loaded, "
                "using default: UTF-16_LE.");
            return ENC_UTF16_LE;
        }
        if ("UTF-8" == value)
        {
            Platform::LogToStdErr("DrovoSettingReader::GetDriverManagerEncoding(): UTF-8");
            return ENC_UTF8;
        }
        if ("UTF-16" == value)
        {
            Platform::LogToStdErr("DrovoSettingReader::GetDriverManagerEncoding(): UTF-16LE");
            return ENC_UTF16_LE;
        }
        if ("UTF-32" == value)
        {
            Platform::LogToStdErr("DrovoSettingReader::GetDriverManagerEncoding(): UTF-32LE");
            return ENC_UTF32_LE;
        }
        ThrowStartupError("DrovoSettingReader::GetDriverManagerEncoding(): \"" + value + "\" is not a legal encoding.");
    }

    std::string DrovoSettingReader::GetConfigErrorMessagesPath()
    {
        // Uses ReadSetting directly, so unlike the encoding getters it passes a failed load on to
        // the caller. An unset path comes back empty.
        return ApplySeparatorRule(ReadSetting("CONFIGERRORMESSAGESPATH"));
    }

    std::string DrovoSettingReader::GetDriverLocale()
    {
        std::string value;
        try
        {
            value = ReadSetting("DriverLocale");
        }
        catch (...)
        {
            // A failed load counts as an unset locale, so the caller gets the default instead of
            // an exception.
            value.clear();
        }
        if (!value.empty())
        {
            return value;
        }
        Globals& globals = Globals::Get();
        // Taken only now because ReadSetting takes the same lock itself.
        CriticalSectionLock lock(globals.m_lock);
        return globals.m_instance.m_defaultLocale;
    }

    void DrovoSettingReader::SetDriverLocale(const std::string& in_value)
    {
        // Not custom, as in the other typed setters: a value set before the first read gives way
        // to one that the load finds under the same key.
        SetSetting("DriverLocale", in_value, false);
    }

    bool DrovoSettingReader::GetEnableFIPS()
    {
        return ReadBool(ReadSetting("EnableFIPS"));
    }

    std::string DrovoSettingReader::GetEncryptSwapFile()
    {
        return ReadSetting("EncryptSwapFile");
    }

    std::string DrovoSettingReader::GetErrorMessagesPath(const std::string& in_basePath)
    {
        const std::string value = ReadSetting("ERRORMESSAGESPATH");
        if (value.empty())
        {
            return ApplySeparatorRule(in_basePath);
        }
        if (IsRelativePath(value))
        {
            // The inner call makes sure there is a separator between the parts: "/opt/app" and
            // "msgs" become "/opt/app/msgs/". With an empty base the result is "msgs/", relative
            // to the working directory.
            return ApplySeparatorRule(ApplySeparatorRule(in_basePath) + value);
        }
        return ApplySeparatorRule(value);
    }

    void DrovoSettingReader::SetErrorMessagesPath(const std::string& in_value)
    {
        SetSetting("ERRORMESSAGESPATH", in_value, false);
    }

    // The log count, size, level, namespace and type are handed out as stored text. The caller has
    // to convert them and deal with an empty string when they are unset.
    std::string DrovoSettingReader::GetLogFileCount()
    {
        return ReadSetting("LogFileCount");
    }
    void DrovoSettingReader::SetLogFileCount(const std::string& in_value)
    {
        SetSetting("LogFileCount", in_value, false);
    }
    std::string DrovoSettingReader::GetLogFileSize()
    {
        return ReadSetting("LogFileSize");
    }
    void DrovoSettingReader::SetLogFileSize(const std::string& in_value)
    {
        SetSetting("LogFileSize", in_value, false);
    }
    std::string DrovoSettingReader::GetLogLevel()
    {
        return ReadSetting("LogLevel");
    }
    void DrovoSettingReader::SetLogLevel(const std::string& in_value)
    {
        SetSetting("LogLevel", in_value, false);
    }
    std::string DrovoSettingReader::GetLogNamespace()
    {
        return ReadSetting("LogNamespace");
    }
    void DrovoSettingReader::SetLogNamespace(const std::string& in_value)
    {
        SetSetting("LogNamespace", in_value, false);
    }

    std::string DrovoSettingReader::GetLogPath()
    {
        const std::string value = ReadSetting("LogPath");
        // An unset path means the working directory and is returned as "./", so this getter never
        // gives an empty string.
        return ApplySeparatorRule(value.empty() ? std::string(".") : value);
    }

    void DrovoSettingReader::SetLogPath(const std::string& in_value)
    {
        SetSetting("LogPath", in_value, false);
    }
    std::string DrovoSettingReader::GetLogType()
    {
        return ReadSetting("LogType");
    }
    void DrovoSettingReader::SetLogType(const std::string& in_value)
    {
        SetSetting("LogType", in_value, false);
    }
    std::string DrovoSettingReader::GetMemoryManagerMemoryLimit()
    {
        return ReadSetting("MemoryManagerMemoryLimit");
    }
    std::string DrovoSettingReader::GetMemoryManagerStrategy()
    {
        return ReadSetting("MemoryManagerStrategy");
    }

    std::string DrovoSettingReader::GetMemoryManagerThresholdPercent()
    {
        return ReadSetting("MemoryManagerThresholdPercent");
    }

    std::string DrovoSettingReader::GetMemoryManagerSwapDiskLimit()
    {
        return ReadSetting("MemoryManagerSwapDiskLimit");
    }
    std::string DrovoSettingReader::GetODBCInstLib()
    {
        return ReadSetting("ODBCInstLib");
    }

    std::vector<std::string> DrovoSettingReader::GetODBCInstLibs()
    {
        const std::string value = GetODBCInstLib();
        // The whole text becomes a single element, with no splitting at separators; an unset value
        // gives an empty list.
        return value.empty() ? std::vector<std::string>() : std::vector<std::string>{value};
    }

    void DrovoSettingReader::SetODBCInstLib(const std::string& in_value)
    {
        SetSetting("ODBCInstLib", in_value, false);
    }

    std::uint64_t DrovoSettingReader::GetICURegexStackLimit()
    {
        const std::string value = ReadSetting("ICURegexStackLimit");
        // Empty text is answered with 0 here, so the converter sees only settings that have a
        // value.
        return value.empty() ? 0 : NumberConverter::ConvertStringToUInt64(value, true);
    }

    std::string DrovoSettingReader::GetServiceName()
    {
        return ReadSetting("ServiceName");
    }
    void DrovoSettingReader::SetServiceName(const std::string& in_value)
    {
        SetSetting("ServiceName", in_value, false);
    }

    std::string DrovoSettingReader::GetSwapFilePath()
    {
        const std::string value = ReadSetting("SWAPFILEPATH");
        if (!value.empty())
        {
            return ApplySeparatorRule(value);
        }
        std::error_code error;
        // The error_code overload reports a missing temporary directory without throwing. The
        // result is then "./"; otherwise a directory such as "/tmp" is returned as "/tmp/".
        const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
        const std::string path = (error || temporary.empty()) ? std::string(".") : temporary.string();
        return ApplySeparatorRule(path);
    }

    void DrovoSettingReader::SetSwapFilePath(const std::string& in_value)
    {
        SetSetting("SWAPFILEPATH", in_value, false);
    }

    bool DrovoSettingReader::GetTraceToStdErr()
    {
        // Only the exact text "1" switches this on. "true" does not, unlike the settings read
        // through ReadBool.
        return "1" == ReadSetting("TRACETOSTDERR");
    }

    bool DrovoSettingReader::GetUseLogPrefix()
    {
        drovo_wstring value = drovo_wstring::CreateFromUTF8(ReadSetting("UseLogPrefix"));
        // Lower-casing lets "True", as written by SetUseLogPrefix, match. Other text such as "yes"
        // and an unset value both read as false.
        value.ToLower(CASE_MAP_DEFAULT_LOCALE);
        return (value == drovo_wstring(u"true")) || (value == drovo_wstring(u"1"));
    }

    void DrovoSettingReader::SetUseLogPrefix(bool in_value)
    {
        // SetSetting compares the exact text, so replacing a configured "true" with "True" counts
        // as a change and is told to listeners although the meaning is the same.
        SetSetting("UseLogPrefix", in_value ? "True" : "False", false);
    }

    bool DrovoSettingReader::GetUseOptimizedEncodingConverter()
    {
        // An unset value reads as false and is then inverted, so the optimized converter is on by
        // default.
        return !ReadBool(ReadSetting(DISABLE_OPTIMIZED_ENCODING_CONVERTER));
    }

    void DrovoSettingReader::SetUseOptimizedEncodingConverter(bool in_value)
    {
        // Inverted to match the getter: true stores "false". The change also reaches the built-in
        // listener, which switches the platform's converter factory before the value is stored.
        SetSetting(DISABLE_OPTIMIZED_ENCODING_CONVERTER, in_value ? "false" : "true", false);
    }
}
