// Download throughput of the transport over loopback TLS, side by side with
// the curl command against the same test service in the same run.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "net/service_http_client.hpp"
#include "service/test_service.hpp"

// Downloads one generated 1 GiB file from a local TLS test service, by turns with the project's
// HTTP client and with a spawned curl, and prints the ratio of their mean throughputs. The first
// benchmark to run builds the shared Setup, which holds the service, its certificates and the
// client until exit. The reporter gathers throughput by function name while the runs go by, and
// main reads the means once they are over.
extern char** environ;

namespace {

using namespace korvendil;

constexpr std::uint64_t kFileSize = std::uint64_t{1} << 30;

struct Setup {
    std::filesystem::path dir;
    test_service::TestCertificates certificates;
    std::unique_ptr<test_service::TestService> service;
    std::unique_ptr<net::ServiceHttpClient> client;

    // The steps depend on one another: the certificates go into dir, the service starts with them,
    // and the client needs the service's origin and the CA file. A step that reports failure ends
    // the process, so no benchmark sees a half-built Setup.
    Setup() {
        // mkdtemp writes the final name over the X's, so this must be a writable array, not a
        // string literal.
        char pattern[] = "/tmp/kv-net-bench-XXXXXX";
        dir = mkdtemp(pattern);
        if (auto problem = test_service::make_test_certificates(dir, certificates); !problem.empty()) {
            std::fprintf(stderr, "certificates: %s\n", problem.c_str());
            std::exit(1);
        }
        service = test_service::TestService::start(certificates);
        if (!service) {
            std::fprintf(stderr, "the test service did not start\n");
            std::exit(1);
        }
        service->add_generated_file("big.zip", kFileSize, "\"big\"");
        net::HttpClientSettings settings;
        settings.user_agent = net::make_user_agent("0.0.0", std::nullopt);
        settings.origin = service->origin();
        auto platform = net::PlatformHttpClient::create(settings, certificates.ca_file);
        if (!platform) std::exit(1);
        client = std::make_unique<net::ServiceHttpClient>(std::move(*platform), service->origin());
    }
    ~Setup() {
        // The service is stopped before the directory made for its certificates is deleted.
        service.reset();
        std::filesystem::remove_all(dir);
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void BM_TransportDownload(benchmark::State& state) {
    auto& s = setup();
    const std::string address = s.service->origin() + "/files/big.zip";
    for (auto _ : state) {
        std::uint64_t received = 0;
        unsigned char fold = 0;
        auto result = s.client->download(
            address, 0, std::nullopt, [](const net::DownloadHead&) -> Result<void> { return {}; },
            [&](std::string_view bytes) -> Result<bool> {
                // The count is compared with kFileSize afterwards, so a short transfer fails the
                // run. Folding in two bytes touches the data at almost no cost; front() and back()
                // need a non-empty chunk.
                received += bytes.size();
                fold ^= static_cast<unsigned char>(bytes.front() ^ bytes.back());
                return true;
            });
        benchmark::DoNotOptimize(fold);
        if (!result || received != kFileSize) state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileSize));
}

void BM_CurlCommandDownload(benchmark::State& state) {
    auto& s = setup();
    std::string address = s.service->origin() + "/files/big.zip";
    std::string ca = s.certificates.ca_file.string();
    for (auto _ : state) {
        // -f makes curl exit with an error on an HTTP failure, which the status check below relies
        // on. The pointers borrow from ca and address, which outlive the loop.
        const char* argv[] = {"curl", "-s", "-f", "-o", "/dev/null", "--cacert", ca.c_str(), address.c_str(), nullptr};
        pid_t pid = 0;
        // posix_spawnp returns an error number rather than setting errno. After a failure there is
        // no child to wait for, hence the break. Process start-up is part of curl's time.
        if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
            state.SkipWithError("curl could not be started");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileSize));
}

// The two are registered alternately, twice over, so that drift in the machine's speed falls on
// both. Real time is required: curl's work happens in another process, whose CPU time would not be
// counted here.
BENCHMARK(BM_CurlCommandDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TransportDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlCommandDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TransportDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Keeps the throughput of each benchmark, for the ratio printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end()) {
                // function_name leaves out suffixes such as the iteration count, so both
                // registrations of a benchmark add to the same entry.
                totals_[run.run_name.function_name] += it->second.value;
                counts_[run.run_name.function_name] += 1;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double mean(const std::string& name) const {
        auto it = totals_.find(name);
        // Both maps are filled together, so at() finds its key. An unknown name gives 0, which
        // main takes as not measured; totals of 800 and 1000 give 900.
        return it == totals_.end() ? 0.0 : it->second / counts_.at(name);
    }

private:
    std::map<std::string, double> totals_;
    std::map<std::string, int> counts_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ours = reporter.mean("BM_TransportDownload");
    double curl = reporter.mean("BM_CurlCommandDownload");
    // A filter on the command line can leave one side out; the ratio is then not printed. Above 1,
    // the transport is faster.
    if (ours > 0 && curl > 0) {
        std::printf("transport %.0f MiB/s, curl %.0f MiB/s, ratio %.3f\n", ours / (1 << 20), curl / (1 << 20),
                    ours / curl);
    }
    benchmark::Shutdown();
    return 0;
}
