#include "web/Transport.h"

#include <utility>
// <utility> first: Boost 1.74's Asio needs it under C++20.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "web/ServerLog.h"
#include "web/Workers.h"

namespace web {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

constexpr size_t kFirstRead = 1024;
constexpr int kMostThreadsPerContext = 8;
constexpr auto kOverdueHandler = std::chrono::milliseconds(25);
constexpr auto kLinger = std::chrono::seconds(2);
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
constexpr auto kRefusalPause = std::chrono::milliseconds(5);

// One I/O context per core at most: more only make their threads wake one another, and a
// handler that waits or runs long gets a thread of its own anyway.
int ContextCount(int threads) {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::max(1, cores > 0 ? std::min(threads, cores) : threads);
}

// A part of an open file as a message body, read from disk piece by piece while it is sent.
struct FileBody {
  using value_type = FilePart;

  static uint64_t size(const value_type& part) { return part.length; }

  class writer {
   public:
    using const_buffers_type = net::const_buffer;

    template <bool isRequest, class Fields>
    writer(const http::header<isRequest, Fields>&, const value_type& part) : part_(part) {}

    void init(beast::error_code& ec) { ec = {}; }

    boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec) {
      ec = {};
      if (sent_ == part_.length) return boost::none;
      const auto want = static_cast<size_t>(std::min<uint64_t>(kPiece, part_.length - sent_));
      size_t got = 0;
      try {
        got = part_.file->ReadAt(part_.first + sent_, buffer_.get(), want);
      } catch (const std::exception&) {
      }
      if (got == 0) {  // unreadable, or shorter than it was
        ec = net::error::make_error_code(net::error::broken_pipe);
        return boost::none;
      }
      sent_ += got;
      return {{net::const_buffer(buffer_.get(), got), sent_ < part_.length}};
    }

   private:
    static constexpr size_t kPiece = 64 * 1024;
    const value_type& part_;
    uint64_t sent_ = 0;
    std::unique_ptr<char[]> buffer_{new char[kPiece]};
  };
};

// A response and the serializer that writes it, kept together until the last byte is out.
template <class Body>
struct Outgoing {
  http::response<Body> message;
  http::response_serializer<Body> serializer{message};
};

bool IsParseError(const beast::error_code& ec) {
  const beast::error_code httpError = http::error::bad_method;
  return ec.category() == httpError.category() && ec != http::error::end_of_stream &&
         ec != http::error::partial_message;
}

bool ExpectsContinue(const http::request_parser<http::string_body>& parser) {
  return beast::iequals(parser.get()[http::field::expect], "100-continue");
}

// A request whose framing cannot be trusted, which is refused and its connection closed
// (RFC 9112): one of HTTP/1.1 without Host; one of HTTP/1.0 with a Transfer-Encoding, which that
// version does not know; one whose last transfer coding is not chunked, which leaves the body's
// end unknown, so that the parser would take the body as none and read it as the next request.
bool FramingRefused(const http::request_parser<http::string_body>& parser) {
  const auto& message = parser.get();
  if (message.version() >= 11 && message.count(http::field::host) == 0) return true;
  if (message.count(http::field::transfer_encoding) == 0) return false;
  return message.version() < 11 || !parser.chunked();
}

bool SentByAnotherSite(const http::request<http::string_body>& message) {
  return beast::iequals(message["Sec-Fetch-Site"], "cross-site");
}

// A descriptor kept free so that a connection can be answered when no other is left.
class ReserveDescriptor {
 public:
  ReserveDescriptor() = default;
  ~ReserveDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  ReserveDescriptor(const ReserveDescriptor&) = delete;
  ReserveDescriptor& operator=(const ReserveDescriptor&) = delete;

  // Frees the descriptor for another use; false when there was none to free.
  bool Release() {
    std::lock_guard<std::mutex> guard(lock_);
    if (fd_ < 0) return false;
    close(fd_);
    fd_ = -1;
    return true;
  }
  // Takes a descriptor again, if one can be had.
  void Take() {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    std::lock_guard<std::mutex> guard(lock_);
    if (fd_ < 0) {
      fd_ = fd;
    } else if (fd >= 0) {
      close(fd);
    }
  }

 private:
  std::mutex lock_;
  int fd_ = -1;
};

}  // namespace

class Transport::Impl {
 public:
  Impl(TransportOptions options, RequestHandler handler)
      : options(std::move(options)),
        handler(std::move(handler)),
        workers(ContextCount(this->options.threads), this->options.threads * kMostThreadsPerContext,
                kOverdueHandler) {}

  void Accept();
  void OnAccept(const beast::error_code& ec, tcp::socket socket);
  // Counts a request as under way until the returned token is let go (its answer written, or
  // its connection gone).
  std::shared_ptr<void> RequestUnderWay();
  void PauseAccepting();
  bool RefuseOne();
  void StopAccepting(std::chrono::steady_clock::time_point deadline);
  bool WaitForAnswers(std::chrono::steady_clock::time_point deadline);

  TransportOptions options;
  RequestHandler handler;
  // Before the workers, whose connections count themselves out as they go.
  std::atomic<bool> stopping{false};  // answers end their connections
  std::atomic<int> underWay{0};
  std::mutex answeredLock;
  std::condition_variable answered;
  ReserveDescriptor reserve;  // gives the reserve back as connections end
  std::atomic<bool> refusing = false;
  Workers workers;  // before the acceptor and timer, which must go before their context
  tcp::acceptor acceptor{workers.First()};
  net::steady_timer acceptPause{workers.First()};
  bool pausing = false;
};

namespace {

// One client connection: reads a request within the limits, hands it to the handler, writes
// the answer, and waits for the next request without holding a thread.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, Transport::Impl& owner)
      : stream_(std::move(socket)), owner_(owner), limits_(owner.options.limits) {}

  void Start() { WaitForRequest(limits_.headerTime); }

 private:
  void WaitForRequest(std::chrono::milliseconds wait) {
    if (buffer_.size() > 0) return OnBytes();
    buffer_.shrink_to_fit();  // an idle connection keeps no buffer
    stream_.expires_after(wait);
    stream_.async_read_some(buffer_.prepare(kFirstRead),
                            [self = shared_from_this()](beast::error_code ec, size_t bytes) {
                              if (ec) return self->Close();
                              self->buffer_.commit(bytes);
                              self->OnBytes();
                            });
  }

  // A request has begun. Most arrive whole, so what is there is parsed at once; the rest of a
  // header is read within the header time.
  void OnBytes() {
    head_ = false;
    parser_.emplace();
    parser_->header_limit(static_cast<uint32_t>(limits_.headerBytes));
    parser_->body_limit(limits_.bodyBytes);
    beast::error_code ec;
    buffer_.consume(parser_->put(buffer_.data(), ec));
    if (ec && ec != http::error::need_more) return Fail(ec);
    if (!parser_->is_header_done()) return ReadHeader();
    OnHeader({});
  }

  void ReadHeader() {
    stream_.expires_after(limits_.headerTime);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, size_t) { self->OnHeader(ec); });
  }

  void OnHeader(beast::error_code ec) {
    if (ec) return Fail(ec);
    if (FramingRefused(*parser_)) return Refuse(http::status::bad_request, "Bad request.");
    if (parser_->is_done()) return Dispatch();
    if (!ExpectsContinue(*parser_)) return ReadBody();
    static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    stream_.expires_after(limits_.sendTime);
    net::async_write(stream_, net::buffer(kContinue),
                     [self = shared_from_this()](beast::error_code ec, size_t) {
                       if (ec) return self->Close();
                       self->ReadBody();
                     });
  }

  void ReadBody() {
    stream_.expires_after(limits_.bodyTime);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, size_t) {
                       if (ec) return self->Fail(ec);
                       self->Dispatch();
                     });
  }

  // A request that breaks a limit or cannot be parsed is answered before the connection
  // closes, so that the client sees why; other failures just close it.
  void Fail(const beast::error_code& ec) {
    if (ec == http::error::header_limit) {
      Refuse(http::status::request_header_fields_too_large, "Request header fields too large.");
    } else if (ec == http::error::body_limit) {
      Refuse(http::status::payload_too_large, "Request body too large.");
    } else if (IsParseError(ec)) {
      Refuse(http::status::bad_request, "Bad request.");
    } else {
      Close();
    }
  }

  void Refuse(http::status status, const std::string& text) {
    keepAlive_ = false;
    Answer answer;
    answer.status = static_cast<int>(status);
    answer.contentType = "text/plain; charset=utf-8";
    answer.body = text;
    Send(std::move(answer));
  }

  void Dispatch() {
    auto& message = parser_->get();
    keepAlive_ = message.keep_alive();
    head_ = message.method() == http::verb::head;  // answered as GET, without the body
    Request request{head_ ? std::string("GET") : std::string(message.method_string()),
                    std::string(message.target()),
                    std::string(message[http::field::cookie]),
                    std::string(message[http::field::range]),
                    std::move(message.body()),
                    !message["X-In-Place"].empty(),
                    SentByAnotherSite(message)};
    parser_.reset();
    underWay_ = owner_.RequestUnderWay();
    stream_.expires_never();
    Workers::Handling handling;
    owner_.handler(std::move(request), [self = shared_from_this()](Answer answer) {
      net::dispatch(self->stream_.get_executor(), [self, answer = std::move(answer)]() mutable {
        self->Send(std::move(answer));
      });
    });
  }

  template <class Body>
  void Prepare(http::response<Body>& message, Answer& answer) {
    message.version(11);
    message.result(static_cast<unsigned>(answer.status));
    if (!answer.contentType.empty()) message.set(http::field::content_type, answer.contentType);
    for (const auto& [name, value] : answer.headers) message.insert(name, value);
    if (owner_.stopping) keepAlive_ = false;
    message.keep_alive(keepAlive_ && !answer.close);
    message.prepare_payload();
  }

  void Send(Answer answer) {
    if (answer.close) keepAlive_ = false;
    if (head_) {
      auto out = std::make_shared<Outgoing<http::empty_body>>();
      Prepare(out->message, answer);
      out->message.content_length(answer.file ? answer.file->length : answer.body.size());
      WriteSome(std::move(out));
    } else if (answer.file) {
      auto out = std::make_shared<Outgoing<FileBody>>();
      out->message.body() = std::move(*answer.file);
      Prepare(out->message, answer);
      WriteSome(std::move(out));
    } else {
      auto out = std::make_shared<Outgoing<http::string_body>>();
      out->message.body() = std::move(answer.body);
      Prepare(out->message, answer);
      WriteSome(std::move(out));
    }
  }

  // Piece by piece, so that the deadline counts from the last progress, not from the start.
  template <class Body>
  void WriteSome(std::shared_ptr<Outgoing<Body>> out) {
    stream_.expires_after(limits_.sendTime);
    http::async_write_some(stream_, out->serializer,
                           [self = shared_from_this(), out](beast::error_code ec, size_t) {
                             if (ec) return self->Close();
                             if (!out->serializer.is_done()) return self->WriteSome(out);
                             self->underWay_.reset();
                             if (self->keepAlive_)
                               return self->WaitForRequest(self->limits_.idleTime);
                             self->Linger();
                           });
  }

  // Ends the connection without losing the answer: sends no more, and reads what the client
  // still sends for a moment, since closing on unread data would reset the connection.
  void Linger() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    buffer_.clear();
    stream_.expires_after(kLinger);
    Drain();
  }

  void Drain() {
    stream_.async_read_some(buffer_.prepare(kFirstRead),
                            [self = shared_from_this()](beast::error_code ec, size_t) {
                              if (ec) return self->Close();
                              self->Drain();
                            });
  }

  void Close() {
    underWay_.reset();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  bool keepAlive_ = false;
  bool head_ = false;
  std::shared_ptr<void> underWay_;
  Transport::Impl& owner_;
  const RequestLimits& limits_;
};

std::string BusyAnswer() {
  const std::string text = "The server is busy. Please try again later.";
  return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
         "Content-Length: " +
         std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
}

// A connection taken at the file limit: answered 503 at once, and closed once the head of its
// request has come (closing on unread data would reset the connection before the client reads
// the answer), or the client has closed, or the linger time is up. It holds the reserve until
// then, however long the client keeps its end open.
class Refusal : public std::enable_shared_from_this<Refusal> {
 public:
  Refusal(tcp::socket socket, Transport::Impl& owner) : stream_(std::move(socket)), owner_(owner) {}
  ~Refusal() {
    stream_.close();
    owner_.reserve.Take();
    owner_.refusing = false;
  }
  Refusal(const Refusal&) = delete;
  Refusal& operator=(const Refusal&) = delete;

  void Start() {
    static const std::string kAnswer = BusyAnswer();
    stream_.expires_after(kLinger);
    net::async_write(stream_, net::buffer(kAnswer),
                     [self = shared_from_this()](beast::error_code ec, size_t) {
                       if (ec) return;
                       beast::error_code ignored;
                       self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                       self->Drain();
                     });
  }

 private:
  void Drain() {
    stream_.async_read_some(buffer_.prepare(kFirstRead),
                            [self = shared_from_this()](beast::error_code ec, size_t bytes) {
                              if (ec) return;
                              self->buffer_.commit(bytes);
                              if (!self->HeadArrived()) self->Drain();
                            });
  }

  bool HeadArrived() {
    const auto data = buffer_.cdata();
    const std::string_view received(static_cast<const char*>(data.data()), data.size());
    if (received.find("\r\n\r\n") != std::string_view::npos) return true;
    buffer_.consume(received.size() > 3 ? received.size() - 3 : 0);  // the end may straddle reads
    return false;
  }

  beast::tcp_stream stream_;
  Transport::Impl& owner_;
  beast::flat_buffer buffer_;
};

bool OutOfDescriptors(const beast::error_code& ec) {
  return ec == net::error::no_descriptors || ec == net::error::no_buffer_space ||
         ec == net::error::no_memory ||
         (ec.category() == net::error::get_system_category() && ec.value() == ENFILE);
}

}  // namespace

// Each connection runs on a strand: a context whose handler is stuck gets more threads, and the
// stream's deadline must not fire on one of them while its operation completes on another.
void Transport::Impl::Accept() {
  acceptor.async_accept(
      net::make_strand(workers.Next()),
      [this](beast::error_code ec, tcp::socket socket) { OnAccept(ec, std::move(socket)); });
}

// When the process runs out of file descriptors, the waiting connections are answered 503 one
// by one through the reserve; while the reserve is in use or lost, accepting pauses instead of
// spinning.
void Transport::Impl::OnAccept(const beast::error_code& ec, tcp::socket socket) {
  if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
  if (OutOfDescriptors(ec)) {
    if (!pausing) LogServerError("Too many open files: new connections are answered 503.");
    pausing = true;
    if (RefuseOne()) return Accept();
    return PauseAccepting();
  }
  pausing = false;
  if (!ec) {
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    std::make_shared<Connection>(std::move(socket), *this)->Start();
  }
  Accept();
}

std::shared_ptr<void> Transport::Impl::RequestUnderWay() {
  ++underWay;
  return std::shared_ptr<void>(nullptr, [this](void*) {
    if (--underWay > 0 || !stopping) return;
    std::lock_guard<std::mutex> guard(answeredLock);  // so that no waiter misses the news
    answered.notify_all();
  });
}

// The listening socket closes at once, so that a new start can bind the port.
void Transport::Impl::StopAccepting(std::chrono::steady_clock::time_point deadline) {
  auto closed = std::make_shared<std::promise<void>>();
  net::post(acceptor.get_executor(), [this, closed] {
    beast::error_code ignored;
    acceptor.close(ignored);
    acceptPause.cancel();
    closed->set_value();
  });
  closed->get_future().wait_until(deadline);
}

bool Transport::Impl::WaitForAnswers(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> guard(answeredLock);
  return answered.wait_until(guard, deadline, [this] { return underWay == 0; });
}

void Transport::Impl::PauseAccepting() {
  if (!refusing) reserve.Take();  // lost to another open at the limit: try again
  acceptPause.expires_after(refusing ? kRefusalPause : kAcceptPause);
  acceptPause.async_wait([this](beast::error_code waited) {
    if (!waited) Accept();
  });
}

// True when the next accept may follow at once: a connection was answered, or none waits.
bool Transport::Impl::RefuseOne() {
  if (!reserve.Release()) return false;
  const int fd = accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    reserve.Take();
    return error == EAGAIN || error == EWOULDBLOCK || error == ECONNABORTED;
  }
  tcp::socket socket(net::make_strand(workers.Next()));
  beast::error_code ec;
  socket.assign(acceptor.local_endpoint().protocol(), fd, ec);
  if (ec) {
    close(fd);
    reserve.Take();
    return false;
  }
  refusing = true;
  std::make_shared<Refusal>(std::move(socket), *this)->Start();
  return true;
}

Transport::Transport(TransportOptions options, RequestHandler handler)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(handler))) {}

Transport::~Transport() {
  Stop();
  impl_->workers.Join();
}

int Transport::Bind() {
  const auto& options = impl_->options;
  try {
    const tcp::endpoint endpoint(net::ip::make_address(options.host),
                                 static_cast<unsigned short>(options.port));
    tcp::acceptor& acceptor = impl_->acceptor;
    acceptor.open(endpoint.protocol());
    // Lets a restarted server bind while old connections linger; never shares a live port.
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(net::socket_base::max_listen_connections);
    impl_->reserve.Take();
    impl_->Accept();
    return acceptor.local_endpoint().port();
  } catch (const std::exception& error) {
    throw std::runtime_error("Cannot listen on " + options.host + ":" +
                             std::to_string(options.port) + ": " + error.what() + ".");
  }
}

void Transport::Run() {
  impl_->workers.Start();
  impl_->workers.Join();
}

void Transport::Stop() {
  impl_->workers.Stop();
}

bool Transport::Shutdown(std::chrono::milliseconds grace) {
  const auto deadline = std::chrono::steady_clock::now() + grace;
  impl_->stopping = true;
  impl_->StopAccepting(deadline);
  const bool answered = impl_->WaitForAnswers(deadline);
  Stop();
  return answered;
}

void Transport::Post(std::function<void()> work) {
  net::post(impl_->workers.Current(), [work = std::move(work)] {
    Workers::Handling handling;
    work();
  });
}

}  // namespace web
