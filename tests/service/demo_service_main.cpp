// The test service as a program, for trying the launcher against a local
// service: korvendil-test-service [--port N] [--dir FOLDER] [--demo]. It
// writes its certificates into FOLDER (a new temporary folder by default),
// prints its address and authority file, and serves until interrupted. With
// --demo it also serves the pictures of the demo catalogue and news.
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "service/demo_catalog.hpp"
#include "service/test_service.hpp"

using namespace korvendil::test_service;

int main(int argc, char** argv) {
    int port = 0;
    std::filesystem::path dir;
    bool demo = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--demo") == 0) demo = true;
        if (i + 1 < argc && std::strcmp(argv[i], "--port") == 0) port = std::atoi(argv[++i]);
        else if (i + 1 < argc && std::strcmp(argv[i], "--dir") == 0) dir = argv[++i];
    }
    if (dir.empty()) {
        char pattern[] = "/tmp/korvendil-service-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return 1;
        dir = pattern;
    }
    std::filesystem::create_directories(dir);
    TestCertificates certificates;
    if (auto problem = make_test_certificates(dir, certificates); !problem.empty()) {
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
    }
    std::printf("origin %s\nauthority %s\n", service->origin().c_str(), certificates.ca_file.c_str());
    std::fflush(stdout);

    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    service->stop();
    return 0;
}
