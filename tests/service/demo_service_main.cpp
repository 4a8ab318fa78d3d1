// The test service as a program, for trying the launcher against a local
// service: korvendil-test-service [--port N] [--dir FOLDER] [--demo]
// [--game PROGRAM] [--keep-certificates]. It writes its certificates into
// FOLDER (a new temporary folder by default), prints its address and
// authority file, and serves until interrupted. With --demo it also serves
// the pictures of the demo catalogue and news, and offers each demo game as a
// release of the test game (PROGRAM, the build's own by default) signed with
// the demo release key kept in FOLDER. With --keep-certificates it serves
// again with the certificates a previous run left in FOLDER, so that a client
// started earlier still trusts it.
//
// korvendil-test-service --make-key --dir FOLDER only makes that key when
// FOLDER has none yet, writes the trusted-keys list naming its public half,
// prints the list's path and ends. The secret is never printed.
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "service/demo_catalog.hpp"
#include "service/demo_release_key.hpp"
#include "service/demo_releases.hpp"
#include "service/test_service.hpp"

using namespace korvendil::test_service;

int main(int argc, char** argv) {
    int port = 0;
    std::filesystem::path dir;
    bool demo = false;
    bool keep_certificates = false;
    bool make_key = false;
    std::filesystem::path game = KV_TEST_GAME;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--demo") == 0) demo = true;
        if (std::strcmp(argv[i], "--keep-certificates") == 0) keep_certificates = true;
        if (std::strcmp(argv[i], "--make-key") == 0) make_key = true;
        if (i + 1 < argc && std::strcmp(argv[i], "--port") == 0) port = std::atoi(argv[++i]);
        else if (i + 1 < argc && std::strcmp(argv[i], "--dir") == 0) dir = argv[++i];
        else if (i + 1 < argc && std::strcmp(argv[i], "--game") == 0) game = argv[++i];
    }
    if (make_key && dir.empty()) {
        std::fprintf(stderr, "--make-key needs --dir FOLDER\n");
        return 2;
    }
    if (dir.empty()) {
        char pattern[] = "/tmp/korvendil-service-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return 1;
        dir = pattern;
    }
    std::filesystem::create_directories(dir);
    DemoReleaseKey key;
    if (demo || make_key) {
        if (auto problem = load_demo_release_key(dir, key); !problem.empty()) {
            std::fprintf(stderr, "release key: %s\n", problem.c_str());
            return 1;
        }
        if (make_key) {
            std::printf("trusted-keys %s\n", (dir / kDemoTrustedKeysFile).c_str());
            return 0;
        }
        std::error_code error;
        if (!std::filesystem::is_regular_file(game, error)) {
            std::fprintf(stderr, "test game not found: %s\n", game.c_str());
            return 1;
        }
    }
    TestCertificates certificates{dir / "ca.pem", dir / "server.pem", dir / "server-key.pem"};
    const bool reuse = keep_certificates && std::filesystem::is_regular_file(certificates.ca_file) &&
                       std::filesystem::is_regular_file(certificates.cert_file) &&
                       std::filesystem::is_regular_file(certificates.key_file);
    if (auto problem = reuse ? std::string() : make_test_certificates(dir, certificates); !problem.empty()) {
        std::fprintf(stderr, "certificates: %s\n", problem.c_str());
        return 1;
    }

    // The signals are taken by sigwait below, never by the server's threads.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    auto service = TestService::start(certificates, port);
    if (!service) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    service->add_file("hello.txt", "Bonjour de KORVENDIL\n", "\"hello-1\"");
    if (demo) {
        for (const auto& [name, bytes] : demo_picture_files()) service->add_file(name, bytes, "");
        const ReleaseBuilder builder(game, kDemoKeyId, key.seed());
        publish_demo_releases(*service, builder);
    }
    std::printf("origin %s\nauthority %s\n", service->origin().c_str(), certificates.ca_file.c_str());
    if (demo) std::printf("trusted-keys %s\n", (dir / kDemoTrustedKeysFile).c_str());
    std::fflush(stdout);

    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    service->stop();
    return 0;
}
