// The metadata engine's suites: a seeded emulator per suite (with a dataset of many tables for the
// paging cases), the connection's client manager over TLS to it, a data-store connection for the
// catalog filters, and readers that walk a source the way the catalog framework does (Move, then
// GetMetadata per column tag into a holder of the column's type).
#ifndef DROVO_TESTS_DRIVER_DATAENGINE_METADATAENGINE_V1_METADATATESTSUPPORT_H
#define DROVO_TESTS_DRIVER_DATAENGINE_METADATAENGINE_V1_METADATATESTSUPPORT_H

#include "DSI/Client/DSIMetadataFilter.h"
#include "DSI/Client/PVMetadataFilter.h"
#include "DSI/DSIDriverTestSupport.h"
#include "DSI/DSITestSupport.h"
#include "DSI/Results/DSIMetadataSource.h"
#include "Driver/Core/KConnectionSettings.h"
#include "Driver/KevraAPI/CorvalynApi/V3/EmulatorExchange.h"
#include "Support/DrovoSettingReader.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace DrovoTest::Metadata
{
    using Drovo::Support::AutoPtr;
    using Drovo::Support::drovo_wstring;

    // How many tables the dataset demo-project.many holds; the paging cases list it a few per page.
    inline constexpr int MANY_TABLES = 24;

    // The emulator lives as long as the suite, while the driver objects, the settings folder and
    // the encodings are set up for each test. Tables created in the emulator are therefore visible
    // to later tests of the suite, and only its faults and journal are cleared in between.
    class MetadataTest : public ::testing::Test
    {
    protected:
        // Seeds the data once per suite. The tests depend on the exact names, counts and column
        // order made here, so a change to either script also changes expected values in the
        // suites.
        static void SetUpTestSuite()
        {
            s_exchange = std::make_unique<EmulatorExchange>();
            std::string script = "CREATE SCHEMA `demo-project.many`;";
            for (int i = 0; i < MANY_TABLES; ++i)
            {
                // One-digit numbers get a leading zero, so 7 gives t07 and 12 gives t12. Without
                // it t10 would sort before t2, and name order would no longer be creation order.
                script += " CREATE TABLE `demo-project.many.t" + std::string(i < 10 ? "0" : "") + std::to_string(i) +
                          "` (id INT64);";
            }
            s_exchange->Service().Execute("demo-project", script);
            // Nine columns of nine different types, named in order from a to i, so a column's
            // letter tells its ordinal position. Only a is NOT NULL.
            s_exchange->Service().Execute(
                "demo-project", "CREATE TABLE `demo-project.sales.wide` (a INT64 NOT NULL, b STRING(30), "
                                "c FLOAT64, d NUMERIC(20,4), e TIMESTAMP, f DATE, g BOOL, h BYTES, i TIME)");
        }

        // The pointer is static, so without this reset the emulator would live on until the
        // program ends.
        static void TearDownTestSuite() { s_exchange.reset(); }

        // The steps depend on their order: the settings folder is named before the reader is
        // cleared and the platform is initialised, and the platform is ready before the driver
        // objects are built.
        void SetUp() override
        {
            ::setenv("DROVO_REGISTRY_DIR", m_registry.Path().c_str(), 1);
            Drovo::Support::DrovoSettingReader::Clear();
            Drovo::Support::Platform::InitializePlatform(false, Drovo::Support::Platform::ODBC);
            drovo_wstring::InitializeAppCharEncoding();
            // The encodings are set through static functions and reach beyond this test, so the
            // old ones are kept here for TearDown to put back.
            m_oldWideEncoding = drovo_wstring::GetDatabaseWCharEncoding();
            m_oldCharEncoding = drovo_wstring::GetDatabaseCharEncoding();
            drovo_wstring::SetDatabaseWCharEncoding(Drovo::Support::ENC_UTF16_LE);
            drovo_wstring::SetDatabaseCharEncoding(Drovo::Support::ENC_UTF8);
            // Each object is built on a bare pointer to the one before it, which fixes this order;
            // TearDown releases them in reverse.
            m_driver.Attach(new Drovo::DSI::TestSupport::TestDriver());
            m_environment.Attach(new Drovo::DSI::TestSupport::TestEnvironment(m_driver.Get()));
            m_connection.Attach(new Drovo::DSI::TestSupport::TestConnection(m_environment.Get()));
            // The emulator is shared by the suite. Faults left by an earlier test would hit this
            // one, and tests that count journal entries expect to start from zero.
            Service().ClearFaults();
            Service().ClearJournal();
        }

        // The connection, environment and driver go first, while the platform and the encodings
        // they were built under are still in place. Uninitialising the platform comes last.
        void TearDown() override
        {
            Service().ClearFaults();
            m_connection.Reset();
            m_environment.Reset();
            m_driver.Reset();
            drovo_wstring::SetDatabaseWCharEncoding(m_oldWideEncoding);
            drovo_wstring::SetDatabaseCharEncoding(m_oldCharEncoding);
            Drovo::Support::Platform::UninitializePlatform();
        }

        // Valid only between SetUpTestSuite and TearDownTestSuite, as s_exchange is null outside
        // them.
        static Drovo::Emulator::Emulator& Service() { return s_exchange->Service(); }
        static Drovo::Support::SharedRef<Drovo::Kevra::CorvalynApi::V3::KClientManager> Manager()
        {
            return s_exchange->Manager();
        }

        // A search-pattern filter on a text column, '\' escaping.
        AutoPtr<Drovo::DSI::DSIMetadataFilter> Pattern(std::int32_t in_tag, const char* in_pattern)
        {
            // A null in_pattern becomes a default-built string and not the text of a pattern. The
            // filter receives the bare connection pointer, so it should be used only while the
            // test's connection exists.
            return AutoPtr<Drovo::DSI::DSIMetadataFilter>(new Drovo::DSI::PVMetadataFilter(
                m_connection.Get(), in_pattern ? drovo_wstring(in_pattern) : drovo_wstring(), drovo_wstring(u"\\"),
                in_tag, true));
        }

        // Gives the ODBC type code of the holder a catalog column is read into: 5 is SMALLINT, 4
        // is INTEGER and -9 is WVARCHAR. For example tag 15 gives 5, tag 26 gives 4 and tag 10
        // gives -9. A tag in neither set is read as text, so a new numeric column has to be added
        // to one of them.
        static std::int16_t TypeOfTag(std::int32_t in_tag)
        {
            static const std::set<std::int32_t> smallints{9, 15, 19, 21, 23, 24, 28, 56, 57, 58, 59, 60, 62, 63, 64, 71, 72};
            static const std::set<std::int32_t> integers{6, 7, 8, 17, 18, 20, 25, 26};
            if (smallints.count(in_tag))
            {
                return 5;
            }
            return integers.count(in_tag) ? 4 : -9;
        }

        // One cell of the current row as text ("<NULL>" for NULL).
        std::string Cell(Drovo::DSI::DSIMetadataSource& io_source, std::int32_t in_tag)
        {
            AutoPtr<Drovo::Support::SqlTypeMetadata> metadata =
                m_connection->GetTypeMetadataFactory()->CreateNewSqlTypeMetadata(TypeOfTag(in_tag), false);
            AutoPtr<Drovo::Support::SqlData> holder = m_connection->GetSqlDataFactory()->CreateNewSqlData(metadata.Get());
            // The holder starts as not null, so a null seen after GetMetadata was put there by the
            // source.
            holder->SetNull(false);
            io_source.GetMetadata(static_cast<Drovo::DSI::DSIOutputMetadataColumnTag>(in_tag), holder.Get(), 0, -1);
            if (holder->IsNull())
            {
                return "<NULL>";
            }
            switch (TypeOfTag(in_tag))
            {
                case 5:
                {
                    std::int16_t value = 0;
                    // The value is copied out of the raw buffer, so its size has to match the type
                    // TypeOfTag chose for the holder.
                    std::memcpy(&value, holder->GetBuffer(), sizeof(value));
                    return std::to_string(value);
                }
                case 4:
                {
                    std::int32_t value = 0;
                    std::memcpy(&value, holder->GetBuffer(), sizeof(value));
                    return std::to_string(value);
                }
                default:
                    return drovo_wstring(*holder).GetAsUTF8();
            }
        }

        // Every row of the source: the cells of in_tags joined by "|".
        std::vector<std::string> Rows(Drovo::DSI::DSIMetadataSource& io_source, const std::vector<std::int32_t>& in_tags)
        {
            std::vector<std::string> rows;
            // Move steps onto the first row as well as the later ones, and the source is left at
            // its end. A second call on the same source would not start over.
            while (io_source.Move())
            {
                std::string row;
                for (std::int32_t tag : in_tags)
                {
                    // A NULL cell is written as "<NULL>" and so keeps its place in the row. Tags
                    // 10 and 26 of the column c, for example, give "c|3".
                    row += (row.empty() ? "" : "|") + Cell(io_source, tag);
                }
                rows.push_back(row);
            }
            return rows;
        }

        // The message key of the error in_action raises, or "no error".
        static std::string ErrorKey(const std::function<void()>& in_action)
        {
            // Only ErrorException is turned into a key; an exception of another type passes
            // through and fails the test. Callers that accept any error compare the result with
            // "no error".
            try
            {
                in_action();
            }
            catch (const Drovo::Support::ErrorException& e)
            {
                return e.GetMessageKeyOrText().GetAsUTF8();
            }
            return "no error";
        }

        Drovo::Kevra::KConnectionSettings m_settings{true};
        Drovo::Support::EncodingType m_oldWideEncoding = Drovo::Support::ENC_INVALID;
        Drovo::Support::EncodingType m_oldCharEncoding = Drovo::Support::ENC_INVALID;
        Drovo::DSI::TestSupport::TempFolder m_registry;
        AutoPtr<Drovo::DSI::TestSupport::TestDriver> m_driver;
        AutoPtr<Drovo::DSI::TestSupport::TestEnvironment> m_environment;
        AutoPtr<Drovo::DSI::TestSupport::TestConnection> m_connection;

        // Being static, it is shared by the suites that derive from this fixture, and each suite
        // replaces it in SetUpTestSuite. The inline keyword lets several test files include this
        // header without defining it twice.
        static inline std::unique_ptr<EmulatorExchange> s_exchange;
    };
}

#endif
