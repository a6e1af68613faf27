#pragma once

namespace tolvane::remote {

// Writes a bodiless answer with "Connection: close" straight onto a connection's socket and ends
// the sending side, for a moment the server library takes no answer and would close the
// connection without a word (a body that passes the cap as it arrives). Never blocks; a socket
// that cannot take the few bytes at once gets nothing.
void sendClosingAnswer(int socket, int status);

}  // namespace tolvane::remote
