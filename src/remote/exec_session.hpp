#pragma once
// A remote-command session joined to the user's terminal: standard input pumped to the remote
// command, its output and errors written as they arrive, the window size followed in terminal
// mode, and the terminal mode and the connection put back on every way out.

#include <string>

#include "core/client.hpp"

namespace skorra::remote {

// Dials the session at `path` (see exec::execPath) and runs it until the platform ends it. With
// `terminal`, standard input is put into raw mode (the session goes on without it when that
// fails) and the size of the terminal on standard output is sent at the start and after every
// change. Standard input is read by a thread that is never stopped: it ends with the process.
//
// Returns when the remote command ended with exit code 0. After another code, closes the
// connection with a closing handshake, restores the terminal and ends the process with
// exec::processStatus of that code. Any other end of the connection throws its text.
void runExecSession(const Client& client, const std::string& path, bool terminal);

}  // namespace skorra::remote
