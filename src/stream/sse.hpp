#pragma once
// The client's one reader of server-sent event streams.

#include <functional>
#include <string>

#include "core/client.hpp"
#include "stream/event_parser.hpp"

namespace skorra {

// Opens the event stream at client.base + path (a path built with seg() and Query) and hands
// every delivered event to onEvent until it returns false or the server ends the stream; both
// are a success. The request carries "Accept: text/event-stream" and the bearer token when one is
// known, nothing else of the client's own, and has no time limit.
//
// afterRead runs after the events of each network read have been handed over: handlers that
// gather their output per read write it out there, so lines appear as they arrive.
//
// Throws ApiError for a status of 400 or above (from the error envelope, "HTTP %d" without a
// message), the HTTP client's text for a transport or read failure, and Error for a line over
// 2 MiB or an event whose data lines add up to more than 32 MiB. An exception thrown by onEvent or
// afterRead ends the stream and passes through.
void streamSSE(Client& client, const std::string& path, const stream::EventHandler& onEvent,
               const std::function<void()>& afterRead = {});

}  // namespace skorra
