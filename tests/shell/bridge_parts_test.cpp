// The parts of the bridge that need no window: the reply channel's one answer,
// the blocking pool, the folder chooser's answer.
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

#include "main/folder_chooser.hpp"
#include "main/platform/blocking_pool.hpp"
#include "main/platform/reply_channel.hpp"

namespace korvendil::main {
namespace {

using platform::BlockingPool;
using platform::ReplyChannel;

// Collects what reply channels deliver, as a success flag and JSON text. The channels keep this
// object's address, so it must outlive all of them, including copies held by queued jobs; the
// tests therefore declare it outside the pool's scope.
struct Answers {
    std::mutex mutex;
    std::vector<std::pair<bool, std::string>> list;

    ReplyChannel channel() {
        return ReplyChannel([this](bool ok, json::JsonValue value) {
            // Pool workers may answer at the same time.
            std::lock_guard lock(mutex);
            list.emplace_back(ok, json::to_json_text(value));
        });
    }
};

TEST(ReplyChannel, TheFirstAnswerCountsAndLaterOnesAreIgnored) {
    Answers answers;
    {
        // The inner scope destroys both channels before the list is read, so an extra answer given
        // on destruction would show up in the count.
        ReplyChannel reply = answers.channel();
        ReplyChannel copy = reply;
        copy.resolve(json::json_uint(7));
        reply.reject(json::make_json_string("late"));
        reply.resolve(json::json_uint(8));
        // The answer went through the copy, yet the original knows of it: copies share one state.
        EXPECT_TRUE(reply.answered());
    }
    ASSERT_EQ(answers.list.size(), 1u);
    EXPECT_EQ(answers.list[0], std::pair(true, std::string("7")));
}

TEST(ReplyChannel, AnUnansweredCallIsRejectedAsInterruptedOnce) {
    Answers answers;
    {
        ReplyChannel reply = answers.channel();
        // Neither copy answers. One entry is expected after both are gone, so the rejection
        // belongs to the call and not to each copy.
        ReplyChannel copy = reply;
    }
    ASSERT_EQ(answers.list.size(), 1u);
    EXPECT_EQ(answers.list[0], std::pair(false, std::string(R"({"code":"unknown","message":"opération interrompue"})")));
}

TEST(ReplyChannel, ErrorsAndUnknownCommandsHaveTheirForms) {
    Answers answers;
    answers.channel().reject(errors::make_core_error(ErrorKind::busy, "occupé"));
    // The capital letter and the trailing space must come back in the message as given, neither
    // trimmed nor normalised.
    platform::reject_unknown_command(answers.channel(), "Install_game ");
    ASSERT_EQ(answers.list.size(), 2u);
    EXPECT_EQ(answers.list[0].second, R"({"code":"busy","message":"occupé"})");
    EXPECT_EQ(answers.list[1].second, R"("Command Install_game  not found")");
}

TEST(BlockingPool, RunsEveryJobAndSurvivesAFaultyOne) {
    Answers answers;
    {
        BlockingPool pool(4);
        for (int i = 0; i < 100; ++i) {
            ASSERT_TRUE(pool.submit([reply = answers.channel(), i] {
                // This job throws before it answers, so its channel is dropped unanswered and
                // rejects. That makes 99 results and 1 interruption, 100 answers in all.
                if (i == 13) throw std::runtime_error("panne");
                reply.resolve(json::json_uint(static_cast<std::uint64_t>(i)));
            }));
        }
        // Polls for about two seconds at least before giving up. The lock is released before each
        // sleep so that workers can add their answers.
        for (int spin = 0; spin < 2000; ++spin) {
            {
                std::lock_guard lock(answers.mutex);
                if (answers.list.size() == 100) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Read without the lock, which relies on the pool having finished its workers when it was
    // destroyed.
    ASSERT_EQ(answers.list.size(), 100u);
    std::size_t interrupted = 0;
    for (const auto& [ok, text] : answers.list) interrupted += !ok && text.find("interrompue") != std::string::npos;
    EXPECT_EQ(interrupted, 1u);
}

TEST(BlockingPool, JobsLeftWhenItStopsAreAnsweredAsInterrupted) {
    Answers answers;
    std::atomic<bool> release{false};
    {
        BlockingPool pool(1);
        // Keeps the only worker busy, so the next job has to queue behind it.
        pool.submit([&] {
            while (!release) std::this_thread::yield();
        });
        pool.submit([reply = answers.channel()] { reply.resolve(json::json_uint(1)); });
        // Must come before the pool's scope ends, or the first job would spin for ever.
        release = true;
        // The pool goes while the second job may still be queued: either it ran or it was dropped.
    }
    ASSERT_EQ(answers.list.size(), 1u);
    EXPECT_TRUE(answers.list[0].first || answers.list[0].second.find("interrompue") != std::string::npos);
}

TEST(FolderChooser, LabelsFollowTheFlag) {
    // The labels are C strings, so the checks below compare their text and not their addresses.
    auto fr = folder_chooser_labels(true);
    auto en = folder_chooser_labels(false);
    EXPECT_STREQ(fr.title, "Dossier de la bibliothèque KORVENDIL");
    EXPECT_STREQ(fr.accept, "Choisir");
    EXPECT_STREQ(fr.cancel, "Annuler");
    EXPECT_STREQ(en.title, "KORVENDIL library folder");
    EXPECT_STREQ(en.accept, "Select");
    EXPECT_STREQ(en.cancel, "Cancel");
}

TEST(FolderChooser, APathThatIsNotUtf8IsRefusedNeverConverted) {
    auto none = folder_choice_from_filename(nullptr);
    ASSERT_TRUE(none);
    // A null name is a success without a value, distinct from an error.
    EXPECT_EQ(*none, std::nullopt);
    auto chosen = folder_choice_from_filename("/home/joueur/Jeux é");
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, std::optional<std::string>("/home/joueur/Jeux é"));
    // The lone byte E9 is é in Latin-1, but in UTF-8 it opens a three-byte sequence that never
    // comes, so the path must be refused.
    auto refused = folder_choice_from_filename("/home/joueur/Jeux \xe9");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::invalid_path);
}

}  // namespace
}  // namespace korvendil::main
