/*
 * Runs the HTTPS test service on the loopback address, from binding its port to joining its
 * thread. Starting builds the routes, binds, then listens on a separate thread and returns once
 * the server runs; a certificate or port that cannot be used gives a null pointer. Files can be
 * added afterwards, because the route handlers and these methods share one locked state.
 */
#include "service/test_service.hpp"

#include <sys/socket.h>

#include <chrono>

#include <httplib.h>

#include "service/route_table.hpp"

namespace korvendil::test_service {

TestService::TestService(const TestCertificates& certificates) : certificates_(certificates) {}

std::unique_ptr<TestService> TestService::start(const TestCertificates& certificates, int port) {
    std::unique_ptr<TestService> service(new TestService(certificates));
    service->server_ = std::make_unique<httplib::SSLServer>(certificates.cert_file.c_str(),
                                                             certificates.key_file.c_str());
    auto& server = *service->server_;
    if (!server.is_valid()) return nullptr;
    server.set_keep_alive_timeout(5);
    // SO_REUSEADDR only: the library's default SO_REUSEPORT lets a second
    // service listen on a port a forgotten one still holds, each answering
    // some of the connections.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    // The table may go when start returns: install copies each handler into the server.
    RouteTable table;
    add_file_routes(table);
    add_redirect_routes(table);
    add_echo_routes(table);
    add_community_routes(table);
    add_chat_routes(table);
    add_creator_routes(table);
    add_presence_routes(table);
    add_news_routes(table);
    add_catalog_routes(table);
    add_update_routes(table);
    table.install(server, service->state_);
    if (port == 0) {
        service->state_.port = server.bind_to_any_port("127.0.0.1");
    } else {
        // A failed bind becomes -1, so one check below covers both ways of binding.
        service->state_.port = server.bind_to_port("127.0.0.1", port) ? port : -1;
    }
    if (service->state_.port <= 0) return nullptr;
    // Listening blocks, hence the thread. The captured reference names the server on the heap,
    // which stays in place when the owning pointer is returned.
    service->thread_ = std::thread([&server] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return service;
}

TestService::~TestService() { stop(); }

void TestService::stop() {
    // Set before stopping the server, so that a handler in a stall can finish and the join below
    // does not wait for the whole stall.
    state_.stopping = true;
    if (server_) server_->stop();
    // Not joinable after an earlier stop or when start gave up before the thread, which makes
    // repeated calls harmless.
    if (thread_.joinable()) thread_.join();
}

std::string TestService::origin() const { return "https://127.0.0.1:" + std::to_string(state_.port); }

void TestService::add_file(const std::string& name, std::string bytes, std::string etag) {
    auto file = std::make_shared<ServedFile>();
    // Taken before the move on the next line empties the source.
    file->size = bytes.size();
    file->bytes = std::move(bytes);
    file->etag = std::move(etag);
    state_.add_file(name, std::move(file));
}

void TestService::add_file_alias(const std::string& name, const std::string& existing) {
    // Both names share one file object. Replacing the existing name later leaves the alias on the
    // old file, and an unknown name adds nothing.
    if (auto file = state_.find_file(existing)) state_.add_file(name, std::move(file));
}

void TestService::add_generated_file(const std::string& name, std::uint64_t size, std::string etag) {
    auto file = std::make_shared<ServedFile>();
    file->size = size;
    file->generated = true;
    file->etag = std::move(etag);
    state_.add_file(name, std::move(file));
}

}  // namespace korvendil::test_service
