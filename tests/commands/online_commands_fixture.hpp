// The online commands through the dispatch: the command fixture plus what
// their tests read back from the test service (the requests it got, its
// scripted refusals) and from the configuration folder (community.json).
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands_fixture.hpp"
#include "net/event_sink.hpp"

namespace korvendil::commands_test {

class OnlineCommandsTest : public CommandsTest {
protected:
    void SetUp() override {
        CommandsTest::SetUp();
        service().clear_rules();
        service().clear_requests();
    }
    void TearDown() override {
        service().clear_rules();
        CommandsTest::TearDown();
    }

    // `call` with arguments built as text.
    Answer call_with(const std::string& name, const std::string& args_text) {
        return call(name, std::string_view(args_text));
    }

    static std::vector<test_service::RecordedRequest> requests_to(std::string_view path) {
        std::vector<test_service::RecordedRequest> found;
        for (auto& request : service().requests())
            if (request.path == path) found.push_back(request);
        return found;
    }
    static void script(const std::string& path, int status, std::string body) {
        service().set_reply(path, {status, std::move(body), {}});
    }
    // An answer held back past the client's time-outs.
    static void stall(const std::string& path) {
        service().set_rule(path, test_service::FaultRule{.stall_before_head_ms = 3500});
    }

    // A held community document with every feature switched on.
    void enable_community() {
        engine::CommunityDocument document;
        document.enabled = {true, true, true, true};
        engine_->lock()->community_document = document;
    }

    // The bytes of a file, empty when it cannot be read.
    static std::string file_bytes(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::string community_file() const { return file_bytes(engine_->config.config_dir / "community.json"); }

    // The error code of a failed `ServiceReply`, "ok" for a successful one.
    static std::string reply_code(const Answer& answer) {
        if (!answer.ok) return "rejected";
        if (json::get_json_bool(answer.value, "ok") == true) return "ok";
        const json::JsonValue* error = json::get_json_field(answer.value, "error");
        return error ? json::copy_json_str(*error, "code").value_or("?") : "?";
    }

    // The events of that kind sent so far.
    std::vector<json::JsonValue> events_of(unsigned kind) const {
        std::vector<json::JsonValue> found;
        for (auto& [sent, payload] : events_.events())
            if (sent == kind) found.push_back(payload);
        return found;
    }
};

}  // namespace korvendil::commands_test
