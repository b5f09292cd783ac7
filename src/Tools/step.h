#ifndef DROVO_TOOLS_STEP_H
#define DROVO_TOOLS_STEP_H

#include <cstdint>

namespace Drovo::Support
{
    /* The step channel through which a host test program paces the driver's threads: one per host
 * thread, found by the driver in a thread-local slot whose key the host hands over. A step is the
 * prefix and the step name sent with its NUL; the host answers with one zero byte when the thread
 * may go on. Channels only ever connect to the loopback interface. */

#define STEP_MAX_TEXT 998 /* longest step text (prefix and name), without the NUL */
#define STEP_DEFAULT_PORT 5305

    typedef struct step_channel
    {
        int32_t sock;                   /* connected socket, -1 once closed */
        char prefix[STEP_MAX_TEXT + 2]; /* "@" name ":" NUL-terminated */
    } step_channel;

    /* A channel to the peer named by the environment variable "STEP" ("name:host:port", host and port
 * optional, port 5305 by default), or null. in_name (when not null or empty) overrides the name
 * field. A host that is not a loopback address is refused. */
    step_channel* step_open(const char* in_name);

    /* Closes the socket and frees the channel; null does nothing. */
    void step_close(step_channel* io_channel);

    /* Sends the text (without the prefix) and waits for the host's zero byte. A broken exchange closes
 * the socket and marks the channel closed; null or closed channels do nothing. */
    void step_send(step_channel* io_channel, const char* in_text);

    /* The exchange of one step on a channel: sends in_text with its NUL, reads one byte that must be
 * 0; otherwise closes the channel's socket. Shared by step_send and the driver's step recorder. */
    void step_exchange(step_channel* io_channel, const char* in_text);
}

#endif
