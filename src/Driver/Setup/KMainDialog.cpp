/*
 * Runs the setup window in which a data source of this driver is named, given credentials, tested
 * and saved. Initialize fills the controls from the shared configuration, OnCommand reacts to each
 * control, and OK or Test writes the controls back through SaveSettings inside CommitOrRestore.
 * Slow calls leave the dialog's thread as work objects: KListingWork fetches projects or datasets,
 * KTestWork makes a trial connection, and OnWorkDone takes both results back. Both kinds of work
 * own copies of what they need and log through KForwardingLogger, because they may outlive the
 * window. The configuration's catalogs-loaded and datasets-loaded flags decide whether opening a
 * list fetches again, so a change of credentials or project has to clear them.
 */
#include "Driver/Setup/KMainDialog.h"

#include "DSI/Core/SharedSingletonManager.h"
#include "Driver/DataEngine/MetadataEngine/V1/Fetchers/KListFetchers.h"
#include "Driver/Core/KPrivateServiceConnectUris.h"
#include "Driver/KevraAPI/Authentication/ExternalAccount/KExternalAuth.h"
#include "Driver/KevraAPI/Authentication/KBrowserSignIn.h"
#include "Driver/KevraAPI/Authentication/ServiceAccount/KServiceAuth.h"
#include "Driver/KevraAPI/Authentication/UserAccount/KUserAuth.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Client/KClientManager.h"
#include "Driver/Setup/DSLoggingDialog.h"
#include "Driver/Setup/DSSetupException.h"
#include "Driver/Setup/DSSetupStrings.h"
#include "Driver/Setup/DSTestResultDialog.h"
#include "Driver/Setup/KAdvancedDialog.h"
#include "Driver/Setup/KProxyDialog.h"
#include "Driver/Utils/KMessages.h"
#include "Driver/Utils/KNameTables.h"
#include "DriverSupport/Core/DSProductHelper.h"
#include "DriverSupport/Core/DSSslSettings.h"
#include "DriverSupport/Proxy/Proxy.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Tools/buf.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>

namespace Drovo::Kevra
{
    using namespace DriverSupport;
    using Support::drovo_wstring;

    namespace
    {
        using D = KMainDialog;
        // The table draws the controls of the different mechanisms over one another inside
        // MECHANISM_FRAME: SIGN_IN_TEXT and EMAIL_LABEL both start at 21, 97. That works because
        // UpdateAuthenticationControls shows one set and hides the others, so a control added in
        // this area needs a place in one of its loops. The array size must match the number of
        // rows.
        constexpr std::array<DSControlLayout, 38> s_controls{{
            {D::DSN_LABEL, DSControlKind::Label, "Data Source Name:", 7, 9, 90, 8},
            {D::DSN, DSControlKind::Edit, "", 100, 7, 200, 14},
            {D::DESCRIPTION_LABEL, DSControlKind::Label, "Description:", 7, 27, 90, 8},
            {D::DESCRIPTION, DSControlKind::Edit, "", 100, 25, 200, 14},
            {D::ENCRYPT_LABEL, DSControlKind::Label, "Encrypt Sensitive Data:", 7, 45, 90, 8},
            {D::ENCRYPT, DSControlKind::DropDownList, "", 100, 43, 200, 40},
            {D::AUTHENTICATION_GROUP, DSControlKind::GroupBox, "Authentication", 7, 61, 293, 118},
            {D::MECHANISM_LABEL, DSControlKind::Label, "OAuth Mechanism:", 14, 75, 80, 8},
            {D::MECHANISM, DSControlKind::DropDownList, "", 100, 73, 193, 40},
            {D::MECHANISM_FRAME, DSControlKind::GroupBox, "", 14, 89, 279, 72},
            {D::SIGN_IN_TEXT, DSControlKind::StaticText, "", 21, 97, 190, 18},
            {D::SIGN_IN, DSControlKind::Button, "Sign In...", 220, 98, 66, 14},
            {D::REFRESH_TOKEN_LABEL, DSControlKind::Label, "Refresh Token:", 21, 121, 70, 8},
            {D::REFRESH_TOKEN, DSControlKind::PasswordEdit, "", 93, 119, 193, 14},
            {D::EMAIL_LABEL, DSControlKind::Label, "Email:", 21, 97, 70, 8},
            {D::EMAIL, DSControlKind::Edit, "", 93, 95, 193, 14},
            {D::KEY_FILE_LABEL, DSControlKind::Label, "Key File Path:", 21, 115, 70, 8},
            {D::KEY_FILE, DSControlKind::Edit, "", 93, 113, 193, 14},
            {D::KEY_FILE_BROWSE, DSControlKind::Button, "Browse...", 236, 131, 50, 14},
            {D::BRELM_SCOPE, DSControlKind::CheckBox, "Request Ombrix Brelm scope access", 14, 165, 200, 10},
            {D::SSL_GROUP, DSControlKind::GroupBox, "SSL Options", 7, 183, 293, 64},
            {D::MIN_TLS_LABEL, DSControlKind::Label, "Minimum TLS Version:", 14, 197, 80, 8},
            {D::MIN_TLS, DSControlKind::DropDownList, "", 100, 195, 80, 40},
            {D::SYSTEM_TRUST_STORE, DSControlKind::CheckBox, "Use System Trust Store", 14, 213, 150, 10},
            {D::TRUSTED_CERTS_LABEL, DSControlKind::Label, "Trusted Certificate:", 14, 229, 80, 8},
            {D::TRUSTED_CERTS, DSControlKind::Edit, "", 100, 227, 140, 14},
            {D::TRUSTED_CERTS_BROWSE, DSControlKind::Button, "Browse...", 243, 227, 50, 14},
            {D::CATALOG_LABEL, DSControlKind::Label, "&Catalog (Project):", 7, 255, 90, 8},
            {D::CATALOG, DSControlKind::ComboBox, "", 100, 253, 200, 60},
            {D::DATASET_LABEL, DSControlKind::Label, "&Dataset (Project):", 7, 273, 90, 8},
            {D::DATASET, DSControlKind::ComboBox, "", 100, 271, 200, 60},
            {D::PROXY, DSControlKind::Button, "&Proxy Options...", 7, 291, 95, 14},
            {D::LOGGING, DSControlKind::Button, "Logging Options...", 106, 291, 95, 14},
            {D::ADVANCED, DSControlKind::Button, "Advanced Options...", 205, 291, 95, 14},
            {D::VERSION, DSControlKind::StaticText, "", 7, 315, 120, 8},
            {D::TEST, DSControlKind::Button, "Test...", 140, 311, 50, 14},
            {DS_IDOK, DSControlKind::DefaultButton, "OK", 195, 311, 50, 14},
            {DS_IDCANCEL, DSControlKind::Button, "Cancel", 250, 311, 50, 14},
        }};
        constexpr DSDialogLayout s_layout{101, "DSN Setup", 307, 332, s_controls};

        // The value written to "OAuthMechanism" for each list index.
        constexpr std::array<AuthTypeEnum, 3> s_mechanisms{USER_ACCOUNT_INTERACTIVE, SERVICE_ACCOUNT_JWT,
                                                           EXTERNAL_ACCOUNT};
        // Stands between a project's name and its id in a row of the catalog list.
        // KListingWork::Run joins the two with it, and GetCatalogValue and StartListing cut the
        // row at it, so it may change only here.
        constexpr const char* CATALOG_SEPARATOR = "    ";

        drovo_wstring Key(const char16_t* in_key)
        {
            return drovo_wstring(in_key);
        }

        // Control texts are UTF-8 while the configuration stores wide strings, so a text passes
        // through here on its way into the configuration.
        drovo_wstring Text(const std::string& in_text)
        {
            return drovo_wstring::CreateFromUTF8(in_text);
        }

        // The path with every link and "." or ".." resolved; as given when it does not resolve.
        std::string CanonicalPath(const std::string& in_path)
        {
            // With an error code, canonical reports a missing file or a broken link through the
            // code instead of throwing, so a default trust file that is absent cannot stop the
            // dialog from opening.
            std::error_code error;
            const std::filesystem::path resolved = std::filesystem::canonical(in_path, error);
            return error ? in_path : resolved.string();
        }

        // Turns a stored OAuthMechanism number into the row of the mechanism list. It is the
        // reverse of the s_mechanisms lookup in SaveSettings, except that several stored values
        // can share a row.
        std::int32_t MechanismIndex(const drovo_wstring& in_stored)
        {
            // Service account is the starting value and also the one used when the conversion
            // throws, so an entry whose value does not read as a number still opens with a usable
            // mechanism.
            std::int32_t mechanism = SERVICE_ACCOUNT_JWT;
            try
            {
                mechanism = Support::NumberConverter::ConvertWStringToInt32(in_stored, true);
            }
            catch (const Support::ErrorException&)
            {
                mechanism = SERVICE_ACCOUNT_JWT;
            }
            switch (mechanism)
            {
            // Both user account values share one row. An entry stored as USER_ACCOUNT is therefore
            // written back as USER_ACCOUNT_INTERACTIVE on the next save, since that is what
            // s_mechanisms holds for the row.
            case USER_ACCOUNT:
            case USER_ACCOUNT_INTERACTIVE:
                return KMainDialog::USER_AUTHENTICATION;
            case EXTERNAL_ACCOUNT:
                return KMainDialog::EXTERNAL_AUTHENTICATION;
            // Also takes numbers that have no row of their own, so that a row is selected for
            // whatever number was stored.
            default:
                return KMainDialog::SERVICE_AUTHENTICATION;
            }
        }

    }

    // Forwards every call to the configuration's logger until Detach; then it writes nothing. The
    // lock is held during a forwarded call, so Detach returns only once no call is in progress.
    class KForwardingLogger final : public Support::ILogger
    {
    public:
        // The target is borrowed, not owned. Whoever makes the forwarder must call Detach before
        // the target is destroyed, which KMainDialog does in its destructor.
        explicit KForwardingLogger(Support::ILogger* in_target) : m_target(in_target) {}

        // Called on the dialog's side while work on another thread may be logging. After it
        // returns, the old target is not touched again and may be deleted.
        void Detach()
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            m_target = nullptr;
        }

        std::string GetLocale() const override
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            // After Detach there is no target to ask, so a fixed locale keeps late callers working
            // instead of failing on a null pointer.
            return (nullptr == m_target) ? std::string("en-US") : m_target->GetLocale();
        }

        Support::LogLevel GetLogLevel() const override
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            // Reporting the level as off after Detach lets callers that check the level first skip
            // building lines nobody will receive.
            return (nullptr == m_target) ? Support::LOG_OFF : m_target->GetLogLevel();
        }

        void LogDebug(const char* in_ns, const char* in_class, const char* in_function, const char* in_format,
                      ...) override
        {
            va_list arguments;
            va_start(arguments, in_format);
            // The arguments are turned into text before Forward takes the lock, so a slow or long
            // format does not hold up other threads or a waiting Detach.
            Forward(&Support::ILogger::LogDebug, in_ns, in_class, in_function,
                    Support::FormatStringV(in_format, arguments));
            va_end(arguments);
        }

        void LogError(const char* in_ns, const char* in_class, const char* in_function, const char* in_format,
                      ...) override
        {
            va_list arguments;
            va_start(arguments, in_format);
            // LogError is overloaded. The FormattedLine parameter type makes the compiler pick the
            // variadic form here; the form that takes an exception has its own override below.
            Forward(&Support::ILogger::LogError, in_ns, in_class, in_function,
                    Support::FormatStringV(in_format, arguments));
            va_end(arguments);
        }

        void LogError(const char* in_ns, const char* in_class, const char* in_function,
                      Support::ErrorException& in_exception) override
        {
            // An exception has no format to expand, so it is passed on directly under the lock and
            // does not go through Forward.
            const std::lock_guard<std::mutex> lock(m_lock);
            if (nullptr != m_target)
            {
                m_target->LogError(in_ns, in_class, in_function, in_exception);
            }
        }

        void LogFatal(const char* in_ns, const char* in_class, const char* in_function, const char* in_format,
                      ...) override
        {
            va_list arguments;
            va_start(arguments, in_format);
            Forward(&Support::ILogger::LogFatal, in_ns, in_class, in_function,
                    Support::FormatStringV(in_format, arguments));
            va_end(arguments);
        }

        void LogFunctionEntrance(const char* in_ns, const char* in_class, const char* in_function) override
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            if (nullptr != m_target)
            {
                m_target->LogFunctionEntrance(in_ns, in_class, in_function);
            }
        }

        void LogInfo(const char* in_ns, const char* in_class, const char* in_function, const char* in_format,
                     ...) override
        {
            va_list arguments;
            va_start(arguments, in_format);
            Forward(&Support::ILogger::LogInfo, in_ns, in_class, in_function,
                    Support::FormatStringV(in_format, arguments));
            va_end(arguments);
        }

        void LogTrace(const char* in_ns, const char* in_class, const char* in_function, const char* in_format,
                      ...) override
        {
            va_list arguments;
            va_start(arguments, in_format);
            Forward(&Support::ILogger::LogTrace, in_ns, in_class, in_function,
                    Support::FormatStringV(in_format, arguments));
            va_end(arguments);
        }

        void LogWarning(const char* in_ns, const char* in_class, const char* in_function, const char* in_format,
                        ...) override
        {
            va_list arguments;
            va_start(arguments, in_format);
            Forward(&Support::ILogger::LogWarning, in_ns, in_class, in_function,
                    Support::FormatStringV(in_format, arguments));
            va_end(arguments);
        }

        void SetLocale(const std::string& in_locale) override
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            if (nullptr != m_target)
            {
                m_target->SetLocale(in_locale);
            }
        }

        void SetLogLevel(Support::LogLevel in_logLevel) override
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            if (nullptr != m_target)
            {
                m_target->SetLogLevel(in_logLevel);
            }
        }

    private:
        using FormattedLine = void (Support::ILogger::*)(const char*, const char*, const char*, const char*, ...);

        // The line is formatted here, so the target takes it whole ("%s"): nothing of the caller's
        // arguments is read under the lock.
        void Forward(FormattedLine in_line, const char* in_ns, const char* in_class, const char* in_function,
                     const std::string& in_text)
        {
            // The null check and the call have to sit under one lock. Were the lock released
            // between them, Detach could return and the logger be deleted before the call reached
            // it.
            const std::lock_guard<std::mutex> lock(m_lock);
            if (nullptr != m_target)
            {
                (m_target->*in_line)(in_ns, in_class, in_function, "%s", in_text.c_str());
            }
        }

        // Mutable because the const getters take it too. It is not recursive, so the target must
        // not log back through this object from inside a forwarded call.
        mutable std::mutex m_lock;
        // Borrowed and guarded by m_lock; null once Detach has run, and it is not set again.
        Support::ILogger* m_target;
    };

    namespace
    {
        // Counts the process's shared singletons (the data-store driver among them) as in use while
        // it lives, when they are up as it is made.
        class KSingletonHold
        {
        public:
            // Retain tells whether the singletons were up. The answer is kept, because the
            // destructor may give back only a count that was really taken.
            KSingletonHold() : m_held(DSI::SharedSingletonManager::Retain()) {}
            ~KSingletonHold()
            {
                if (m_held)
                {
                    // Gives back the one count taken in the constructor. If it is the last, the
                    // singletons go down here, on whichever thread destroys the holder.
                    DSI::SharedSingletonManager::Uninitialize();
                }
            }
            // A copy would release the same count a second time and could take the singletons down
            // while they are still in use.
            KSingletonHold(const KSingletonHold&) = delete;
            KSingletonHold& operator=(const KSingletonHold&) = delete;

        private:
            const bool m_held;
        };

        // One listing of the projects (in_project empty) or of one project's datasets, run off the
        // dialog's thread on what the dialog held when it started: it owns its settings, builder,
        // client manager and fetcher. Cancel stops the listing's transfers through the fetcher's
        // cancel flag; a sign-in that is still waiting is abandoned and ends on its own, within the
        // data source's time-out. Like an abandoned Test, it holds the process's singletons, so that
        // the setup request ending meanwhile cannot delete the driver, thread pool or conversion
        // tables under its sign-in.
        class KListingWork final : public DSCountedWork
        {
        public:
            // Takes ownership of everything passed in, so the caller keeps no settings or builder
            // that it could change during the run. The builder may be null; Run turns that into a
            // failure. The project matters only for a dataset listing.
            KListingWork(std::int32_t in_list, std::shared_ptr<KForwardingLogger> in_log,
                         std::unique_ptr<KConnectionSettings> in_settings,
                         std::unique_ptr<Authentication::KAbstractAuth::AbstractBuilder> in_builder, std::string in_project)
                : m_list(in_list), m_log(std::move(in_log)), m_settings(std::move(in_settings)),
                  m_builder(std::move(in_builder)), m_project(std::move(in_project))
            {
            }

            // Nothing may escape a noexcept function, as that would end the process. Each failure
            // is therefore stored in m_failure, and OnWorkDone throws it again on the dialog's
            // side to report it.
            void Run() noexcept override
            {
                try
                {
                    // CreateAuthBuilder returns null when no mechanism is selected. It is reported
                    // like any other failed listing instead of being dereferenced.
                    if (!m_builder)
                    {
                        throw DSSetupException(DSSetupError::RequestFailed);
                    }
                    // The manager logs through the forwarder and not the configuration's logger,
                    // since the run may still be going after the dialog and its logger are gone.
                    Support::SharedRef<CorvalynApi::V3::KClientManager> manager(new CorvalynApi::V3::KClientManager(
                        m_builder->Build(), CorvalynApi::V3::MakeClientSettings(*m_settings), m_log.get()));
                    // Signs in before a fetcher exists. The cancel flag has no effect inside this
                    // call, which is why it is looked at right afterwards.
                    manager->Authenticate();
                    if (m_cancel->load())
                    {
                        // Cancelled during the sign-in: leaves without starting a fetcher, with no
                        // items and no failure recorded.
                        return;
                    }
                    if (KMainDialog::CATALOG == m_list)
                    {
                        MetadataEngine::V1::KProjectsListFetcher fetcher(m_log.get(), manager, 1000, drovo_wstring(u""));
                        // Attached before Start, so that there is no moment at which a transfer
                        // runs without watching the flag.
                        fetcher.FollowCancelFlag(m_cancel);
                        fetcher.Start();
                        fetcher.PostTask(std::string());
                        std::vector<std::pair<std::string, std::string>> page;
                        // Each successful call hands over one page, and the loop ends when the
                        // fetcher has no more to give.
                        while (fetcher.GetProjects(page))
                        {
                            for (const auto& [id, name] : page)
                            {
                                // The row shows the readable name but keeps the id after the
                                // separator, for example "Sales" and "sales-1" become "Sales
                                // sales-1". GetCatalogValue later takes "sales-1" back out of it.
                                m_items.push_back(name + CATALOG_SEPARATOR + id);
                            }
                            // Emptied before the next call, so rows already copied cannot be added
                            // a second time.
                            page.clear();
                        }
                        fetcher.Stop();
                        return;
                    }
                    MetadataEngine::V1::KDatasetsListFetcher fetcher(m_log.get(), manager, 1000, drovo_wstring(u""));
                    fetcher.FollowCancelFlag(m_cancel);
                    fetcher.Start();
                    // The task is posted under the project, and the loop below asks for the pages
                    // of that same project, so both must be given the same text.
                    fetcher.PostTask(m_project, std::string());
                    std::vector<std::string> page;
                    while (fetcher.GetDatasetsForProject(m_project, page))
                    {
                        // Dataset names are shown as they come, with no separator, so the text of
                        // a row is also the value that gets saved.
                        m_items.insert(m_items.end(), page.begin(), page.end());
                        page.clear();
                    }
                    fetcher.Stop();
                }
                catch (...)
                {
                    m_failure = std::current_exception();
                }
            }

            // May be called while Run is working on another thread, hence the atomic. It only asks
            // for a stop and does not wait for one.
            void Cancel() noexcept override { m_cancel->store(true); }

            // The control the result belongs to, CATALOG or DATASET. StartListing and
            // CancelListing also read it while the work is running, which is harmless because it
            // is const.
            std::int32_t GetList() const { return m_list; }
            // Filled by Run without a lock, so it may be read only once the work is done. The same
            // holds for GetFailure.
            const std::vector<std::string>& GetItems() const { return m_items; }
            const std::exception_ptr& GetFailure() const { return m_failure; }

        private:
            // First: released last, after everything else the work holds.
            KSingletonHold m_singletons;
            // A control id rather than an index: CATALOG selects the project listing in Run, and
            // another value the dataset listing.
            const std::int32_t m_list;
            // Shared with the dialog, so the forwarder itself lives as long as the work even
            // though its target may be detached earlier.
            std::shared_ptr<KForwardingLogger> m_log;
            std::unique_ptr<KConnectionSettings> m_settings;
            std::unique_ptr<Authentication::KAbstractAuth::AbstractBuilder> m_builder;
            const std::string m_project;
            // Shared with the fetcher through FollowCancelFlag, so the flag stays valid for
            // whichever of the two lives longer.
            std::shared_ptr<std::atomic<bool>> m_cancel = std::make_shared<std::atomic<bool>>(false);
            std::vector<std::string> m_items;
            // Null after a run that threw nothing. A listing cancelled after its sign-in also
            // leaves it null.
            std::exception_ptr m_failure;
        };
    }

    namespace
    {
        // The Test's trial connection, run off the dialog's thread on a copy of the settings; it
        // yields the text the "Test Results" window shows.
        //
        // The connection cannot be interrupted: it signs in through the data-store driver, whose
        // connect has no cancel, and may wait for the data source's whole time-out. A cancelled
        // test is therefore abandoned and ends on its own, and everything it reaches must outlive
        // the dialog: it owns its settings, logs through the dialog's forwarding logger (silent
        // once the dialog is gone), owns the environment and connection it makes, and holds the
        // process's singletons so that the setup request ending meanwhile (its own release of
        // them) cannot delete the driver, thread pool or conversion tables under the connection.
        // The last release then happens when the test ends. The driver library is never unloaded
        // (linked not to be), so the code stays.
        class KTestWork final : public DSCountedWork
        {
        public:
            // The attribute map is taken by value and moved in, so later edits in the dialog do
            // not reach a test that is already running.
            KTestWork(std::shared_ptr<KForwardingLogger> in_log, DSAttributeMap in_settings)
                : m_log(std::move(in_log)), m_settings(std::move(in_settings))
            {
            }

            void Run() noexcept override
            {
                try
                {
                    // Produces text and opens no window, since this is not the dialog's thread.
                    // OnWorkDone shows the text once the work is done.
                    m_result = DSTestResultDialog::RunTest(m_settings, m_log.get());
                }
                catch (...)
                {
                    // Kept for OnWorkDone, which rethrows it; thrown from here it would end the
                    // process, as Run is noexcept.
                    m_failure = std::current_exception();
                }
            }

            // Nothing to stop (see above): the dialog stops waiting, and the result is dropped.
            void Cancel() noexcept override {}

            // Written by Run without a lock, so it is meaningful only after the work is done and
            // GetFailure has been found null.
            const std::string& GetResult() const { return m_result; }
            const std::exception_ptr& GetFailure() const { return m_failure; }

        private:
            // First: released last, after everything else the work holds.
            KSingletonHold m_singletons;
            std::shared_ptr<KForwardingLogger> m_log;
            DSAttributeMap m_settings;
            std::string m_result;
            std::exception_ptr m_failure;
        };
    }

    const DSDialogLayout& KMainDialog::Layout()
    {
        return s_layout;
    }

    namespace
    {
        // Listed in the same order as s_mechanisms, so "2", "0" and "4" line up with the rows of
        // the mechanism list. The null pointer ends the array, as no length is stored with it.
        constexpr const char* s_mechanismValues[] = {"2", "0", "4", nullptr};
        constexpr const char* s_flagValues[] = {"0", "1", nullptr};
        constexpr const char* s_tlsValues[] = {"1.0", "1.1", "1.2", nullptr};
        // Ties a stored key to the control that edits it. FocusRefusedField searches it to find
        // the field behind a refused value, so a new plain setting belongs here too. The key file
        // and the refresh token are absent because they are stored under protected keys, which
        // FocusRefusedField matches by itself.
        constexpr std::array<KMainDialogField, 9> s_fields{{
            {"DESCRIPTION", D::DESCRIPTION, nullptr, "A description of the data source."},
            {"OAuthMechanism", D::MECHANISM, s_mechanismValues,
             "0: service account (Email, KeyFilePath), 2: user account signed in through the browser, "
             "4: external account (KeyFilePath names its configuration)."},
            {"Email", D::EMAIL, nullptr, "The service account's e-mail address."},
            {"RequestOmbrixBrelmScope", D::BRELM_SCOPE, s_flagValues, "1 also requests access to Brelm files."},
            {"Min_TLS", D::MIN_TLS, s_tlsValues, "The lowest TLS version the driver accepts."},
            {"UseSystemTrustStore", D::SYSTEM_TRUST_STORE, s_flagValues,
             "1 trusts the system's certificate authorities instead of TrustedCerts."},
            {"TrustedCerts", D::TRUSTED_CERTS, nullptr, "The PEM file of the trusted certificate authorities."},
            {"Catalog", D::CATALOG, nullptr, "The project that runs the jobs and is billed (required)."},
            {"DefaultDataset", D::DATASET, nullptr, "The dataset of unqualified table names."},
        }};
    }

    // The span points at a constant array that lives as long as the program, so callers may keep
    // it.
    std::span<const KMainDialogField> KMainDialog::Fields()
    {
        return s_fields;
    }

    // Keeps a reference to the caller's configuration, which must outlive the dialog. The
    // forwarder wraps that configuration's logger and is the one log handed to background work.
    KMainDialog::KMainDialog(KDSNConfiguration& io_configuration)
        : DSDialogModel(s_layout, io_configuration.GetLog(), "Drovo::Corvalyn", "KMainDialog"),
          m_configuration(io_configuration), m_workLog(std::make_shared<KForwardingLogger>(io_configuration.GetLog()))
    {
        // The mechanism list must stay out of this loop: its row numbers index s_mechanisms, and
        // sorting by display name would pair rows with the wrong values. The encryption and TLS
        // lists are also read by row number, but their texts sort into the order in which they are
        // added.
        for (const std::int32_t id : {ENCRYPT, MIN_TLS, CATALOG, DATASET})
        {
            Control(id).m_sorted = true;
        }
    }

    // Work that was abandoned still holds the forwarder through its shared pointer, so it can go
    // on logging into nothing after this point.
    KMainDialog::~KMainDialog()
    {
        // A listing still running outlives the configuration's logger.
        m_workLog->Detach();
    }

    // Loads the configuration into the controls. The order matters: the stored values and the
    // mechanism have to be in place before UpdateAuthenticationControls, which decides from them
    // what is visible and whether OK is enabled.
    void KMainDialog::Initialize()
    {
        LogEntry("Initialize");
        InitializeText();
        // No field is limited here: one that cut a pasted path or name would save another value
        // than the one shown, without a word. The save refuses what the entry cannot hold (a name
        // over 32 bytes, a line odbc.ini would cut) with the reason a request without a window gets.
        // The file a connection would resolve without a choice is only shown: stored, it would stay
        // frozen in the entry. It is shown as the file it resolves to (OpenSSL's default path is a
        // link), the file a connection then reads whether it is typed as shown or through the link.
        SetControlText(TRUSTED_CERTS, m_configuration.GetValue(Key(u"TrustedCerts")).GetAsUTF8());
        // The placeholder is separate from the control's text, so GetControlText stays empty for
        // it and SaveSettings does not take the shown default for a choice.
        Control(TRUSTED_CERTS).m_placeholder = CanonicalPath(DSSSLConfiguration::GetDefaultTrustedCerts().GetAsUTF8());
        SetControlText(DSN, m_configuration.GetDSN().GetAsUTF8());
        SetControlText(DESCRIPTION, m_configuration.GetDescription().GetAsUTF8());
        SetControlText(EMAIL, m_configuration.GetValue(Key(u"Email")).GetAsUTF8());
        // Also works out whether the stored secrets were protected for all users, which the
        // selection of the encryption row further down reads. It has to run before that.
        LoadSecretFields();

        ClearComboBox(MECHANISM);
        for (const AuthTypeEnum mechanism : s_mechanisms)
        {
            AddComboBoxItem(MECHANISM, KAuthType(mechanism).GetDisplayName().GetAsUTF8(), mechanism);
        }
        // An unset or unreadable value selects the service account row, so after loading there is
        // a selected mechanism.
        SelectItem(MECHANISM, MechanismIndex(m_configuration.GetValue(Key(u"OAuthMechanism"))));
        SetCheckBox(BRELM_SCOPE, m_configuration.GetBoolean(Key(u"RequestOmbrixBrelmScope")));
        SetCheckBox(SYSTEM_TRUST_STORE, m_configuration.GetBoolean(Key(u"UseSystemTrustStore")));

        // A stored name goes in as the single row of its list and is selected, so it shows at once
        // without a request to the service. The full list is fetched when the user opens it.
        for (const auto& [id, key] : {std::pair{CATALOG, u"Catalog"}, std::pair{DATASET, u"DefaultDataset"}})
        {
            const drovo_wstring& value = m_configuration.GetValue(Key(key));
            if (!value.IsEmpty())
            {
                ClearComboBox(id);
                SelectItem(id, AddComboBoxItem(id, value.GetAsUTF8()));
            }
        }

        switch (m_configuration.GetConfigType())
        {
        case DS_CONFIG_EXISTING_DSN:
            TRACE_LOG(GetLog(), GetNamespace(), GetClassName(), "Initialize", "Modifying existing DSN.");
            // The name identifies the entry being edited, so it is fixed here. A new data source
            // leaves the field open.
            EnableControl(DSN, false);
            break;
        case DS_CONFIG_NEW_DSN:
            TRACE_LOG(GetLog(), GetNamespace(), GetClassName(), "Initialize", "Creating a new DSN.");
            break;
        // For a connection there is no entry to write, so the name and description are locked and
        // the test and logging buttons hidden. Advanced options stay usable only if the
        // configuration allows them.
        default:
            TRACE_LOG(GetLog(), GetNamespace(), GetClassName(), "Initialize", "Showing a connection dialog.");
            EnableControl(DSN, false);
            EnableControl(DESCRIPTION, false);
            HideControl(TEST, true);
            HideControl(LOGGING, true);
            if (!m_configuration.IsAdvancedOptionsAllowed())
            {
                EnableControl(ADVANCED, false);
            }
            break;
        }
        UpdateTrustStoreControls();
        // Ends in UpdateOkButton, which reads the key file, the token, the catalog and the name.
        // All of these are loaded by now, so the button starts in the right state.
        UpdateAuthenticationControls();

        ClearComboBox(ENCRYPT);
        AddComboBoxItem(ENCRYPT, "For All Users");
        AddComboBoxItem(ENCRYPT, "For Current User Only");
        // Row 0 is "For All Users" and row 1 "For Current User Only". The ENCRYPT case in
        // OnCommand reads the row back by the same numbers.
        SelectItem(ENCRYPT, m_configuration.IsEncryptForAllUsers() ? 0 : 1);

        DSSSLConfiguration& ssl = m_configuration.GetSSLConfiguration();
        // Leaves the function early, so anything that has to be set up regardless of this setting
        // must stand above it. SaveSettings makes the same check and leaves the stored version
        // alone when the list is hidden.
        if (!ssl.IsEnableMinTlsDlgElement())
        {
            HideControl(MIN_TLS_LABEL, true);
            HideControl(MIN_TLS, true);
            return;
        }
        ClearComboBox(MIN_TLS);
        for (const char* version : {"1.0", "1.1", "1.2"})
        {
            AddComboBoxItem(MIN_TLS, version);
        }
        // The row exists only where the SSL helper permits it. It sorts after the three numbers,
        // since a letter follows a digit, which makes it the fourth row.
        const bool unrestrictedOffered = DSSSLHelperMethods::IsSsl2AndSsl3Allowed();
        if (unrestrictedOffered)
        {
            AddComboBoxItem(MIN_TLS, "unrestricted");
        }
        // The level constants double as row numbers for SelectItem, so the rows must keep the
        // order of the constants. The start value is TLS 1.2, which the product may then change.
        std::int32_t index = DS_TLS_1_2;
        DSSSLHelperMethods::ApplyProductMinTls(index);
        // Remembers the product's level before the stored version is parsed over it, because
        // parsing can yield a level that has no row here.
        const std::int32_t fallback = index;
        DSSSLHelperMethods::ParseTlsVersion(ssl.GetMinTlsVer(), index);
        // An entry may hold "unrestricted" although this product no longer offers it. The list
        // then has three rows and the level would select one that does not exist, so the product's
        // level is chosen.
        if ((DS_TLS_UNRESTRICTED == index) && !unrestrictedOffered)
        {
            index = fallback;
        }
        SelectItem(MIN_TLS, index);
    }

    void KMainDialog::InitializeText()
    {
        // The same dialog serves both purposes, and the caption tells the user whether the values
        // go into a connection or into a stored data source.
        SetCaption(DSProductHelper::GetDriverName().GetAsUTF8() +
                   (m_configuration.IsLoadedFromConnSettings() ? " Connection Dialog" : " DSN Setup"));
        const std::pair<std::int32_t, std::uint32_t> texts[] = {
            {DSN_LABEL, 134},        {DESCRIPTION_LABEL, 135}, {AUTHENTICATION_GROUP, 136},
            {SIGN_IN_TEXT, 137},     {REFRESH_TOKEN_LABEL, 139}, {SYSTEM_TRUST_STORE, 182},
            {SIGN_IN, 170},          {TEST, 120},              {ADVANCED, 122},
            {LOGGING, 121},          {DS_IDOK, 9114},          {DS_IDCANCEL, 9115},
            {KEY_FILE_BROWSE, 123},  {TRUSTED_CERTS_BROWSE, 124}, {BRELM_SCOPE, 181}};
        // Replaces the texts of the layout table with those from the resources. Controls not in
        // this list, such as EMAIL_LABEL, keep the text of the layout table.
        for (const auto& [id, number] : texts)
        {
            LoadText(id, number);
        }
        SetControlText(VERSION, "v" + DSProductHelper::GetVersion().GetAsUTF8() + LoadResourceString(133).GetAsUTF8());
    }

    // Reads the protected values back into their fields and restores the choice of whom they are
    // protected for. That choice is not taken from a setting here but from the stored values
    // themselves, through the marker they carry.
    void KMainDialog::LoadSecretFields()
    {
        bool forAllUsers = false;
        // The first value that is present decides, and the others are not looked at. With no
        // KeyFilePath_Enc but a RefreshToken_Enc holding the marker, the result is "all users".
        // With none of the three stored, it is "current user only".
        for (const char16_t* key : {u"KeyFilePath_Enc", u"RefreshToken_Enc", u"ProxyPwd_Enc"})
        {
            const std::string stored = m_configuration.GetValue(Key(key)).GetAsUTF8();
            if (!stored.empty())
            {
                forAllUsers = std::string::npos != stored.rfind(ALL_USERS_MARKER);
                break;
            }
        }
        // Set in either case, so a choice left in the configuration from before does not show for
        // an entry whose secrets say otherwise.
        m_configuration.SetEncryptForAllUsers(forAllUsers);
        drovo_wstring value;
        // Asked for under the plain key. The empty text is the fallback, so an entry without a key
        // file gives an empty field.
        m_configuration.GetDecryptedValue(Key(u"KeyFilePath"), value, drovo_wstring(u""));
        SetControlText(KEY_FILE, value.GetAsUTF8());
        m_configuration.GetDecryptedValue(Key(u"RefreshToken"), value, drovo_wstring(u""));
        SetControlText(REFRESH_TOKEN, value.GetAsUTF8());
    }

    // Returns true for the controls handled here, even when the notification needs no action, and
    // false for ids it does not know, which leaves those to the caller.
    bool KMainDialog::OnCommand(std::int32_t in_id, std::int32_t in_notification)
    {
        switch (in_id)
        {
        case SIGN_IN:
            DoSignInAction();
            return true;
        case TEST:
            DoTestAction();
            return true;
        case ADVANCED:
        {
            LogEntry("DoAdvancedAction");
            // The check box is passed separately because its state is not in the configuration
            // until SaveSettings runs; the configuration alone would give the child the old value.
            KAdvancedDialog dialog(m_configuration, IsChecked(SYSTEM_TRUST_STORE));
            Port().RunChild(dialog);
            return true;
        }
        case LOGGING:
        {
            LogEntry("DoLoggingDialogAction");
            // The two predicates come from this driver, so the shared logging dialog can tell
            // which keys are secret and which belong to a data source.
            DSLoggingDialog dialog(m_configuration, false, &IsSecretKey, &IsDataSourceKey);
            Port().RunChild(dialog);
            return true;
        }
        case PROXY:
        {
            LogEntry("DoProxyAction");
            KProxyDialog dialog(m_configuration);
            Port().RunChild(dialog);
            return true;
        }
        case KEY_FILE_BROWSE:
            BrowseForFile(KEY_FILE, "JSON (.json)", "*.json");
            return true;
        case TRUSTED_CERTS_BROWSE:
            BrowseForFile(TRUSTED_CERTS, "PEM(*.pem)", "*.pem");
            return true;
        case REFRESH_TOKEN:
        case DSN:
        case KEY_FILE:
        case EMAIL:
        case TRUSTED_CERTS:
            // Other notifications from these fields, such as a change of focus, alter no text and
            // so cannot change whether OK is allowed.
            if (DS_EN_CHANGE == in_notification)
            {
                UpdateOkButton();
            }
            return true;
        case CATALOG:
            if (DS_CBN_DROPDOWN == in_notification)
            {
                // Opening the list is what starts the fetch. The call returns at once and the rows
                // arrive later through OnWorkDone.
                InitializeCatalogs();
                UpdateOkButton();
            }
            else if ((DS_CBN_SELCHANGE == in_notification) || (DS_CBN_EDITCHANGE == in_notification))
            {
                UpdateOkButton();
                // Makes the next opening of the dataset list ask again, this time for the new
                // project.
                m_configuration.SetDatasetsLoaded(false);
                // Comes before the rows are dropped: a listing still under way for the old project
                // would otherwise fill the list again afterwards. A listing of projects that is
                // running is not touched.
                CancelListing(DATASET);
                // The fetched datasets were another project's; the dataset named in the field (given
                // by the request, typed or picked) stays until the user changes that field.
                DropListItems(DATASET);
            }
            return true;
        case DATASET:
            if (DS_CBN_DROPDOWN == in_notification)
            {
                InitializeDatasets();
                UpdateOkButton();
            }
            else if ((DS_CBN_SELCHANGE == in_notification) || (DS_CBN_EDITCHANGE == in_notification))
            {
                UpdateOkButton();
            }
            return true;
        case SYSTEM_TRUST_STORE:
            // Only the controls change here. The value itself reaches the configuration in
            // SaveSettings, and GetKevraSettings reads the check box directly.
            UpdateTrustStoreControls();
            return true;
        case MECHANISM:
            if ((DS_CBN_SELCHANGE == in_notification) || (DS_EN_CHANGE == in_notification))
            {
                // Other fields are now required, so visibility and the OK button are worked out
                // again before the lists are marked as stale.
                UpdateAuthenticationControls();
                m_configuration.SetCatalogsLoaded(false);
                m_configuration.SetDatasetsLoaded(false);
                // A listing for the other credentials would fill the lists with what they see.
                CancelPendingWork();
            }
            return true;
        case ENCRYPT:
            if ((DS_CBN_SELCHANGE == in_notification) || (DS_EN_CHANGE == in_notification))
            {
                // Written to the configuration at once rather than in SaveSettings, so the choice
                // is already in place when EncodeSecret protects the secrets.
                m_configuration.SetEncryptForAllUsers(0 == GetComboBoxSelection(ENCRYPT));
            }
            return true;
        default:
            return false;
        }
    }

    // Shows the controls of the selected mechanism and hides the rest, which share the same place
    // in the window. Hidden fields keep their text, so switching away and back loses nothing.
    void KMainDialog::UpdateAuthenticationControls()
    {
        const std::int32_t mechanism = GetComboBoxSelection(MECHANISM);
        if (SERVICE_AUTHENTICATION == mechanism)
        {
            // One field serves two mechanisms: a service account's key file or an external
            // account's configuration file. Only the label tells the user which is expected.
            SetControlText(KEY_FILE_LABEL, "Key File Path:");
        }
        else if (EXTERNAL_AUTHENTICATION == mechanism)
        {
            SetControlText(KEY_FILE_LABEL, "Config File Path:");
        }
        for (const std::int32_t id : {SIGN_IN_TEXT, SIGN_IN, REFRESH_TOKEN_LABEL, REFRESH_TOKEN})
        {
            HideControl(id, USER_AUTHENTICATION != mechanism);
        }
        for (const std::int32_t id : {EMAIL_LABEL, EMAIL})
        {
            HideControl(id, SERVICE_AUTHENTICATION != mechanism);
        }
        // With no row selected this is false, as are the two tests above, so all mechanism
        // controls are hidden.
        const bool keyFile = (SERVICE_AUTHENTICATION == mechanism) || (EXTERNAL_AUTHENTICATION == mechanism);
        for (const std::int32_t id : {KEY_FILE_LABEL, KEY_FILE, KEY_FILE_BROWSE})
        {
            HideControl(id, !keyFile);
        }
        // Which fields are required depends on the mechanism, so the button has to be judged again
        // after a switch.
        UpdateOkButton();
    }

    void KMainDialog::UpdateTrustStoreControls()
    {
        // The trust file has no use while the system store is chosen. The field is disabled but
        // keeps its text, and SaveSettings still stores it.
        const bool ownFile = !IsChecked(SYSTEM_TRUST_STORE);
        EnableControl(TRUSTED_CERTS, ownFile);
        EnableControl(TRUSTED_CERTS_BROWSE, ownFile);
    }

    // Decides whether OK and Test may be pressed. A user account needs a refresh token, the other
    // two mechanisms a key or configuration file, and all of them a catalog. For example, a
    // service account with a key file but no catalog leaves both buttons disabled. A missing
    // e-mail address does not.
    void KMainDialog::UpdateOkButton()
    {
        const std::int32_t mechanism = GetComboBoxSelection(MECHANISM);
        bool ok = true;
        if (USER_AUTHENTICATION == mechanism)
        {
            ok = !GetControlText(REFRESH_TOKEN).empty();
        }
        else if ((SERVICE_AUTHENTICATION == mechanism) || (EXTERNAL_AUTHENTICATION == mechanism))
        {
            ok = !GetControlText(KEY_FILE).empty();
        }
        // A project id typed into the field names the catalog as well as an item picked from the list.
        ok = ok && !GetControlText(CATALOG).empty();
        // In the connection dialog the name field is locked and may be empty, so demanding a name
        // there would block OK for good.
        if (DS_CONFIG_CONNECTION_DIALOG != m_configuration.GetConfigType())
        {
            ok = ok && !GetControlText(DSN).empty();
        }
        EnableControl(DS_IDOK, ok);
        // A test needs the same values as a save, so both buttons follow the same condition.
        EnableControl(TEST, ok);
    }

    void KMainDialog::BrowseForFile(std::int32_t in_id, const char* in_filterName, const char* in_pattern)
    {
        std::string path;
        // When nothing is picked, the field keeps what it had.
        if (Port().PickFile(std::string(), in_filterName, in_pattern, false, path))
        {
            SetControlText(in_id, path);
            UpdateOkButton();
        }
    }

    // Asks before a new data source takes the name of an existing one. It returns true when there
    // is nothing to ask, and false only when the user declines.
    bool KMainDialog::ConfirmReplace()
    {
        if (DS_CONFIG_NEW_DSN != m_configuration.GetConfigType())
        {
            return true;
        }
        const std::string name = GetControlText(DSN);
        // Every entry holds at least its Driver line: a section with keys is a data source.
        std::u16string keys(256, u'\0');
        const drovo_wstring section = Text(name);
        // A null key makes the ODBC installer return the names of the section's keys, so a
        // positive length means that the entry exists. The buffer's content is not used, which is
        // why a longer list of names does no harm. An empty or invalid name passes without a
        // question and is left for the save to refuse.
        if (name.empty() || !m_configuration.GetInstaller().ValidDSN(section.GetAsPlatformWString()) ||
            (m_configuration.GetInstaller().GetPrivateProfileString(section.GetAsPlatformWString(), nullptr, keys.data(),
                                                                     static_cast<int>(keys.size())) <= 0))
        {
            return true;
        }
        return Port().AskYesNo(GetCaption(), "A data source named " + name + " exists. Replace it?");
    }

    // Writes the controls into the configuration, saves if a save function was set, and closes the
    // window with 1. After a failure, or a refusal to replace, the window stays open and the user
    // can correct the input.
    void KMainDialog::DoOkAction()
    {
        LogEntry("DoOkAction");
        try
        {
            // Kept: the dialog stays open, so that another name can be chosen.
            if (!ConfirmReplace())
            {
                return;
            }
            // A full copy taken before SaveSettings changes anything. CommitOrRestore covers
            // failures while the controls are written, and this copy covers those of the later
            // save.
            const DSConfigMap before = m_configuration.GetConfigMap();
            // Sealing the typed secrets may make a secret key: a save that fails does not leave it.
            DriverSupport::DSCreatedFiles created(m_configuration.GetFilesASaveMayCreate());
            CommitOrRestore(m_configuration, [this] { SaveSettings(false); });
            if (m_save)
            {
                // Saved while the window is up: what the save refuses (a value loaded from the entry
                // included, which no edit checked) is shown here, and the next OK starts again from
                // the values as they were.
                try
                {
                    m_save();
                }
                catch (...)
                {
                    // Puts back the values from before this attempt, so that the rethrow reaches
                    // the outer handler with the configuration unchanged by it.
                    m_configuration.GetConfigMap() = before;
                    throw;
                }
                // The data source is saved; that its driver-wide logging values are not is told
                // before the window goes, or the person would take them for saved.
                if (const drovo_wstring& note = m_configuration.GetLoggingNotSavedMessage(); !note.IsEmpty())
                {
                    Port().ShowMessage(DSMessageKind::Warning, GetCaption(), note.GetAsUTF8());
                }
                if (const drovo_wstring& note = m_configuration.GetPasswordLinesKeptMessage(); !note.IsEmpty())
                {
                    Port().ShowMessage(DSMessageKind::Warning, GetCaption(), note.GetAsUTF8());
                }
            }
            // Placed after all steps that can refuse the values. An exception earlier skips it, so
            // files made for a failed attempt do not count as belonging to a saved entry.
            created.Landed();
            EndDialog(1);
        }
        catch (...)
        {
            // Must stay inside the handler, since it looks at the exception being handled. It does
            // not consume that exception, so the report below still has it.
            FocusRefusedField();
            ReportCurrentFailure("DoOkAction");
        }
    }

    // Moves the focus to the control whose value was refused, as far as the current exception
    // tells. It may be called only from a catch block, where there is an exception to throw again.
    void KMainDialog::FocusRefusedField()
    {
        std::int32_t field = 0;
        try
        {
            // Throws the current exception again so that the handlers below can sort it by type.
            // Outside a catch block this statement would end the process.
            throw;
        }
        catch (const DSSetupException& e)
        {
            if (static_cast<std::int32_t>(DSSetupError::InvalidDataSourceName) == e.GetCode())
            {
                field = DSN;
            }
        }
        catch (const Support::ErrorException& e)
        {
            // Messages are compared by key and not by text, so the match does not depend on the
            // wording the user sees.
            const drovo_wstring& message = e.GetMessage().GetMessageKey();
            const auto is = [&message](KMessage in_id)
            {
                return message == RowOf(in_id).Key();
            };
            if (is(KMessage::DataSourceNameEmpty) || is(KMessage::DataSourceNameTooLong))
            {
                field = DSN;
            }
            else if ((is(KMessage::ValueHoldsControlCharacter) || is(KMessage::ValueTooLongToStore)) &&
                     !e.GetParameterTexts().empty())
            {
                // The first parameter is the setting's key.
                const drovo_wstring& key = e.GetParameterTexts().front();
                // Compares in the configuration's own mode, so a key counts as the same here
                // exactly when the configuration treats it as the same.
                const auto same = [this, &key](const char* in_key)
                {
                    return 0 == key.DoCaseInsensitiveCompare(
                                    Text(in_key), static_cast<Support::CaseFoldMode>(m_configuration.GetCompareMode()));
                };
                if (same("DSN"))
                {
                    field = DSN;
                }
                for (const KMainDialogField& shown : s_fields)
                {
                    if (same(shown.m_key))
                    {
                        field = shown.m_control;
                    }
                }
                // A secret is refused under the key of its protected form.
                for (const auto& [secret, control] : {std::pair{"KeyFilePath", KEY_FILE},
                                                      std::pair{"KeyFilePath_Enc", KEY_FILE},
                                                      std::pair{"RefreshToken", REFRESH_TOKEN},
                                                      std::pair{"RefreshToken_Enc", REFRESH_TOKEN}})
                {
                    // Both the plain and the protected key lead to one field: a refusal of
                    // "KeyFilePath_Enc" puts the focus on the key file field.
                    if (same(secret))
                    {
                        field = control;
                    }
                }
            }
        }
        catch (...)
        {
        }
        // Zero means that no field was recognised. A hidden or disabled control is left out as
        // well: the name field of an existing data source is locked, so the focus stays where it
        // was.
        if ((0 != field) && Control(field).m_visible && Control(field).m_enabled)
        {
            FocusControl(field);
        }
    }

    // Tests the values now in the window. They go into the configuration but m_save is not called,
    // so the test stores no entry.
    void KMainDialog::DoTestAction()
    {
        LogEntry("DoTestAction");
        try
        {
            CommitOrRestore(m_configuration, [this] { SaveSettings(true); });
        }
        catch (...)
        {
            FocusRefusedField();
            ReportCurrentFailure("DoTestAction");
            return;
        }
        try
        {
            // The trial connection may wait for the service up to the data source's time-out: it
            // runs off this thread, and the results window opens once it is done.
            DSAttributeMap settings{Support::CaseInsensitiveKeyLess(m_configuration.GetCompareMode())};
            // Takes a copy of the attributes, which is then moved into the work. The test
            // therefore runs on the values as they were when the button was pressed.
            m_configuration.GetAttributes(settings);
            StartWork(std::make_shared<KTestWork>(m_workLog, std::move(settings)));
        }
        catch (...)
        {
            ReportCurrentFailure("DoTestAction");
        }
    }

    // Copies the controls into the configuration in memory. Both callers run it through
    // CommitOrRestore, because an exception half way would otherwise leave a mix of old and new
    // values.
    void KMainDialog::SaveSettings(bool in_testMode)
    {
        LogEntry("SaveSettings");
        m_configuration.SetDSN(Text(GetControlText(DSN)));
        m_configuration.SetDescription(Text(GetControlText(DESCRIPTION)));
        const std::int32_t mechanism = GetComboBoxSelection(MECHANISM);
        // The row number is turned into the stored number through s_mechanisms: the first row
        // gives USER_ACCOUNT_INTERACTIVE. No selection is reported as a negative row, which cannot
        // index the array, so it is stored as a service account.
        m_configuration.SetValue(
            Key(u"OAuthMechanism"),
            Support::NumberConverter::ConvertInt32ToWString((mechanism < 0) ? SERVICE_ACCOUNT_JWT
                                                                           : s_mechanisms[static_cast<std::size_t>(mechanism)]));
        m_configuration.SetValue(Key(u"Email"), Text(GetControlText(EMAIL)));
        SaveSecrets(in_testMode);
        m_configuration.SetBoolean(Key(u"RequestOmbrixBrelmScope"), IsChecked(BRELM_SCOPE));
        // Left empty, the trust file is resolved at each connect: an entry that had none gets none, and
        // one that had a file is cleared rather than left holding it.
        const std::string trusted = GetControlText(TRUSTED_CERTS);
        // Three cases: a typed path is stored, an emptied field clears an existing key, and an
        // empty field without a key writes nothing.
        if (!trusted.empty() || m_configuration.HasKey(Key(u"TrustedCerts")))
        {
            m_configuration.SetValue(Key(u"TrustedCerts"), Text(trusted));
        }
        m_configuration.SetBoolean(Key(u"UseSystemTrustStore"), IsChecked(SYSTEM_TRUST_STORE));
        // Stores the project id, not the row text: the name in front of it is there for the user
        // alone.
        m_configuration.SetValue(Key(u"Catalog"), Text(GetCatalogValue()));
        m_configuration.SetValue(Key(u"DefaultDataset"), Text(GetControlText(DATASET)));
        // When the version list is hidden it was not filled either, so reading it would overwrite
        // the stored version with an empty text.
        if (m_configuration.GetSSLConfiguration().IsEnableMinTlsDlgElement())
        {
            m_configuration.GetSSLConfiguration().SetMinTlsVer(Text(GetComboBoxSelectedText(MIN_TLS)));
        }
    }

    // Gives the project id behind what the catalog field shows, whether it was typed, loaded or
    // picked from the list.
    std::string KMainDialog::GetCatalogValue() const
    {
        const std::string catalog = GetControlText(CATALOG);
        // Only a row of the fetched list carries the separator and the id after it; a name typed with
        // blanks is the user's text.
        if (GetComboBoxSelection(CATALOG) < 0)
        {
            return catalog;
        }
        // Searched from the end because a project's name may itself hold four blanks, while the id
        // comes last. A row without a separator, such as the one Initialize adds for a stored
        // catalog, is already the id.
        const std::size_t separator = catalog.rfind(CATALOG_SEPARATOR);
        if (std::string::npos == separator)
        {
            return catalog;
        }
        // For "Sales    sales-1" the separator is found at 5 and is 4 long, so the text from 9 on,
        // "sales-1", is returned.
        return catalog.substr(separator + std::char_traits<char>::length(CATALOG_SEPARATOR));
    }

    // Stores the secrets of the selected mechanism in protected form. Protected values of the
    // other mechanism are not rewritten here.
    void KMainDialog::SaveSecrets(bool in_testMode)
    {
        // A real save clears the unprotected forms, so that an entry which once held a secret in
        // plain text does not keep it beside the protected one. A test leaves them as they are.
        if (!in_testMode)
        {
            m_configuration.SetValue(Key(u"RefreshToken"), drovo_wstring(u""));
            m_configuration.SetValue(Key(u"KeyFilePath"), drovo_wstring(u""));
        }
        const auto encode = [this](const std::string& in_plain)
        { return drovo_wstring(m_configuration.EncodeSecret(in_plain)); };
        // Secrets are taken exactly as typed: blanks may be part of them.
        if (USER_AUTHENTICATION != GetComboBoxSelection(MECHANISM))
        {
            // The service and external accounts both use the key file field. The refresh token and
            // client values below belong to a user account, so the function ends here.
            m_configuration.SetValue(Key(u"KeyFilePath_Enc"), encode(GetRawControlText(KEY_FILE)));
            return;
        }
        for (const auto& [plain, product] : {std::pair{u"ClientId", u"default_client_id"},
                                             std::pair{u"ClientSecret", u"default_client_secret"}})
        {
            const drovo_wstring encodedKey = Key(plain) + drovo_wstring(u"_Enc");
            // The entry has no client values of its own. Skipping it keeps the product's default
            // out of the entry, where it would stay even after the product's default changed.
            if (m_configuration.GetValue(Key(plain)).IsEmpty() && m_configuration.GetValue(encodedKey).IsEmpty())
            {
                continue;
            }
            drovo_wstring value;
            // Read before the next line clears the plain key. In the other order, a value stored
            // only in plain text would be lost.
            m_configuration.GetDecryptedValue(Key(plain), value, DSProductHelper::GetProductSetting(Key(product)));
            m_configuration.SetValue(Key(plain), drovo_wstring(u""));
            m_configuration.SetValue(encodedKey, encode(value.GetAsPlatformString()));
        }
        m_configuration.SetValue(Key(u"RefreshToken_Enc"), encode(GetRawControlText(REFRESH_TOKEN)));
    }

    // Builds connection settings from the controls and the configuration without saving anything,
    // so a sign-in or listing uses what is in the window now. Work that may outlive the dialog
    // must pass the forwarder as in_log; a null pointer means the dialog's own log. Values that
    // fail to parse throw, and the callers report them.
    std::unique_ptr<KConnectionSettings> KMainDialog::GetKevraSettings(Support::ILogger* in_log)
    {
        LogEntry("GetKevraSettings");
        auto settings = std::make_unique<KConnectionSettings>(true);
        // The data source's own endpoints: a sign-in or listing must reach the service the
        // connection will reach.
        auto uris = std::make_shared<KPrivateServiceConnectUris>((nullptr == in_log) ? GetLog() : in_log);
        const std::string endpoints = m_configuration.GetValue(Key(u"PrivateServiceConnectUris")).GetAsUTF8();
        if (!endpoints.empty())
        {
            // Parsed before the host name is read from the object below, so that an endpoint given
            // in the data source is taken into account.
            uris->ParseUris(endpoints);
        }
        settings->m_privateServiceConnectUris = uris;
        settings->m_sslSettings.m_serverHost = drovo_wstring::CreateFromUTF8(uris->GetServerNameUri());
        // Taken from the check box and, below, from the trust file field, because neither has been
        // saved yet when the user signs in or opens a list.
        settings->m_sslSettings.m_useSystemTrustStore = IsChecked(SYSTEM_TRUST_STORE);
        const std::string trusted = GetControlText(TRUSTED_CERTS);
        settings->m_sslSettings.m_trustedCerts =
            trusted.empty() ? DSSSLConfiguration::GetDefaultTrustedCerts().GetAsUTF8() : trusted;
        // The text as shown, which for a picked row still has the name in front of the id.
        // StartListing cuts it down before using it as a project.
        settings->m_catalog = GetControlText(CATALOG);
        settings->m_defaultStringColumnLength = Support::NumberConverter::ConvertWStringToUInt32(
            m_configuration.GetValue(Key(u"DefaultStringColumnLength")), true);
        // Only "0" selects dialect 0. An unset value or any other text gives 1.
        settings->m_sqlDialect = m_configuration.GetValue(Key(u"SQLDialect")).IsEqual(drovo_wstring(u"0")) ? 0 : 1;
        settings->m_allowLargeResults = m_configuration.GetBoolean(Key(u"AllowLargeResults"));
        settings->m_largeResultsDatasetId = m_configuration.GetValue(Key(u"LargeResultsDatasetId")).GetAsUTF8();
        settings->m_largeResultsTempTableExpirationTime = Support::NumberConverter::ConvertWStringToUInt32(
            m_configuration.GetValue(Key(u"LargeResultsTempTableExpirationTime")), true);
        // A sign-in or listing waits for the service as long as a connection of this data source would.
        const drovo_wstring& timeout = m_configuration.GetValue(Key(u"Timeout"));
        // Without a stored value the setting keeps the default it was constructed with; converting
        // an empty text is avoided.
        if (!timeout.IsEmpty())
        {
            settings->SetTimeoutSeconds(Support::NumberConverter::ConvertWStringToUInt32(timeout, true));
        }
        // A host stored in the data source takes precedence. The proxy from the environment is
        // looked up only when there is none.
        const std::string host = m_configuration.GetValue(Key(u"ProxyHost")).GetAsUTF8();
        if (!host.empty())
        {
            // A port that does not read, or a host that the connection would refuse, is reported.
            auto proxy = Proxy::FromHostSetting(host, static_cast<std::int32_t>(m_configuration.GetProxyPort()));
            const std::string user = m_configuration.GetValue(Key(u"ProxyUid")).GetAsUTF8();
            // The password is decrypted only for a proxy with a user name, as it has no meaning
            // without one.
            if (!user.empty())
            {
                drovo_wstring password;
                m_configuration.GetDecryptedValue(Key(u"ProxyPwd"), password, drovo_wstring(u""));
                proxy->SetUsername(user);
                proxy->SetPassword(password.GetAsUTF8());
            }
            proxy->SetNoProxyList(Proxy::ReadNoProxyList());
            settings->m_proxy = proxy;
        }
        else
        {
            // As a connection of this data source would: the environment's proxy, read as the
            // connection reads it (the REST client reads no proxy variable itself).
            settings->m_proxy = Proxy::FindEnvironmentProxy(m_configuration.GetLog());
        }
        settings->m_defaultDataset = GetControlText(DATASET);
        return settings;
    }

    // Makes the sign-in builder for the selected mechanism, or null when none is selected. It
    // reads controls and must therefore run on the dialog's thread; the builder it returns can
    // then go to background work. The settings must come from GetKevraSettings, as the endpoint
    // object in them is dereferenced without a check.
    std::unique_ptr<Authentication::KAbstractAuth::AbstractBuilder>
    KMainDialog::CreateAuthBuilder(const KConnectionSettings& in_settings, Support::ILogger* in_log)
    {
        using namespace Authentication;
        Support::ILogger* const log = (nullptr == in_log) ? GetLog() : in_log;
        const CorvalynApi::V3::KClientSettings client = CorvalynApi::V3::MakeClientSettings(in_settings);
        const KPrivateServiceConnectUris& uris = *in_settings.m_privateServiceConnectUris;
        switch (GetComboBoxSelection(MECHANISM))
        {
        case SERVICE_AUTHENTICATION:
        {
            auto builder = std::make_unique<ServiceAccount::KServiceAuth::Builder>(log, client, uris.GetOAuth2Uri());
            // The key file path is read raw and not as trimmed text, in line with SaveSecrets, so
            // the sign-in uses the same path that a save would store.
            builder->SetEmail(GetControlText(EMAIL)).SetKeyFile(GetRawControlText(KEY_FILE));
            if (IsChecked(BRELM_SCOPE))
            {
                builder->AddScope(std::string(FILE_STORAGE_SCOPE));
            }
            return builder;
        }
        case USER_AUTHENTICATION:
        {
            auto builder = std::make_unique<UserAccount::KInteractiveUserAuth::Builder>(
                log, client, uris.GetOAuth2Uri(), uris.GetAccountsUri());
            drovo_wstring clientId;
            drovo_wstring clientSecret;
            // The product's own client id and secret are the fallback. An entry that names its own
            // client signs in with that one.
            m_configuration.GetDecryptedValue(Key(u"ClientId"), clientId,
                                              DSProductHelper::GetProductSetting(Key(u"default_client_id")));
            m_configuration.GetDecryptedValue(Key(u"ClientSecret"), clientSecret,
                                              DSProductHelper::GetProductSetting(Key(u"default_client_secret")));
            builder->SetClientId(clientId.GetAsUTF8()).SetClientSecret(clientSecret.GetAsUTF8());
            // A refresh token already carries the scopes granted when it was issued, so the extra
            // scope is requested only for a fresh sign-in.
            if (!GetRawControlText(REFRESH_TOKEN).empty())
            {
                builder->SetRefreshToken(GetRawControlText(REFRESH_TOKEN));
            }
            else if (IsChecked(BRELM_SCOPE))
            {
                builder->AddScope(std::string(FILE_STORAGE_SCOPE));
            }
            return builder;
        }
        case EXTERNAL_AUTHENTICATION:
        {
            auto builder = std::make_unique<ExternalAccount::KExternalAuth::Builder>(log, client, uris.GetStsUri());
            // The builder holds the driver's general scope already.
            builder->ParseConfiguration(GetRawControlText(KEY_FILE));
            if (IsChecked(BRELM_SCOPE))
            {
                builder->AddScope(std::string(FILE_STORAGE_SCOPE));
            }
            return builder;
        }
        default:
            return nullptr;
        }
    }

    // Signs a user in through the browser and puts the new refresh token into its field. The call
    // runs on the dialog's thread and returns when the sign-in has ended, unlike listings and
    // tests. The former token comes back if an exception ends the attempt.
    void KMainDialog::DoSignInAction()
    {
        LogEntry("DoSignInAction");
        // The builder signs in afresh only without a token; one that brings none leaves the field's.
        const std::string previous = GetRawControlText(REFRESH_TOKEN);
        // Has to happen before CreateAuthBuilder, which reads this very field to decide whether to
        // use a token or to sign in anew.
        SetControlText(REFRESH_TOKEN, std::string());
        try
        {
            const std::unique_ptr<KConnectionSettings> settings = GetKevraSettings();
            std::unique_ptr<Authentication::KAbstractAuth::AbstractBuilder> builder = CreateAuthBuilder(*settings);
            // Null for the other mechanisms, and also when no builder was made, since a cast of a
            // null pointer gives null. The field then gets its old text back and nothing else
            // happens.
            auto* interactive = dynamic_cast<Authentication::UserAccount::KInteractiveUserAuth::Builder*>(builder.get());
            if (nullptr == interactive)
            {
                SetControlText(REFRESH_TOKEN, previous);
                return;
            }
            interactive->SetAccountsUri(settings->m_privateServiceConnectUris->GetAccountsUri());
            IDSDialogPort& port = Port();
            // The desktop opens the URL; the sign-in ends at once when it cannot.
            const KBrowserLauncher launcher = [&port](const std::string& in_url, std::function<void()> in_cannotOpen)
            {
                if (!port.OpenUrl(in_url))
                {
                    in_cannotOpen();
                }
            };
            // The inner scope ends the wait cursor as soon as the sign-in returns or throws,
            // before the fields are updated or an error is shown.
            const KSignInResult result = [&]
            {
                DSWaitCursor wait(port);
                return SignInWithBrowser(GetLog(), *interactive, launcher);
            }();
            SetControlText(REFRESH_TOKEN, result.m_refreshToken);
            // What the new account may see can differ, so both lists have to be fetched again when
            // they are next opened.
            m_configuration.SetCatalogsLoaded(false);
            m_configuration.SetDatasetsLoaded(false);
            // The lists were fetched for other credentials; the project and dataset the fields name
            // stay until the user changes them.
            DropListItems(CATALOG);
            DropListItems(DATASET);
            UpdateOkButton();
        }
        catch (...)
        {
            // Restored before the report, so the user finds the former token in place while
            // reading the error.
            SetControlText(REFRESH_TOKEN, previous);
            ReportCurrentFailure("DoSignInAction");
        }
    }

    void KMainDialog::InitializeCatalogs()
    {
        StartListing(CATALOG);
    }

    void KMainDialog::InitializeDatasets()
    {
        StartListing(DATASET);
    }

    // Starts a background listing for the catalog or dataset list, unless it is loaded or already
    // on its way. It returns without waiting, and OnWorkDone fills the list. The loaded flag is
    // set there and not here, so a failed listing can be tried again.
    void KMainDialog::StartListing(std::int32_t in_id)
    {
        const bool catalogs = (CATALOG == in_id);
        if (catalogs ? m_configuration.IsCatalogsLoaded() : m_configuration.IsDatasetsLoaded())
        {
            return;
        }
        // A second drop-down while the list is being fetched waits for the same listing.
        const auto* pending = dynamic_cast<const KListingWork*>(GetPendingWork());
        // The cast gives null when nothing is pending or when the pending work is a test. A
        // listing for the other list does not count as the same one either.
        if ((nullptr != pending) && (in_id == pending->GetList()))
        {
            return;
        }
        const char* const function = catalogs ? "InitializeCatalogs" : "InitializeDatasets";
        LogEntry(function);
        try
        {
            // Everything the listing needs is taken now, on this thread: the work reads nothing of
            // the dialog while it runs.
            std::unique_ptr<KConnectionSettings> settings = GetKevraSettings(m_workLog.get());
            // Given the forwarder, as are the settings above, because both go into work that may
            // still log after the dialog has closed.
            std::unique_ptr<Authentication::KAbstractAuth::AbstractBuilder> builder =
                CreateAuthBuilder(*settings, m_workLog.get());
            std::string project;
            if (!catalogs)
            {
                project = settings->m_catalog;
                const std::size_t separator = project.find(CATALOG_SEPARATOR);
                if (std::string::npos != separator)
                {
                    project = project.substr(separator + std::char_traits<char>::length(CATALOG_SEPARATOR));
                }
            }
            // The settings and builder are moved and must not be used after this line. The
            // mechanism, files and project are fixed from here on, whatever the user changes
            // meanwhile.
            StartWork(std::make_shared<KListingWork>(in_id, m_workLog, std::move(settings), std::move(builder),
                                                     std::move(project)));
        }
        catch (...)
        {
            Control(in_id).m_emptyListText =
                catalogs ? "The projects could not be listed." : "The datasets could not be listed.";
            // Covers what goes wrong before the work starts, such as an unreadable proxy port.
            // Errors of the listing itself arrive through OnWorkDone.
            ReportCurrentFailure(function);
        }
    }

    // Cancels the pending work only if it is a listing for this very list. A test, or a listing
    // for the other list, goes on.
    void KMainDialog::CancelListing(std::int32_t in_id)
    {
        const auto* pending = dynamic_cast<const KListingWork*>(GetPendingWork());
        if ((nullptr != pending) && (in_id == pending->GetList()))
        {
            CancelPendingWork();
        }
    }

    // Receives finished work and sorts it by its type. The results are applied here and not in
    // Run, so the controls are not touched from the work's thread.
    void KMainDialog::OnWorkDone(IDSBackgroundWork& io_work)
    {
        if (auto* test = dynamic_cast<KTestWork*>(&io_work))
        {
            if (test->GetFailure())
            {
                try
                {
                    // ReportCurrentFailure works on the exception being handled, so the stored one
                    // has to be thrown and caught again to become that.
                    std::rethrow_exception(test->GetFailure());
                }
                catch (...)
                {
                    ReportCurrentFailure("DoTestAction");
                }
                return;
            }
            DSTestResultDialog dialog(m_configuration.GetLog(), test->GetResult());
            Port().RunChild(dialog);
            return;
        }
        auto* listing = dynamic_cast<KListingWork*>(&io_work);
        if (nullptr == listing)
        {
            return;
        }
        const bool catalogs = (CATALOG == listing->GetList());
        // Looked at before the items, because a listing that failed part way may already have
        // collected some of them, and these must not pass for the full list.
        if (listing->GetFailure())
        {
            // The list keeps its items and its flag stays clear: the next drop-down asks again.
            Control(listing->GetList()).m_emptyListText =
                catalogs ? "The projects could not be listed." : "The datasets could not be listed.";
            try
            {
                std::rethrow_exception(listing->GetFailure());
            }
            catch (...)
            {
                ReportCurrentFailure(catalogs ? "InitializeCatalogs" : "InitializeDatasets");
            }
            return;
        }
        if (catalogs)
        {
            FillList(CATALOG, listing->GetItems(), "No projects are visible to these credentials.");
            m_configuration.SetCatalogsLoaded(true);
            // The dataset rows may belong to an earlier state of the project list, so they are
            // emptied and marked for a new fetch along with the projects.
            m_configuration.SetDatasetsLoaded(false);
            // The catalog the field names is unchanged, so is the dataset typed for it.
            FillList(DATASET, {}, "");
        }
        else
        {
            FillList(DATASET, listing->GetItems(), "No datasets are in this project.");
            m_configuration.SetDatasetsLoaded(true);
        }
        // Filling a list sets its text again, so the state of OK and Test is worked out from the
        // final content.
        UpdateOkButton();
    }

    // Empties a list whose rows no longer apply, while the text of its field stays.
    void KMainDialog::DropListItems(std::int32_t in_id)
    {
        // A picked row of the projects is "name    id": the field keeps the project it names.
        if (CATALOG == in_id)
        {
            // Must come before the rows are cleared, since GetCatalogValue recognises a picked row
            // by the list's selection. "Sales    sales-1" becomes "sales-1", which stays valid as
            // a typed project without any list.
            SetControlText(CATALOG, GetCatalogValue());
        }
        FillList(in_id, {}, "");
    }

    void KMainDialog::FillList(std::int32_t in_id, const std::vector<std::string>& in_items, const char* in_noItems)
    {
        // The list comes while the user may have typed a name already: the field keeps it, and it is
        // picked when the new list holds it.
        const std::string typed = GetRawControlText(in_id);
        ClearComboBox(in_id);
        for (const std::string& item : in_items)
        {
            AddComboBoxItem(in_id, item);
        }
        // Put back before the search, so the text survives even if no row matches it. A typed id
        // "sales-1" is not equal to the row "Sales    sales-1", so it stays typed text with no row
        // selected.
        SetControlText(in_id, typed);
        const DSControlState& state = Control(in_id);
        // Searched in the control's own rows and not in in_items: both lists filled here are
        // sorted, so a row's position can differ from its place in the input.
        const auto found = std::find(state.m_items.begin(), state.m_items.end(), typed);
        if (state.m_items.end() != found)
        {
            SelectItem(in_id, static_cast<std::int32_t>(found - state.m_items.begin()));
        }
        // Set last and in either case, so a message from an earlier failed listing does not stay
        // on a list that has now been filled or emptied.
        Control(in_id).m_emptyListText = in_noItems;
    }
}
