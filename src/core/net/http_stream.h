// Downloads whose body is handed over piece by piece as it arrives, for
// files too large to hold (the update installer). http_stream_linux.cc
// implements it on libcurl, http_stream_windows.cc on WinHTTP.
//
// Thread safety: may be called from any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/net/http_client.h"

namespace orv {

struct StreamRequest {
  std::string url;
  HttpHeaders headers;
  double connect_timeout = 60;  // seconds to connect
  double read_timeout = 60;     // seconds that may pass without a received byte
};

// Sends a GET (redirects followed, nothing decompressed). For a final answer
// in 2xx, on_head gets its status and headers (body empty) before any of the
// body, then on_data gets the body in pieces of any size. Either callback
// may throw to abort; the exception then comes out of http_stream.
// Throws HttpError for a final status outside 2xx (with the start of its
// body) and TransportError for no answer, a time-out, or an answer that
// ends before its announced length.
void http_stream(const StreamRequest& request, const std::function<void(const HttpResponse& head)>& on_head,
                 const std::function<void(std::string_view piece)>& on_data);

}  // namespace orv
