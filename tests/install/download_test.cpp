// The download of a release over TLS: pause, resume and cancel, the resume
// through the partial file and its sidecar, the service's faults and the
// retry schedule.
#include "engine/install/pipeline_download.hpp"
#include "install/install_fixture.hpp"
#include "testing/system_support.hpp"

namespace korvendil::install_test {
namespace {

using namespace std::chrono_literals;

// Small pieces, so that a run stopped at its first piece leaves a partial file.
constexpr const char* kDrip = "?drip_bytes=40000&drip_ms=1";

// Each test publishes a release, sets how the service delivers its archive through a query string
// or a fault rule, queues the install and runs the task to its end in the calling thread. The
// helpers cover what the cases share: an archive big enough to be stopped midway, a handler that
// pauses or cancels at a given view state, and a reset between the rows of a table. Results are
// read from the task's phase, the files on disk, the requests the service received and the usage
// events.
class DownloadTest : public InstallTest {
protected:
    // A release whose archive is larger than a few pieces of any size the
    // transport may hand over (256 KiB at most): noise does not compress.
    static ReleaseSpec paced_spec(std::uint64_t n) {
        auto spec = release_spec(n);
        std::string noise(1 << 20, '\0');
        // An xorshift generator with a fixed seed: the noise is the same in every run, so a
        // failure can be repeated. The seed must not be zero, since the shifts and xors would then
        // yield zero for ever and the file would compress to almost nothing.
        std::uint32_t x = 2463534242u;
        for (auto& byte : noise) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            byte = static_cast<char>(x);
        }
        spec.extra_files.push_back({"data/noise.bin", std::move(noise), false, false});
        return spec;
    }
    // Sets the control of the running task once, when the view first shows `state`.
    void steer_at(std::string state, std::uint8_t action) {
        // The flag is shared because the handler outlives this call and may be copied; every copy
        // must see that the request has been made. It is set before the control call, so an event
        // raised inside that call cannot make a second request.
        auto done = std::make_shared<bool>(false);
        on_event([this, state, action, done](const json::JsonValue& view) {
            if (*done || text_of(view, "state") != state) return;
            *done = true;
            ASSERT_TRUE(engine::set_task_control(*engine_, "lanterne", action).has_value());
        });
    }
    // Runs the queued task, which must stop paused with a partial file.
    void run_paused(const BuiltRelease& built) {
        steer_at("downloading", engine::kTaskPause);
        EXPECT_TRUE(engine::run_next_task(*engine_));
        // Removes the handler, so that the next run of the same task is not watched by the one
        // that has already served.
        on_event(nullptr);
        ASSERT_EQ(queued("lanterne")->phase, "paused");
        ASSERT_TRUE(std::filesystem::exists(part_of(built)));
    }
    std::uint64_t part_size(const BuiltRelease& built) { return std::filesystem::file_size(part_of(built)); }
    // A new engine over an empty library, for the next case of a table.
    void start_over() {
        // The request log belongs to the service, which outlives the engine, so it is emptied by
        // hand; counts such as "one request" would otherwise include earlier rows. The waiter is
        // not reset here: a test that counts sleeps across rows has to clear them itself.
        service_->clear_requests();
        std::filesystem::remove_all(root());
        engine_ = make_test_engine(builder_->keyring());
    }
};

TEST_F(DownloadTest, PauseKeepsThePartAndResumeAsksForTheRestWithItsTag) {
    auto built = publish(paced_spec(1), kDrip);
    ASSERT_TRUE(engine::request_install(*engine_, "lanterne").has_value());
    run_paused(built);
    const auto kept = part_size(built);
    EXPECT_GT(kept, 0u);
    // Strictly less than the archive: the pause took effect midway, and the second run has
    // something left to ask for.
    EXPECT_LT(kept, built.archive.size());
    // The tag is stored with its own quotes, which JSON escapes: for a digest starting with
    // 0123456789abcdef the file begins {"etag":"\"0123456789abcdef\"". The size is that of the
    // whole archive, not of the part.
    EXPECT_EQ(test::read_file(meta_of(built)),
              R"({"etag":")" + std::string("\\\"") + built.sha256.substr(0, 16) + R"(\"","size":)" +
                  std::to_string(built.archive.size()) + "}");
    EXPECT_EQ(text_of(last_view(), "state"), "paused");
    EXPECT_TRUE(usage_events("game_download_cancelled").empty());

    // The same call that queues a new install puts a paused task back in the queue; there is no
    // separate resume request.
    ASSERT_TRUE(engine::request_install(*engine_, "lanterne").has_value());
    EXPECT_EQ(queued("lanterne")->phase, "queued");
    EXPECT_TRUE(engine::run_next_task(*engine_));

    auto requests = downloads_of(built);
    ASSERT_EQ(requests.size(), 2u);
    // The range is open-ended and starts at the first missing byte: with 40000 bytes kept it reads
    // "bytes=40000-". If-Range makes the server send the rest only if the tag still matches, so
    // two different archives are never joined.
    EXPECT_EQ(requests[1].header("Range"), "bytes=" + std::to_string(kept) + "-");
    EXPECT_EQ(requests[1].header("If-Range"), "\"" + built.sha256.substr(0, 16) + "\"");
    EXPECT_EQ(installed("lanterne")->archive_sha256, built.sha256);
    auto resumed = usage_events("game_download_resumed");
    ASSERT_EQ(resumed.size(), 1u);
    EXPECT_EQ(json::get_json_uint(resumed[0], "offset"), kept);
}

TEST_F(DownloadTest, StatisticsOfThreeRunsAddUpInOneCompletedEvent) {
    auto built = publish(paced_spec(1), kDrip);
    ASSERT_TRUE(engine::request_install(*engine_, "lanterne").has_value());
    run_paused(built);
    ASSERT_TRUE(engine::request_install(*engine_, "lanterne").has_value());
    run_paused(built);
    ASSERT_TRUE(engine::request_install(*engine_, "lanterne").has_value());
    EXPECT_TRUE(engine::run_next_task(*engine_));

    EXPECT_EQ(finished("lanterne")->phase, "completed");
    EXPECT_EQ(downloads_of(built).size(), 3u);
    EXPECT_EQ(usage_events("game_download_started").size(), 1u);
    EXPECT_EQ(usage_events("game_download_resumed").size(), 2u);
    auto completed = usage_events("game_download_completed");
    ASSERT_EQ(completed.size(), 1u);
    // The sum over the three runs equals the archive size exactly, which proves that no byte was
    // fetched twice and that the counts of the paused runs were carried over.
    EXPECT_EQ(json::get_json_uint(completed[0], "transferred"), built.archive.size());
    EXPECT_EQ(json::get_json_bool(completed[0], "resumed"), true);
    // The state is reached only through the lock. The statistics kept between runs must be gone
    // once the completed event has reported them.
    auto state = engine_->lock();
    EXPECT_TRUE(state->download_stats.empty());
}

TEST_F(DownloadTest, PauseAndCancelAtEachStage) {
    struct Case {
        const char* at;  // the view state when the request is made
        std::uint8_t action;
        const char* phase;  // of the task afterwards
        bool installed;
        bool part_kept;
    };
    const Case cases[] = {
        {"downloading", engine::kTaskCancel, "cancelled", false, false},
        {"verifying", engine::kTaskPause, "completed", true, false},  // only downloads pause
        {"verifying", engine::kTaskCancel, "cancelled", false, false},
        {"installing", engine::kTaskPause, "completed", true, false},
        {"installing", engine::kTaskCancel, "cancelled", false, false},
    };
    // A fresh number for each row gives each its own release.
    std::uint64_t n = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.at) + " " + std::to_string(c.action));
        start_over();
        // A large file keeps the digest and the unpacking busy for more than one piece.
        auto spec = release_spec(n++);
        spec.extra_files.push_back({"data/big.bin", std::string(3 << 20, 'b'), false, false});
        auto built = publish(spec, kDrip);
        ASSERT_TRUE(engine::request_install(*engine_, "lanterne").has_value());
        steer_at(c.at, c.action);

        EXPECT_TRUE(engine::run_next_task(*engine_));
        on_event(nullptr);

        auto done = finished("lanterne");
        ASSERT_TRUE(done);
        EXPECT_EQ(done->phase, c.phase);
        EXPECT_EQ(installed("lanterne").has_value(), c.installed);
        EXPECT_EQ(std::filesystem::exists(game_dir("lanterne")), c.installed);
        // Every row expects the part to be gone, as completion and cancelling both remove it; only
        // a pause during the download keeps it, which run_paused checks.
        EXPECT_EQ(std::filesystem::exists(part_of(built)), c.part_kept);
        EXPECT_TRUE(test::entries_of(root() / "Games" / ".staging").empty());
        if (!c.installed) {
            auto cancelled = usage_events("game_download_cancelled");
            ASSERT_EQ(cancelled.size(), 1u);
            // Only the presence of the field is checked: how many bytes had arrived at the moment
            // of the cancel depends on timing.
            EXPECT_NE(json::get_json_field(cancelled[0], "transferred"), nullptr);
        }
    }
}

TEST_F(DownloadTest, ACompletePartWithItsTagGoesStraightToTheDigest) {
    auto built = publish(release_spec(1));
    test::write_file(part_of(built), built.archive);
    // The sidecar's tag and size are both wrong for this archive, and the install still completes:
    // for a part that already has its full length neither is used, and the digest alone decides.
    test::write_file(meta_of(built), R"({"etag":"\"any\"","size":1})");

    install("lanterne");

    EXPECT_TRUE(downloads_of(built).empty());
    EXPECT_EQ(finished("lanterne")->phase, "completed");
    for (const auto& [event, view] : events_) EXPECT_NE(text_of(view, "state"), "downloading");
}

TEST_F(DownloadTest, APartWithoutAUsableTagIsDownloadedAfresh) {
    // Without a tag there is no way to tell whether the server still has the same bytes, so the
    // 1000 bytes on disk are given up and a plain request is sent. In the last entry the JSON
    // escapes decode to a real carriage return and line feed.
    const std::string sidecars[] = {
        R"({"etag":null,"size":1})",
        R"({"size":1})",
        "pas du JSON",
        R"({"etag":"\"a\r\nX-Injected: 1\"","size":1})",  // would split the request's headers
    };
    std::uint64_t n = 20;
    for (const auto& sidecar : sidecars) {
        SCOPED_TRACE(sidecar);
        start_over();
        auto built = publish(release_spec(n++));
        test::write_file(part_of(built), built.archive.substr(0, 1000));
        test::write_file(meta_of(built), sidecar);

        install("lanterne");

        auto requests = downloads_of(built);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_FALSE(requests[0].header("Range"));
        EXPECT_FALSE(requests[0].header("If-Range"));
        EXPECT_FALSE(requests[0].header("X-Injected"));
        EXPECT_EQ(finished("lanterne")->phase, "completed");
    }
}

TEST_F(DownloadTest, AChangedTagOrA200RestartsTheFileFromItsStart) {
    struct Case {
        const char* name;
        const char* resume_query;
        const char* sidecar_tag;  // none: the one the first run stored
    };
    // In the first row the stored tag no longer matches, so If-Range makes the server send the
    // whole file; in the second the tag is right but the server ignores the range. Either way the
    // body starts at byte 0 and must replace the part, not be appended to it.
    const Case cases[] = {{"changed tag", "", "\\\"ancien\\\""}, {"200 instead of 206", "&norange=1", nullptr}};
    std::uint64_t n = 30;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_over();
        auto built = publish(paced_spec(n++), kDrip);
        ASSERT_TRUE(engine::request_install(*engine_, "lanterne").has_value());
        run_paused(built);
        if (c.sidecar_tag) test::write_file(meta_of(built), std::string(R"({"etag":")") + c.sidecar_tag + R"(","size":1})");
        offer(built, std::string(kDrip) + c.resume_query);

        ASSERT_TRUE(engine::request_install(*engine_, "lanterne").has_value());
        EXPECT_TRUE(engine::run_next_task(*engine_));

        auto requests = downloads_of(built);
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_TRUE(requests[1].header("Range"));
        EXPECT_EQ(finished("lanterne")->phase, "completed");
        // The digest would differ if the full body had been added after the bytes already kept.
        EXPECT_EQ(installed("lanterne")->archive_sha256, built.sha256);
    }
}

TEST_F(DownloadTest, CutBodiesResumeAfterTheRetryWaits) {
    auto built = publish(release_spec(1), "?cut=100000");

    install("lanterne");

    EXPECT_EQ(finished("lanterne")->phase, "completed");
    auto requests = downloads_of(built);
    // Rounds up: an archive of 250000 bytes gives 349999 / 100000 = 3 attempts, the later two
    // asking from 100000 and from 200000.
    const auto attempts = (built.archive.size() + 99999) / 100000;
    ASSERT_EQ(requests.size(), attempts);
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].header("Range"), "bytes=" + std::to_string(i * 100000) + "-");
    }
    // 4, 8, 16… seconds, in half-second steps.
    std::chrono::milliseconds expected{0};
    // The delay grows with the number of attempts even though each one brought new bytes: progress
    // does not restart the schedule. Three attempts wait 4 + 8 = 12 seconds, in 24 steps.
    for (std::size_t i = 1; i < attempts; ++i) expected += engine::retry_delay(static_cast<int>(i));
    EXPECT_EQ(waiter_->total(), expected);
    for (auto step : waiter_->sleeps) EXPECT_EQ(step, 500ms);
}

TEST_F(DownloadTest, AStallIsRetriedAndTheDownloadEnds) {
    auto built = publish(release_spec(1));
    test_service::FaultRule stall;
    stall.stall_after = 50000;
    stall.stall_ms = 3000;
    service_->set_rule("/files/" + built.release_id + ".zip", stall);
    // The first wait lifts the fault, so the second attempt runs normally. Two requests in all
    // show that the client gave up on the stalled body and did not sit out the three seconds.
    waiter_->on_sleep = [] { service_->clear_rules(); };

    install("lanterne");

    EXPECT_EQ(finished("lanterne")->phase, "completed");
    EXPECT_EQ(downloads_of(built).size(), 2u);
}

TEST_F(DownloadTest, SixBrokenAttemptsFailWithTheWholeScheduleWaited) {
    auto built = publish(release_spec(1), "?cut=0");

    install("lanterne");

    auto done = finished("lanterne");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->phase, "failed");
    EXPECT_EQ(done->error, (CoreError{"la connexion a été interrompue à plusieurs reprises", ErrorKind::network}));
    EXPECT_EQ(downloads_of(built).size(), 6u);
    // Six attempts have five waits between them; the total fits 4 + 8 + 16 + 32 + 32 seconds, a
    // doubling that stops at 32.
    EXPECT_EQ(waiter_->total(), 92000ms);
    auto failed = usage_events("game_download_failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(text_of(failed[0], "error"), "network");
}

TEST_F(DownloadTest, ARequestDuringARetryWaitEndsItWithinHalfASecond) {
    for (std::uint8_t action : {engine::kTaskPause, engine::kTaskCancel}) {
        start_over();
        waiter_->sleeps.clear();
        publish(release_spec(40 + action), "?cut=0");
        // The request arrives from inside the first half-second step. The wait must notice it
        // before the next step, so one sleep is recorded where the full first delay of 4 seconds
        // would take eight.
        waiter_->on_sleep = [this, action] { (void)engine::set_task_control(*engine_, "lanterne", action); };
        ASSERT_TRUE(engine::request_install(*engine_, "lanterne").has_value());

        EXPECT_TRUE(engine::run_next_task(*engine_));
        waiter_->on_sleep = nullptr;

        EXPECT_EQ(waiter_->sleeps.size(), 1u);
        if (action == engine::kTaskPause) {
            EXPECT_EQ(queued("lanterne")->phase, "paused");
        } else {
            EXPECT_EQ(finished("lanterne")->phase, "cancelled");
        }
    }
}

TEST_F(DownloadTest, RefusedAnswersFailAtOnceWithoutRetry) {
    struct Case {
        const char* name;
        std::string query;
        CoreError error;
        bool resumed;  // from a part of 1000 bytes, which stays
    };
    // In the last row the client asks from byte 1000 but the answer claims to start at 999;
    // appending it would shift the rest of the file by one byte, so it is refused although the
    // status is 206.
    const Case cases[] = {
        {"404", "?status=404", {"l'archive n'est plus disponible sur le serveur", ErrorKind::server}, false},
        {"410", "?status=410", {"l'archive n'est plus disponible sur le serveur", ErrorKind::server}, false},
        {"503", "?status=503", {"réponse inattendue du serveur (503)", ErrorKind::server}, false},
        {"wrong range", "?crange=bytes%20999-2000/5000", {"réponse inattendue du serveur (206)", ErrorKind::server},
         true},
    };
    std::uint64_t n = 50;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_over();
        auto built = publish(release_spec(n++));
        if (c.resumed) {
            test::write_file(part_of(built), built.archive.substr(0, 1000));
            // The real tag is needed here: without a usable one the client would drop the part and
            // send no range at all.
            test::write_file(meta_of(built), R"({"etag":")" + std::string("\\\"") + built.sha256.substr(0, 16) +
                                                 R"(\"","size":1})");
        }
        offer(built, c.query);

        install("lanterne");

        auto done = finished("lanterne");
        ASSERT_TRUE(done);
        EXPECT_EQ(done->phase, "failed");
        EXPECT_EQ(done->error, c.error);
        EXPECT_EQ(downloads_of(built).size(), 1u);
        EXPECT_TRUE(waiter_->sleeps.empty());
        // The part stays for the next run, as it was before the request.
        ASSERT_TRUE(std::filesystem::exists(part_of(built)));
        // In the rows that start without a part, an empty file is left behind: it is created even
        // though no byte of the body is accepted.
        EXPECT_EQ(std::filesystem::file_size(part_of(built)), c.resumed ? 1000u : 0u);
        EXPECT_FALSE(installed("lanterne"));
    }
}

TEST_F(DownloadTest, MoreBytesThanTheManifestAnnouncesDeleteThePart) {
    auto spec = release_spec(1);
    // Built once just to learn the archive's size, then published with a manifest that announces
    // 100 bytes fewer. The result is assigned again because the paths below must be those of the
    // published release.
    auto built = builder_->build(spec);
    spec.manifest_archive_size = built.archive.size() - 100;
    built = publish(spec);

    install("lanterne");

    auto done = finished("lanterne");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->error, (CoreError{"l'archive reçue dépasse la taille annoncée", ErrorKind::hash_mismatch}));
    // No further download could make an oversized part valid, so it goes together with its
    // sidecar.
    EXPECT_FALSE(std::filesystem::exists(part_of(built)));
    EXPECT_FALSE(std::filesystem::exists(meta_of(built)));
    EXPECT_EQ(text_of(usage_events("game_download_failed").at(0), "error"), "hash_mismatch");
}

TEST_F(DownloadTest, ADigestThatDiffersDeletesThePartAndTheNextRunStartsAgain) {
    auto spec = release_spec(1);
    // The size stays correct, so the whole archive arrives and only the final comparison fails.
    spec.manifest_sha256 = std::string(64, '0');
    auto built = publish(spec);

    install("lanterne");

    EXPECT_EQ(finished("lanterne")->error,
              (CoreError{"l'archive téléchargée ne correspond pas à son empreinte signée", ErrorKind::hash_mismatch}));
    // A complete part goes straight to the digest without any request, so one left here would fail
    // in the same way on every later run.
    EXPECT_FALSE(std::filesystem::exists(part_of(built)));
    EXPECT_FALSE(std::filesystem::exists(meta_of(built)));
    EXPECT_EQ(usage_events("game_download_failed").size(), 1u);
}

}  // namespace
}  // namespace korvendil::install_test
