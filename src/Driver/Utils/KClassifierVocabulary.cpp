/*
 * Builds, on first use, the one HTTP reply that later calls return by reference, and pins the
 * comment pattern's length at compile time.
 */
#include "Driver/Utils/KClassifierVocabulary.h"

#include "Support/Immortal.h"

namespace Drovo::Kevra::ClassifierVocabulary
{
    static_assert(COMMENT.size() == 50);

    const std::string& GetSignInReply()
    {
        static const Support::Immortal<std::string> s_reply = []
        {
            const std::string body = "<!DOCTYPE html><html><body>\n"
                                     "Thank you for using Drovo's ODBC Driver for Ombrix Corvalyn!\n"
                                     "You may now close the window.</body></html>";
            // The length is taken from the finished body, so changed wording needs no second edit.
            return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                   "\r\nConnection: close\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + body;
        }();
        return s_reply;
    }
}
