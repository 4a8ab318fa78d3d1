// The test service as a program, for trying the launcher against a local
// service: korvendil-test-service [--port N] [--dir FOLDER] [--demo]
// [--game PROGRAM] [--keep-certificates] [--rate BYTES_PER_S] [--run-ms MS]
// [--hold-archives] [--hold-games] [--games N].
// It writes its certificates into
// FOLDER (a new temporary folder by default), prints its address and
// authority file, and serves until interrupted. With --demo it also serves
// the pictures of the demo catalogue and news, and offers each demo game as a
// release of the test game (PROGRAM, the build's own by default) signed with
// the demo release key kept in FOLDER. With --keep-certificates it serves
// again with the certificates a previous run left in FOLDER, so that a client
// started earlier still trusts it. --rate slows the answers of the demo
// archives to that many bytes a second, and --run-ms sets how long the demo
// games run, so that a test can catch a download or a game under way. With
// --hold-archives the archives' answers send their first piece, then barely
// move until SIGUSR2 lets them go (it prints "released"); with --hold-games
// the games, once run_ms has passed, run until a file "end-game" appears
// beside their program. Journeys thus wait on what they see, never on time. On
// SIGUSR1 the demo publishes a newer release of every game (the next minor
// version, signed like the others) and prints "published VERSION". With
// --launcher-update PACKAGE the update check offers PACKAGE as a newer
// launcher, with the minisign signature PACKAGE.minisig made beside it. With
// --catalog FILE the demo serves FILE as its catalogue document instead. With
// --games N the demo catalogue holds N games: its own, then added games
// without release (see demo_added_games.hpp).
//
// korvendil-test-service --make-key --dir FOLDER only makes that key when
// FOLDER has none yet, writes the trusted-keys list naming its public half,
// prints the list's path and ends. The secret is never printed.
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "service/demo_catalog.hpp"
#include "service/demo_offers.hpp"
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
    DemoReleaseChoice releases;
    std::filesystem::path game = KV_TEST_GAME;
    std::filesystem::path launcher_update;
    std::filesystem::path catalog_file;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--demo") == 0) demo = true;
        if (std::strcmp(argv[i], "--keep-certificates") == 0) keep_certificates = true;
        if (std::strcmp(argv[i], "--make-key") == 0) make_key = true;
        if (std::strcmp(argv[i], "--hold-archives") == 0) releases.hold = true;
        if (std::strcmp(argv[i], "--hold-games") == 0) releases.hold_games = true;
        if (i + 1 < argc && std::strcmp(argv[i], "--port") == 0) port = std::atoi(argv[++i]);
        else if (i + 1 < argc && std::strcmp(argv[i], "--dir") == 0) dir = argv[++i];
        else if (i + 1 < argc && std::strcmp(argv[i], "--game") == 0) game = argv[++i];
        else if (i + 1 < argc && std::strcmp(argv[i], "--launcher-update") == 0) launcher_update = argv[++i];
        else if (i + 1 < argc && std::strcmp(argv[i], "--catalog") == 0) catalog_file = argv[++i];
        else if (i + 1 < argc && std::strcmp(argv[i], "--rate") == 0) releases.rate = std::strtoull(argv[++i], nullptr, 10);
        else if (i + 1 < argc && std::strcmp(argv[i], "--run-ms") == 0) releases.run_ms = std::atoi(argv[++i]);
        else if (i + 1 < argc && std::strcmp(argv[i], "--games") == 0) releases.games = std::strtoull(argv[++i], nullptr, 10);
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
    sigaddset(&stop_signals, SIGUSR1);
    sigaddset(&stop_signals, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    auto service = TestService::start(certificates, port);
    if (!service) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    service->add_file("hello.txt", "Bonjour de KORVENDIL\n", "\"hello-1\"");
    if (!launcher_update.empty()) {
        if (auto problem = offer_demo_launcher_update(*service, launcher_update); !problem.empty()) {
            std::fprintf(stderr, "launcher update: %s\n", problem.c_str());
            return 1;
        }
    }
    service->hold_answers(releases.hold);
    std::optional<ReleaseBuilder> builder;
    if (demo) {
        for (const auto& [name, bytes] : demo_picture_files()) service->add_file(name, bytes, "");
        builder.emplace(game, kDemoKeyId, key.seed());
        publish_demo_releases(*service, *builder, releases);
        if (!catalog_file.empty()) {
            if (auto problem = offer_catalog_file(*service, catalog_file); !problem.empty()) {
                std::fprintf(stderr, "catalogue: %s\n", problem.c_str());
                return 1;
            }
        }
    }
    std::printf("origin %s\nauthority %s\n", service->origin().c_str(), certificates.ca_file.c_str());
    if (demo) std::printf("trusted-keys %s\n", (dir / kDemoTrustedKeysFile).c_str());
    std::fflush(stdout);

    int signal_number = 0;
    while (sigwait(&stop_signals, &signal_number) == 0 && (signal_number == SIGUSR1 || signal_number == SIGUSR2)) {
        if (signal_number == SIGUSR2) {
            service->hold_answers(false);
            std::printf("released\n");
            std::fflush(stdout);
            continue;
        }
        if (!builder) continue;
        ++releases.generation;
        publish_demo_releases(*service, *builder, releases);
        std::printf("published %s\n", demo_release_version(releases.generation).c_str());
        std::fflush(stdout);
    }
    service->stop();
    return 0;
}
