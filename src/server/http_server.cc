#include "server/http_server.h"

// clang-format off
// Asio 1.74 uses std::exchange without including <utility> itself.
#include <utility>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/span.hpp>
#include <boost/beast/http.hpp>
// clang-format on

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <ctime>
#include <limits>
#include <list>
#include <system_error>

#include "core/util/clock.h"
#include "core/util/gzip.h"
#include "core/util/json.h"
#include "core/util/mutex.h"
#include "core/util/strings.h"
#include "server/handler_pool.h"

namespace orv::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using beast::error_code;

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

using Parser = http::request_parser<http::string_body>;

std::string_view sv(beast::string_view s) { return {s.data(), s.size()}; }

constexpr const char* kBadLine = "Неверная строка запроса";
constexpr const char* kBadHeader = "Неверная строка заголовка";
constexpr const char* kBadLength = "Неверная длина тела запроса";
constexpr const char* kLengthAndEncoding = "Запрос отклонён: указаны и Content-Length, и Transfer-Encoding";

void limit(Parser& p, const ServerLimits& lim) {
  p.header_limit(static_cast<std::uint32_t>(
      std::min<size_t>(lim.max_header_bytes, std::numeric_limits<std::uint32_t>::max())));
  p.body_limit(lim.max_body_bytes);
  p.eager(false);
}

// True when the request line ends in "HTTP/" and a version number the reader
// does not take (2, 2.0, 9.9): told apart from a line that is no request line.
bool names_another_version(std::string_view bytes) {
  auto end = bytes.find("\r\n");
  if (end == std::string_view::npos) return false;
  std::string_view line = bytes.substr(0, end);
  auto sp = line.rfind(' ');
  if (sp == std::string_view::npos) return false;
  std::string_view v = line.substr(sp + 1);
  if (v.size() <= 5 || v.substr(0, 5) != "HTTP/") return false;
  return std::all_of(v.begin() + 5, v.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

bool is_http_error(const error_code& ec) {
  return ec.category() == http::make_error_code(http::error::need_more).category();
}

// The verdict on the head the parser read (`ec` its error; `raw` the bytes
// it read from, for the version of a refused request line).
RequestHead judge_head(const Parser& parser, const error_code& ec, std::string_view raw) {
  RequestHead out;
  out.complete = true;
  auto fail = [&out](int status, std::string message) {
    out.status = status;
    out.error = std::move(message);
    return out;
  };
  const auto& msg = parser.get();
  if (ec) {
    if (ec == http::error::header_limit) return fail(431, "Заголовки запроса слишком велики");
    if (ec == http::error::body_limit) return fail(413, "Тело запроса слишком велико");
    if (ec == http::error::bad_version && names_another_version(raw))
      return fail(505, "Версия HTTP не поддерживается");
    if (msg.target().empty()) return fail(400, kBadLine);  // the request line itself
    bool has_length = msg.count(http::field::content_length) > 0;
    bool has_encoding = msg.count(http::field::transfer_encoding) > 0;
    // A length next to a transfer encoding leaves the body's end to whoever
    // reads it: a request smuggled past a front looks like this.
    if (ec == http::error::bad_content_length) {
      if (has_encoding) return fail(400, kLengthAndEncoding);
      if (has_length) return fail(400, "Повторяющийся заголовок content-length");
      return fail(400, kBadLength);
    }
    if (ec == http::error::bad_transfer_encoding && has_length) return fail(400, kLengthAndEncoding);
    return fail(400, kBadHeader);
  }
  if (msg.version() != 10 && msg.version() != 11) return fail(505, "Версия HTTP не поддерживается");
  Request& req = out.request;
  for (const auto& f : msg) {
    std::string name = lower(sv(f.name_string()));
    // Two Hosts, Origins or lengths make the checks of the front (and the
    // body's end) ambiguous: such a request is refused whole.
    if ((name == "host" || name == "origin" || name == "content-length") && req.has_header(name))
      return fail(400, "Повторяющийся заголовок " + name);
    req.headers.emplace_back(std::move(name), std::string(sv(f.value())));
  }
  req.method = std::string(sv(msg.method_string()));
  if (req.method != "GET" && req.method != "POST") return fail(501, "Метод не поддерживается");
  req.target = std::string(sv(msg.target()));
  auto q = req.target.find('?');
  req.path = req.target.substr(0, q);
  if (q != std::string::npos) req.query = req.target.substr(q + 1);
  return out;
}

std::string http_date() {
  // RFC 7231 date in GMT, e.g. "Sun, 20 Dec 2026 10:00:00 GMT".
  std::time_t t = static_cast<std::time_t>(orv::clock().now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

Reply plain_error(int status, const std::string& message) {
  Reply r;
  r.status = status;
  r.content_type = "application/json; charset=utf-8";
  r.body = dump_compact(Json{{"error", message}});
  return r;
}

std::chrono::milliseconds millis(double seconds) {
  return std::chrono::milliseconds(static_cast<long long>(std::max(0.0, seconds) * 1000));
}

}  // namespace

RequestHead parse_request_head(std::string_view bytes, const ServerLimits& limits) {
  Parser parser;
  limit(parser, limits);
  error_code ec;
  parser.put(asio::buffer(bytes.data(), bytes.size()), ec);
  if (ec == http::error::need_more || (!ec && !parser.is_header_done())) return RequestHead{};
  return judge_head(parser, ec, bytes);
}

std::string Request::header(std::string_view name) const {
  std::string want = lower(name);
  for (const auto& [k, v] : headers)
    if (k == want) return v;
  return "";
}

bool Request::has_header(std::string_view name) const {
  std::string want = lower(name);
  for (const auto& [k, v] : headers)
    if (k == want) return true;
  return false;
}

std::optional<std::string> Request::query_value(std::string_view name) const {
  auto all = query_values(name);
  if (all.empty()) return std::nullopt;
  return all.front();
}

std::vector<std::string> Request::query_values(std::string_view name) const {
  std::vector<std::string> out;
  for (const std::string& pair : split(query, "&")) {
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    std::string key = url_decode(pair.substr(0, eq));
    if (key != name) continue;
    if (eq == std::string::npos) continue;
    std::string value = url_decode(pair.substr(eq + 1));
    if (!value.empty()) out.push_back(std::move(value));
  }
  return out;
}

const std::string& PreparedBody::plain() const {
  if (have_plain_) return plain_;
  std::call_once(plain_once_, [this] {
    plain_ = gzip_decompress(gzipped_);
    plain_made_.store(true, std::memory_order_release);
  });
  return plain_;
}

const std::string& PreparedBody::gzipped() const {
  if (have_gzipped_) return gzipped_;
  std::call_once(gzipped_once_, [this] {
    gzipped_ = gzip_compress(plain_, 1);
    gzipped_made_.store(true, std::memory_order_release);
  });
  return gzipped_;
}

const char* status_reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "Unknown";
  }
}

class HttpConnection;

// What the connections share: the handler, the limits, the count of open
// connections and those waiting for a request, oldest first.
struct HttpServer::Core {
  Core(Handler h, ServerLimits l, QuickHandler q) : handler(std::move(h)), quick(std::move(q)), limits(l) {}
  ~Core() { pool.stop(); }

  // Asks the connection that has waited longest for (the rest of) a request
  // to close; false when none waits.
  bool evict_oldest();
  // Takes the next connection, and so on until stopped.
  void accept();

  std::weak_ptr<Core> self;  // held by each running handler
  const Handler handler;
  const QuickHandler quick;
  const ServerLimits limits;
  HandlerPool pool;
  std::atomic<int> open{0};
  std::atomic<bool> stopping{false};
  Mutex waiting_mu;
  std::list<std::weak_ptr<HttpConnection>> waiting GUARDED_BY(waiting_mu);
  // Last, so that it goes first: the connections its handlers hold still
  // find the members above when they end.
  asio::io_context ioc;
  tcp::acceptor acceptor{ioc};
  asio::steady_timer accept_pause{ioc};
};

// One connection, on a strand of its own: it waits for a request (the idle
// time, then the head's and the body's time), hands it to the pool, writes
// the reply and waits for the next one while the client keeps it alive.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(HttpServer::Core& core, tcp::socket socket, bool counted)
      : core_(core), socket_(std::move(socket)), timer_(socket_.get_executor()), counted_(counted) {
    if (counted_) core_.open.fetch_add(1);
  }
  ~HttpConnection() {
    {
      MutexLock g(core_.waiting_mu);
      if (listed_) core_.waiting.erase(pos_);
    }
    uncount();
  }

  // Starts serving; listed as waiting at once, so a burst of connections can
  // always make room for the next.
  void start() {
    list();
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->read_next(); });
  }
  // Answers 503 and closes: no room, and no one to make it.
  void refuse_busy() {
    asio::post(socket_.get_executor(),
               [self = shared_from_this()] { self->refuse(503, "Слишком много соединений"); });
  }
  // Called by evict_oldest, the connection already taken off the list.
  void evict() {
    asio::post(socket_.get_executor(), [self = shared_from_this()] {
      if (self->wait_ == Wait::none) return;  // its request came in meanwhile
      self->evicted_ = true;
      error_code ec;
      self->socket_.cancel(ec);
    });
  }

  bool listed_ = false;  // under core_.waiting_mu
  std::list<std::weak_ptr<HttpConnection>>::iterator pos_;

 private:
  enum class Wait { none, idle, head, body, drain };

  void list() {
    MutexLock g(core_.waiting_mu);
    if (listed_) return;
    pos_ = core_.waiting.insert(core_.waiting.end(), weak_from_this());
    listed_ = true;
  }
  void unlist() {
    MutexLock g(core_.waiting_mu);
    if (listed_) core_.waiting.erase(pos_);
    listed_ = false;
  }

  // The time limit of the current wait: when it passes, the pending read is
  // cancelled (and answered by its handler), or a draining socket closed.
  void arm(double seconds) {
    ++timer_gen_;
    timed_out_ = false;
    timer_.expires_after(millis(seconds));
    timer_.async_wait([self = shared_from_this(), gen = timer_gen_](const error_code& ec) {
      if (ec || gen != self->timer_gen_) return;
      self->timed_out_ = true;
      error_code ignored;
      if (self->wait_ == Wait::drain)
        self->socket_.close(ignored);
      else
        self->socket_.cancel(ignored);
    });
  }
  void disarm() {
    ++timer_gen_;
    timer_.cancel();
  }
  bool cut_short(const error_code& ec) const {
    return ec == asio::error::operation_aborted && (timed_out_ || evicted_);
  }

  void read_next() {
    if (core_.stopping.load()) return close_now();
    evicted_ = false;
    parser_.emplace();
    limit(*parser_, core_.limits);
    list();
    if (buffer_.size() > 0) return read_head();  // the next request is already here
    wait_ = Wait::idle;
    arm(core_.limits.idle_timeout);
    socket_.async_read_some(buffer_.prepare(16384),
                            [self = shared_from_this()](const error_code& ec, size_t n) {
                              self->disarm();
                              if (ec) {
                                // Bytes already on their way tell a request cut short (408) from an
                                // idle connection (closed).
                                error_code ignored;
                                if (self->cut_short(ec) && self->socket_.available(ignored) > 0)
                                  return self->refuse(408, "Запрос не пришёл целиком вовремя");
                                return self->close_now();
                              }
                              self->buffer_.commit(n);
                              self->read_head();
                            });
  }

  void read_head() {
    wait_ = Wait::head;
    arm(core_.limits.head_timeout);
    http::async_read_header(socket_, buffer_, *parser_,
                            [self = shared_from_this()](const error_code& ec, size_t) {
                              self->disarm();
                              self->on_head(ec);
                            });
  }

  void on_head(const error_code& ec) {
    if (cut_short(ec)) return refuse(408, "Запрос не пришёл целиком вовремя");
    if (ec && (!is_http_error(ec) || ec == http::error::end_of_stream || ec == http::error::partial_message))
      return close_now();
    auto data = buffer_.cdata();
    RequestHead head =
        judge_head(*parser_, ec, std::string_view(static_cast<const char*>(data.data()), data.size()));
    if (head.status != 0) return refuse(head.status, head.error);
    request_ = std::move(head.request);
    const auto& msg = parser_->get();
    keep_alive_ = msg.keep_alive();
    version_ = msg.version();
    if (parser_->is_done()) return on_complete();
    if (version_ == 11 && beast::iequals(msg[http::field::expect], "100-continue")) {
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      wait_ = Wait::body;
      arm(core_.limits.body_timeout);
      return asio::async_write(socket_, asio::buffer(kContinue),
                               [self = shared_from_this()](const error_code& e, size_t) {
                                 if (e) return self->on_body(e);
                                 self->read_body(false);
                               });
    }
    read_body(true);
  }

  void read_body(bool arm_now) {
    wait_ = Wait::body;
    if (arm_now) arm(core_.limits.body_timeout);
    http::async_read(socket_, buffer_, *parser_, [self = shared_from_this()](const error_code& ec, size_t) {
      self->disarm();
      self->on_body(ec);
    });
  }

  void on_body(const error_code& ec) {
    if (cut_short(ec)) return refuse(400, "Тело запроса короче, чем указано в Content-Length");
    if (ec == http::error::body_limit) return refuse(413, "Тело запроса слишком велико");
    if (ec && is_http_error(ec) && ec != http::error::end_of_stream && ec != http::error::partial_message)
      return refuse(400, kBadLength);
    if (ec) return close_now();
    on_complete();
  }

  // The whole request is here: answered at once when the quick handler can,
  // else its handler runs on the pool, and the reply is written on this
  // connection's strand when it returns.
  void on_complete() {
    wait_ = Wait::none;
    unlist();
    request_.body = std::move(parser_->get().body());
    if (core_.quick) {
      std::optional<Reply> reply;
      try {
        reply = core_.quick(request_);
      } catch (...) {
        // Declined: the handler gives the failure its reply.
      }
      if (reply) {
        request_ = Request{};
        return write(std::move(*reply));
      }
    }
    auto self = shared_from_this();
    // `core` first: captures go in reverse order, and the connection's end
    // still reads the core.
    bool queued = core_.pool.run([core = core_.self.lock(), self, req = std::move(request_)] {
      Reply reply;
      try {
        reply = self->core_.handler(req);
      } catch (...) {
        // The handler maps its own failures; anything that still escapes gets
        // the unexpected failure's reply.
        reply = plain_error(500, "Внутренняя ошибка программы");
      }
      asio::post(self->socket_.get_executor(),
                 [self, reply = std::move(reply)]() mutable { self->write(std::move(reply)); });
    });
    if (!queued) refuse(503, "Слишком много соединений");
  }

  void refuse(int status, const std::string& message) {
    keep_alive_ = false;
    if (version_ != 10) version_ = 11;
    write(plain_error(status, message));
  }

  void write(Reply reply) {
    if (core_.stopping.load()) return close_now();
    wait_ = Wait::none;
    unlist();
    reply_ = std::move(reply);
    if (reply_.drop) return close_gracefully();
    const std::string& body = reply_.bytes();
    // An answer announced longer than it is (a cut-off download) ends with
    // the connection.
    bool keep = keep_alive_ && reply_.announced_length <= body.size();
    auto& res = response_.emplace();
    res.version(version_ == 10 ? 10 : 11);
    res.result(static_cast<unsigned>(reply_.status));
    res.reason(status_reason(reply_.status));
    res.set(http::field::server, "Orvane");
    res.set(http::field::date, http_date());
    if (!reply_.content_type.empty()) res.set(http::field::content_type, reply_.content_type);
    for (const auto& [k, v] : reply_.headers) res.insert(k, v);
    res.content_length(std::max(body.size(), reply_.announced_length));
    res.keep_alive(keep);
    res.body() = beast::span<const char>(body.data(), body.size());
    http::async_write(socket_, res, [self = shared_from_this(), keep](const error_code& ec, size_t) {
      self->response_.reset();
      self->reply_ = Reply{};  // a kept connection holds no body between requests
      if (ec) return self->close_now();
      if (keep) return self->read_next();
      self->close_gracefully();
    });
  }

  // A closing connection makes room at once: it holds no request, and its
  // drain ends within a second.
  void uncount() {
    if (counted_) core_.open.fetch_sub(1);
    counted_ = false;
  }

  // Ends our side, then reads what the client still sends, briefly, so the
  // reply is not cut off by a reset when unread request bytes remain.
  void close_gracefully() {
    wait_ = Wait::drain;
    unlist();
    uncount();
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    arm(1.0);
    drain();
  }
  void drain() {
    socket_.async_read_some(asio::buffer(sink_), [self = shared_from_this()](const error_code& ec, size_t) {
      if (ec) return self->close_now();
      self->drain();
    });
  }

  void close_now() {
    wait_ = Wait::none;
    unlist();
    uncount();
    disarm();
    error_code ignored;
    socket_.close(ignored);
  }

  HttpServer::Core& core_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  bool counted_;  // in core_.open; on the strand after the start
  Wait wait_ = Wait::none;
  unsigned timer_gen_ = 0;
  bool timed_out_ = false;
  bool evicted_ = false;
  beast::flat_buffer buffer_;
  std::optional<Parser> parser_;
  Request request_;
  bool keep_alive_ = false;
  unsigned version_ = 11;
  Reply reply_;
  std::optional<http::response<http::span_body<const char>>> response_;
  char sink_[4096];
};

bool HttpServer::Core::evict_oldest() {
  std::shared_ptr<HttpConnection> conn;
  {
    MutexLock g(waiting_mu);
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
      conn = it->lock();
      if (!conn) continue;  // ending: its destructor takes it off
      conn->listed_ = false;
      waiting.erase(it);
      break;
    }
  }
  // Outside the lock: this may be the last hold on it.
  if (!conn) return false;
  conn->evict();
  return true;
}

void HttpServer::Core::accept() {
  // The io_context outlives what it holds, and the handlers hold no share of
  // the core: its last holder is the server or a handler still running.
  Core* self = this;
  acceptor.async_accept(asio::make_strand(ioc), [self](const error_code& ec, tcp::socket socket) {
    if (self->stopping.load() || ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors or memory for now: pause, then take the next.
      self->accept_pause.expires_after(std::chrono::milliseconds(50));
      self->accept_pause.async_wait([self](const error_code& e) {
        if (!e) self->accept();
      });
      return;
    }
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    // At the limit, the connection that has waited longest for its request
    // makes room: idle connections cannot lock everyone out.
    bool room = self->open.load() < self->limits.max_connections || self->evict_oldest();
    auto conn = std::make_shared<HttpConnection>(*self, std::move(socket), room);
    if (room)
      conn->start();
    else
      conn->refuse_busy();
    self->accept();
  });
}

HttpServer::HttpServer(Handler handler, ServerLimits limits, QuickHandler quick)
    : core_(std::make_shared<Core>(std::move(handler), limits, std::move(quick))) {
  core_->self = core_;
}

HttpServer::~HttpServer() {
  stop();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  // Handlers still running have their outside requests cancelled; they end
  // within a second, well inside this bound (seconds).
  core_->pool.stop_and_join(3.0);
}

int HttpServer::bind(const std::string& host, int port) {
  error_code ec;
  auto address = asio::ip::make_address(host, ec);
  if (ec) throw std::system_error(EINVAL, std::generic_category(), "bad address " + host);
  tcp::endpoint at(address, static_cast<unsigned short>(port));
  auto fail = [&](const char* what) {
    error_code ignored;
    core_->acceptor.close(ignored);
    throw std::system_error(ec.value(), std::system_category(),
                            std::string(what) + " " + host + ":" + std::to_string(port));
  };
  tcp::acceptor& a = core_->acceptor;
  if (a.open(at.protocol(), ec)) fail("cannot open");
#ifdef _WIN32
  // On Windows SO_REUSEADDR would let another process bind our port as well;
  // the exclusive flag keeps the port ours alone.
  a.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true), ec);
#else
  // Lets a restarted program take its fixed port back at once; Linux still
  // refuses a second listener on a port in use.
  a.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
  if (a.bind(at, ec)) fail("cannot bind");
  if (a.listen(asio::socket_base::max_listen_connections, ec)) fail("cannot listen on");
  port_ = a.local_endpoint(ec).port();
  return port_;
}

void HttpServer::start() {
  core_->accept();
  int n = std::max(1, core_->limits.io_threads);
  for (int i = 0; i < n; ++i) threads_.emplace_back([core = core_] { core->ioc.run(); });
}

void HttpServer::serve_forever() {
  core_->accept();
  int n = std::max(1, core_->limits.io_threads);
  for (int i = 1; i < n; ++i) threads_.emplace_back([core = core_] { core->ioc.run(); });
  core_->ioc.run();
}

void HttpServer::stop() {
  if (core_->stopping.exchange(true)) return;
  asio::post(core_->ioc, [core = core_.get()] {
    error_code ignored;
    core->acceptor.close(ignored);
    core->ioc.stop();
  });
}

}  // namespace orv::server
