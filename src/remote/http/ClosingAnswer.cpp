/*
 * Writes a bodiless status answer, its reason phrase from the server library, onto the raw socket
 * without blocking or raising SIGPIPE, then closes the sending side.
 */
#include "remote/http/ClosingAnswer.h"

#include <microhttpd.h>
#include <sys/socket.h>

#include <string>

namespace tolvane::remote {

void sendClosingAnswer(int socket, int status) {
    const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " +
                               MHD_get_reason_phrase_for(static_cast<unsigned>(status)) +
                               "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    ::send(socket, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(socket, SHUT_WR);
}

}  // namespace tolvane::remote
