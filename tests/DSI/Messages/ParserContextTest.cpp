/*
 * Runs XML message documents through ParserContext and checks which messages reach the sink, which
 * error text comes out and what is logged. The fixture writes each document to a temporary folder,
 * opens it as a BinaryFile and hands it to a new context together with the address of its own name
 * map. ParseAll then repeats ParseXMLFile until that returns false or throws, while a
 * RecordingSink keeps UTF-8 copies of the messages. The log lives in the fixture's driver services
 * and is not cleared here between the contexts of one test.
 */
#include "DSI/Messages/ParserContext.h"
#include "DSI/DSITestSupport.h"
#include "Support/PlatformAbstraction/BinaryFile.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace Drovo::DSI
{
    namespace
    {

        using Support::drovo_wstring;
        using TestSupport::TempFolder;

        struct Delivered
        {
            std::int32_t m_componentId;
            std::string m_key;
            std::string m_text;
            std::int32_t m_code;
        };

        // Keeps every message; asks for a pause after the given count.
        class RecordingSink : public IMessageSink
        {
        public:
            // A count of 0 means that the sink never asks for a pause; OnMessage tests for it
            // before comparing.
            explicit RecordingSink(std::size_t in_pauseAt = 0) : m_pauseAt(in_pauseAt) {}

            // Returning true asks the parser to pause. The message is stored before the count is
            // compared, so with a pause count of 3 the third message is already kept when the
            // pause is requested. The test is for equality, so one sink asks at most once.
            bool OnMessage(std::int32_t in_componentId, const drovo_wstring& in_key, drovo_wstring in_text,
                           std::int32_t in_code) override
            {
                m_messages.push_back({in_componentId, in_key.GetAsUTF8(), in_text.GetAsUTF8(), in_code});
                return (0 != m_pauseAt) && (m_messages.size() == m_pauseAt);
            }

            std::vector<Delivered> m_messages;

        private:
            std::size_t m_pauseAt;
        };

        std::string Document(const std::string& in_body)
        {
            return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Messages>\n" + in_body + "</Messages>\n";
        }

        // The index goes into the key, the code and the text alike, so a lost or repeated message
        // can be recognised from each of them: 4 gives "Key4", code 4 and "Text number 4".
        std::string ErrorElement(int in_index)
        {
            return "    <Error Key=\"Key" + std::to_string(in_index) + "\" NativeErrorCode=\"" +
                   std::to_string(in_index) + "\">Text number " + std::to_string(in_index) + "</Error>\n";
        }

        // A document of exactly in_size bytes holding as many messages as fit.
        std::string DocumentOfSize(std::size_t in_size, int& out_count)
        {
            std::string body = "  <Package DefaultComponent=\"Comp\" ID=\"100\">\n";
            const std::string close = "  </Package>\n";
            out_count = 0;
            // Measures the complete document with one more element and all closing tags, and stops
            // before the element that would not fit. For 300 bytes the frame takes 120 and each of
            // the first elements 64, so two fit (248) and a third (312) does not.
            while (Document(body + ErrorElement(out_count + 1) + close).size() <= in_size)
            {
                body += ErrorElement(++out_count);
            }
            std::string document = Document(body + close);
            // White space is allowed after the root element, so the padding makes the size exact
            // without touching a message; the 300 byte document gets 52 spaces. The subtraction is
            // unsigned, so in_size must not be below the size of the document without messages.
            document.append(in_size - document.size(), ' ');
            return document;
        }

        class ParserContextTest : public testing::Test
        {
        protected:
            // The context gets the file through the AutoPtr but only the address of m_names, which
            // stays with the fixture. Each call uses the same file name, so a test should be done
            // with one context before it opens the next. An exception raised while opening passes
            // through to the test, as EmptyFileIsRefused expects.
            std::unique_ptr<ParserContext> Open(const std::string& in_content, bool in_prefix = true)
            {
                const std::string path = m_folder.Write("messages.xml", in_content);
                Support::AutoPtr<Support::IFile> file(
                    new Support::BinaryFile(drovo_wstring(path), Support::OPENMODE_READONLY, nullptr, true));
                return std::make_unique<ParserContext>(std::move(file), &m_names, in_prefix);
            }

            // Runs passes until the end; the error text of a failing pass, else "".
            std::string ParseAll(ParserContext& io_context, RecordingSink& io_sink)
            {
                try
                {
                    // A true result means the pass was paused and the context can go on, so the
                    // loop body has nothing to do. One sink collects the messages of all passes.
                    // Exceptions other than runtime_error are not caught and fail the test.
                    while (io_context.ParseXMLFile(io_sink))
                    {
                    }
                }
                catch (const std::runtime_error& e)
                {
                    return e.what();
                }
                return "";
            }

            // The document has to stay on disk while a context reads it, so the folder belongs to
            // the fixture and not to Open.
            TempFolder m_folder;
            ComponentNameMap m_names;
            TestSupport::ScopedDriverServices m_driver;
        };

        TEST_F(ParserContextTest, FilesOfEverySizeAroundTheBufferLoadCompletely)
        {
            // These sizes put the end of the document inside the first buffer, one byte before, on
            // and one byte after a buffer boundary, on later boundaries, and a little way into a
            // fourth buffer. Elements that straddle a boundary have to come out whole.
            for (const std::size_t size : {std::size_t{300}, ParserContext::BUFFER_SIZE - 1, ParserContext::BUFFER_SIZE,
                                           ParserContext::BUFFER_SIZE + 1, 2 * ParserContext::BUFFER_SIZE,
                                           3 * ParserContext::BUFFER_SIZE, 3 * ParserContext::BUFFER_SIZE + 17})
            {
                int count = 0;
                const std::string document = DocumentOfSize(size, count);
                ASSERT_EQ(size, document.size());
                auto context = Open(document);
                RecordingSink sink;
                EXPECT_EQ("", ParseAll(*context, sink)) << size;
                ASSERT_EQ(static_cast<std::size_t>(count), sink.m_messages.size()) << size;
                // The last message carries the number count, so a lost tail shows up here. The
                // delivered text is the component in brackets, the native code in parentheses and
                // then the element text: at 300 bytes this is "[Comp] (2) Text number 2".
                EXPECT_EQ("[Comp] (" + std::to_string(count) + ") Text number " + std::to_string(count),
                          sink.m_messages.back().m_text);
                EXPECT_EQ(ParserContext::STOPPED, context->GetState());
                // A context that has reached the end may be asked again; it answers false and does
                // not start over.
                EXPECT_FALSE(context->ParseXMLFile(sink));
            }
        }

        // Three passes over one context, each with its own sink, show that the position belongs to
        // the context and not to the sink. The pause must neither drop nor repeat the message at
        // which it was requested.
        TEST_F(ParserContextTest, PausesAtTheSinksRequestAndResumesWhereItStopped)
        {
            int count = 0;
            auto context = Open(DocumentOfSize(3 * ParserContext::BUFFER_SIZE, count));
            RecordingSink first(3);
            EXPECT_TRUE(context->ParseXMLFile(first));
            ASSERT_EQ(3u, first.m_messages.size());
            RecordingSink second(1);
            EXPECT_TRUE(context->ParseXMLFile(second));
            ASSERT_EQ(1u, second.m_messages.size());
            // The first sink stopped after message 3, so the next pass has to begin with message
            // 4.
            EXPECT_EQ("Key4", second.m_messages[0].m_key);
            RecordingSink rest;
            EXPECT_FALSE(context->ParseXMLFile(rest));
            // The first two sinks took 3 + 1 messages, which leaves count - 4 for the one that
            // never pauses.
            EXPECT_EQ(static_cast<std::size_t>(count - 4), rest.m_messages.size());
        }

        // The name in brackets is looked up in order: the map entry for the package ID, then the
        // Component attribute of the Error element, then the DefaultComponent of the package.
        // Message B, which has its own Component, tells the steps apart: "Own" while the map is
        // empty, "Mapped" once it holds ID 7.
        TEST_F(ParserContextTest, ComponentPrefixChoosesMapThenErrorThenPackageName)
        {
            const std::string document =
                Document("<Package DefaultComponent=\"Pkg\" ID=\"7\">"
                         "<Error Key=\"A\" NativeErrorCode=\"1\">a &amp; b</Error>"
                         "<Error Key=\"B\" NativeErrorCode=\"-2\" Component=\"Own\" Params=\"3\">x</Error>"
                         "<Error Key=\"C\" NativeErrorCode=\"3\"></Error>"
                         "</Package>");
            {
                auto context = Open(document);
                RecordingSink sink;
                EXPECT_EQ("", ParseAll(*context, sink));
                ASSERT_EQ(3u, sink.m_messages.size());
                // The entity arrives decoded. An XML parser may report the text around it in
                // several pieces, so this also shows that the pieces are joined.
                EXPECT_EQ("[Pkg] (1) a & b", sink.m_messages[0].m_text);
                EXPECT_EQ(7, sink.m_messages[0].m_componentId);
                EXPECT_EQ("[Own] (-2) x", sink.m_messages[1].m_text);
                EXPECT_EQ(-2, sink.m_messages[1].m_code);
                // An element without text is still delivered. Its prefix and the space behind it
                // remain, and a debug record names its key.
                EXPECT_EQ("[Pkg] (3) ", sink.m_messages[2].m_text);
                EXPECT_TRUE(m_driver.GetLog().Contains(Support::LOG_DEBUG, "Message for messagekey 'C'"));
            }
            // The map is keyed by the ID attribute of the package, here 7, and not by a component
            // name.
            m_names[7] = drovo_wstring(u"Mapped");
            {
                auto context = Open(document);
                RecordingSink sink;
                ParseAll(*context, sink);
                ASSERT_EQ(3u, sink.m_messages.size());
                EXPECT_EQ("[Mapped] (-2) x", sink.m_messages[1].m_text);
            }
            {
                auto context = Open(document, false);
                RecordingSink sink;
                ParseAll(*context, sink);
                // Without the prefix only the bracketed component is dropped; the native code
                // stays in front of the text.
                EXPECT_EQ("(1) a & b", sink.m_messages[0].m_text);
            }
        }

        // Most faults give the same exception text, so the table also names a piece of the logged
        // record that tells them apart. No case has a complete, valid message ahead of its fault,
        // which is why the sink must stay empty in each of them.
        TEST_F(ParserContextTest, BadFilesFailWithTheirErrorAndDeliverNothingBroken)
        {
            const struct
            {
                const char* m_name;
                std::string m_content;
                const char* m_error;
                // Null where the exception text alone identifies the fault and no log record is
                // looked for.
                const char* m_logged;
            } cases[] = {
                {"no package", Document(""), "Error message file contained no package tag.", nullptr},
                {"wrong root", "<Other><Inner/></Other>", "XML_Parse() failed while parsing error message file.",
                 "Unexpected end tag."},
                {"malformed", Document("<Package DefaultComponent=\"P\" ID=\"1\"><Error>"),
                 "XML_Parse() failed while parsing error message file.", "Parsing error occurred"},
                {"missing key",
                 Document("<Package DefaultComponent=\"P\" ID=\"1\"><Error NativeErrorCode=\"1\">t</Error></Package>"),
                 "XML_Parse() failed while parsing error message file.", "'Error' element with no 'Key' attribute"},
                {"missing code",
                 Document("<Package DefaultComponent=\"P\" ID=\"1\"><Error Key=\"K\">t</Error></Package>"),
                 "XML_Parse() failed while parsing error message file.", "'Error' element with no 'NativeErrorCode'"},
                {"missing component",
                 Document("<Package ID=\"1\"><Error Key=\"K\" NativeErrorCode=\"1\">t</Error></Package>"),
                 "XML_Parse() failed while parsing error message file.",
                 "'Package' element with no 'DefaultComponent'"},
                {"bad id",
                 Document("<Package DefaultComponent=\"P\" ID=\"x1\"><Error Key=\"K\" "
                          "NativeErrorCode=\"1\">t</Error></Package>"),
                 "XML_Parse() failed while parsing error message file.", "Exception occured at line"},
                {"nested element",
                 Document("<Package DefaultComponent=\"P\" ID=\"1\"><Error Key=\"K\" "
                          "NativeErrorCode=\"1\">t<b>x</b></Error></Package>"),
                 "XML_Parse() failed while parsing error message file.", "Unexpected nested element 'b'"},
                {"unknown element under Package",
                 Document("<Package DefaultComponent=\"P\" ID=\"1\"><Note>n</Note><Error Key=\"K\" "
                          "NativeErrorCode=\"1\">t</Error></Package>"),
                 "XML_Parse() failed while parsing error message file.", "Unexpected element 'Note'"},
                {"unknown element under Messages",
                 Document("<Info/><Package DefaultComponent=\"P\" ID=\"1\"><Error Key=\"K\" "
                          "NativeErrorCode=\"1\">t</Error></Package>"),
                 "XML_Parse() failed while parsing error message file.", "Unexpected element 'Info'"},
            };
            // Context and sink are new for each case, but the log is the fixture's and keeps
            // earlier records. A new case therefore needs a logged text that no earlier case
            // produces.
            for (const auto& c : cases)
            {
                auto context = Open(c.m_content);
                RecordingSink sink;
                EXPECT_EQ(c.m_error, ParseAll(*context, sink)) << c.m_name;
                EXPECT_TRUE(sink.m_messages.empty()) << c.m_name;
                EXPECT_EQ(ParserContext::STOPPED, context->GetState()) << c.m_name;
                // After a failure the context is stopped and reports -1 in place of a line number.
                EXPECT_EQ(-1, context->GetCurrentLineNumber()) << c.m_name;
                if (nullptr != c.m_logged)
                {
                    EXPECT_TRUE(m_driver.GetLog().Contains(Support::LOG_ERROR, c.m_logged)) << c.m_name;
                }
            }
        }

        TEST_F(ParserContextTest, StopInALaterBufferKeepsTheMessagesBeforeIt)
        {
            int count = 0;
            std::string document = DocumentOfSize(2 * ParserContext::BUFFER_SIZE, count);
            const std::string bad = "<Error NativeErrorCode=\"9\">late</Error>";
            // The faulty element goes in as the last child of the package. DocumentOfSize leaves
            // less padding than one element takes, so this spot lies close to the end of the
            // second buffer, behind all the good messages.
            document.insert(document.rfind("  </Package>"), bad);
            auto context = Open(document);
            RecordingSink sink;
            EXPECT_EQ("XML_Parse() failed while parsing error message file.", ParseAll(*context, sink));
            // The failure does not take back what was already delivered: every message ahead of
            // the faulty element stays with the sink.
            EXPECT_EQ(static_cast<std::size_t>(count), sink.m_messages.size());
        }

        TEST_F(ParserContextTest, EmptyFileIsRefused)
        {
            try
            {
                // The refusal comes from opening, before any call of ParseXMLFile. If nothing is
                // thrown, the next statement records the failure.
                Open("");
                ADD_FAILURE() << "an empty file was accepted";
            }
            catch (const std::runtime_error& e)
            {
                EXPECT_STREQ("Error message file was empty.", e.what());
            }
            EXPECT_TRUE(m_driver.GetLog().Contains(Support::LOG_ERROR, "was empty."));
        }

        // Covers an internal entity, an external entity that names a file, and an external
        // document type that names a file. The third document uses no entity at all and is
        // otherwise well formed, so it fails because of the declaration itself.
        TEST_F(ParserContextTest, DocumentTypesAndEntitiesAreRefused)
        {
            // A real file with a recognisable text, so that reading it would leave a trace the
            // loop below can find.
            const std::string secret = m_folder.Write("secret.txt", "SECRET-CONTENT");
            const std::string cases[] = {
                "<?xml version=\"1.0\"?><!DOCTYPE Messages [<!ENTITY boom \"EXPANDED\">]>"
                "<Messages><Package DefaultComponent=\"P\" ID=\"1\"><Error Key=\"K\" "
                "NativeErrorCode=\"1\">&boom;</Error>"
                "</Package></Messages>",
                "<?xml version=\"1.0\"?><!DOCTYPE Messages [<!ENTITY ext SYSTEM \"file://" + secret +
                    "\">]>"
                    "<Messages><Package DefaultComponent=\"P\" ID=\"1\"><Error Key=\"K\" "
                    "NativeErrorCode=\"1\">&ext;</Error>"
                    "</Package></Messages>",
                "<?xml version=\"1.0\"?><!DOCTYPE Messages SYSTEM \"file://" + secret +
                    "\">"
                    "<Messages><Package DefaultComponent=\"P\" ID=\"1\"><Error Key=\"K\" "
                    "NativeErrorCode=\"1\">t</Error>"
                    "</Package></Messages>",
            };
            for (const std::string& document : cases)
            {
                auto context = Open(document);
                RecordingSink sink;
                EXPECT_EQ("XML_Parse() failed while parsing error message file.", ParseAll(*context, sink)) << document;
                EXPECT_TRUE(sink.m_messages.empty()) << document;
                // Entity text could also surface in an error record without reaching the sink, so
                // the log is searched as well.
                for (const auto& record : m_driver.GetLog().GetRecords())
                {
                    EXPECT_EQ(std::string::npos, record.m_text.find("EXPANDED"));
                    EXPECT_EQ(std::string::npos, record.m_text.find("SECRET-CONTENT"));
                }
            }
            EXPECT_TRUE(m_driver.GetLog().Contains(Support::LOG_ERROR, "Document type declaration refused"));
        }

        TEST_F(ParserContextTest, WithoutAnInstalledDriverNothingIsLogged)
        {
            TestSupport::ScopedDriverServices* none = nullptr;
            // Taken out before Open, so that opening as well as parsing runs without services. The
            // document lacks a NativeErrorCode, a fault that is logged when a driver is installed.
            DSIDriverServices::Install(none);
            auto context =
                Open(Document("<Package DefaultComponent=\"P\" ID=\"1\"><Error Key=\"K\">t</Error></Package>"));
            RecordingSink sink;
            EXPECT_EQ("XML_Parse() failed while parsing error message file.", ParseAll(*context, sink));
            // The fixture's log can still be read while it is not installed; no record in it means
            // that the failure was reported by the exception alone.
            EXPECT_TRUE(m_driver.GetLog().GetRecords().empty());
            // Puts the fixture's services back, so that teardown finds them installed as the
            // fixture left them.
            DSIDriverServices::Install(&m_driver);
        }

    } // namespace
} // namespace Drovo::DSI
