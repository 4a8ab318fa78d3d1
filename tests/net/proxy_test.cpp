// Requests through an HTTPS proxy, as the user's environment may ask for.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "net/transport_fixture.hpp"

namespace korvendil::net {
namespace {

// A tunnelling proxy on 127.0.0.1: answers CONNECT with a 200 of its own, with
// a header of its own, then passes the bytes both ways. One tunnel at a time.
class ConnectProxy {
public:
    ConnectProxy() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(listener_, 8) == 0 &&
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~ConnectProxy() {
        stop_ = true;
        thread_.join();
        close(listener_);
    }

    int port() const { return port_; }
    int tunnels() const { return tunnels_; }
    // Every CONNECT request the proxy read, head lines included.
    std::string heads() const {
        std::lock_guard lock(mutex_);
        return heads_;
    }

private:
    void serve() {
        while (!stop_) {
            pollfd ready{listener_, POLLIN, 0};
            if (poll(&ready, 1, 20) <= 0) continue;
            int client = accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            tunnel(client);
            close(client);
        }
    }

    void tunnel(int client) {
        std::string head;
        char c = 0;
        while (head.find("\r\n\r\n") == std::string::npos && recv(client, &c, 1, 0) == 1) head.push_back(c);
        {
            std::lock_guard lock(mutex_);
            heads_ += head;
        }
        // "CONNECT 127.0.0.1:PORT HTTP/1.1"
        auto colon = head.find(':');
        auto space = head.find(' ', colon);
        if (!head.starts_with("CONNECT ") || colon == std::string::npos || space == std::string::npos) return;
        int target_port = std::atoi(head.substr(colon + 1, space - colon - 1).c_str());
        int server = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        target.sin_port = htons(static_cast<std::uint16_t>(target_port));
        if (connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
            close(server);
            return;
        }
        const std::string established = "HTTP/1.1 200 Connection established\r\nX-Proxy: tunnel\r\n\r\n";
        send(client, established.data(), established.size(), MSG_NOSIGNAL);
        ++tunnels_;
        char buffer[16384];
        while (!stop_) {
            pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (poll(ends, 2, 20) <= 0) continue;
            bool open = true;
            for (int i = 0; i < 2 && open; ++i) {
                if (ends[i].revents == 0) continue;
                auto n = recv(ends[i].fd, buffer, sizeof buffer, 0);
                open = n > 0 && send(ends[1 - i].fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) == n;
            }
            if (!open) break;
        }
        close(server);
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> tunnels_{0};
    mutable std::mutex mutex_;
    std::string heads_;
    std::thread thread_;
};

// Sets (or, with no value, removes) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(TransportTest, ThroughAProxyTheCallerGetsTheServiceAnswer) {
    service().add_file("doc.json", "contenu", "\"p1\"");
    ConnectProxy proxy;
    ASSERT_NE(proxy.port(), 0);
    auto client = make_client();

    std::optional<ScopedEnv> proxied[] = {std::nullopt, std::nullopt, std::nullopt};
    proxied[0].emplace("no_proxy", nullptr);
    proxied[1].emplace("NO_PROXY", nullptr);
    proxied[2].emplace("https_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str());
    auto unchanged = client.get(url("/files/doc.json"), "\"p1\"", 100);
    auto fresh = client.get(url("/files/doc.json"), std::nullopt, 100);
    const std::vector<HttpHeader> identifying{{"X-Korvendil-Presence", "clé-de-présence"}};
    auto presence = client.post_with_headers(url("/echo"), identifying, "{}", 100);
    for (auto& variable : proxied) variable.reset();

    ASSERT_TRUE(unchanged.has_value()) << unchanged.error().message;
    EXPECT_EQ(unchanged->status, 304);
    ASSERT_TRUE(fresh.has_value()) << fresh.error().message;
    EXPECT_EQ(fresh->status, 200);
    EXPECT_EQ(fresh->etag, "\"p1\"");
    EXPECT_EQ(fresh->body, "contenu");
    ASSERT_TRUE(presence.has_value()) << presence.error().message;
    EXPECT_EQ(presence->body, "{}");
    EXPECT_EQ(proxy.tunnels(), 3);
    EXPECT_EQ(service().requests().size(), 3u);
    // Identifying headers go to the service only, never to the proxy.
    EXPECT_EQ(service().requests().at(2).header("X-Korvendil-Presence"), "clé-de-présence");
    EXPECT_EQ(proxy.heads().find("X-Korvendil"), std::string::npos) << proxy.heads();
    EXPECT_NE(proxy.heads().find("CONNECT 127.0.0.1:"), std::string::npos) << proxy.heads();
}

}  // namespace
}  // namespace korvendil::net
