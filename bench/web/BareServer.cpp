// A bare HTTP server of a few lines on Beast: answers every request with the bytes of one file,
// on its I/O threads, with keep-alive. The web benchmark compares the program with it.
// Usage: bare-beast-server FILE THREADS; prints "Listening on 127.0.0.1:PORT".
#include <utility>
// <utility> first: Boost 1.74's Asio needs it under C++20.
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

std::string page;

struct Connection : std::enable_shared_from_this<Connection> {
  explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}

  void Read() {
    request = {};
    http::async_read(stream, buffer, request,
                     [self = shared_from_this()](beast::error_code ec, size_t) {
                       if (!ec) self->Write();
                     });
  }

  void Write() {
    response = {http::status::ok, request.version()};
    response.set(http::field::content_type, "text/html; charset=windows-1252");
    response.set(http::field::cache_control, "no-store");
    response.body() = page;
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    http::async_write(stream, response, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (!ec && self->response.keep_alive()) self->Read();
    });
  }

  beast::tcp_stream stream;
  beast::flat_buffer buffer;
  http::request<http::string_body> request;
  http::response<http::string_body> response;
};

void Accept(tcp::acceptor& acceptor) {
  acceptor.async_accept([&acceptor](beast::error_code ec, tcp::socket socket) {
    if (!ec) std::make_shared<Connection>(std::move(socket))->Read();
    Accept(acceptor);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: bare-beast-server FILE THREADS\n";
    return 2;
  }
  std::ostringstream bytes;
  bytes << std::ifstream(argv[1], std::ios::binary).rdbuf();
  page = bytes.str();
  const int threads = std::max(1, std::atoi(argv[2]));
  net::io_context io(threads);
  tcp::acceptor acceptor(io, {net::ip::make_address("127.0.0.1"), 0});
  std::cout << "Listening on 127.0.0.1:" << acceptor.local_endpoint().port() << std::endl;
  Accept(acceptor);
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back([&io] { io.run(); });
  io.run();
}
