// The one way tests and benchmarks build an engine. A `TestEngine` says what
// a test engine is made of: its folders under one home folder (data, config,
// cache, logs), its configuration (the service's origin, the launcher's
// version, the updater target "linux", the keyring releases are proved
// with), its transport, its time and where its events go. `config()` and
// `services()` hand the parts to a caller that starts the engine itself (as
// `start_engine` does); `make()` builds one with no thread running.
//
//   auto engine = TestEngine{.home = dir.path(), .events = recorder.sink()}.make(std::move(state));
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "engine/engine.hpp"
#include "manifest/keyring.hpp"
#include "net/event_sink.hpp"
#include "net/http_client.hpp"

namespace korvendil::engine::testing {

// The service the engine tests name when they reach no real one.
inline constexpr std::string_view kTestOrigin = "https://service.test";

struct TestEngine {
    std::filesystem::path home;               // holds data/, config/, cache/ and logs/
    std::string origin{kTestOrigin};          // the service's base URL and origin
    std::string launcher_version = "1.4.0";
    manifest::Keyring keyring;                // none: no release proves
    std::shared_ptr<net::HttpClient> client;  // none: no request is made
    EngineTime time = EngineTime::system();
    net::EventSink events;                    // none: events are dropped
    // With statistics, `make` gives the engine a usage-statistics context as
    // `make_engine` does (on as the settings say); without, it has none.
    bool statistics = true;
    bool test_mode = false;

    EngineConfig config() const;
    // The transport, time and events; no statistics context, the process
    // starter and environment the engine has by default.
    EngineServices services() const;
    // An engine over `state`, with no thread started.
    std::shared_ptr<Engine> make(EngineState state = {}) const;
};

// The real transport to the HTTPS test service at `origin`, trusting the test
// authority in `ca_file`; a transfer that stalls fails after `stall_timeout`.
// Null when the transport cannot be made.
std::shared_ptr<net::HttpClient> service_client(const std::string& origin, const std::filesystem::path& ca_file,
                                                std::chrono::milliseconds stall_timeout = std::chrono::seconds(1));

}  // namespace korvendil::engine::testing
