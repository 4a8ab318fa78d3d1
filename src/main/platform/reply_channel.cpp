/*
 * Keeps one shared State per call, which all copies of the channel point to. Resolve, reject and
 * the State's destructor all go through State::answer, where an atomic flag picks the single
 * winner.
 */
#include "main/platform/reply_channel.hpp"

#include <atomic>

namespace korvendil::main::platform {

struct ReplyChannel::State {
    Deliver deliver;
    std::atomic<bool> answered{false};

    bool answer(bool ok, json::JsonValue value) {
        // Exchange sets the flag and reads its old value in one step, so of two threads answering
        // together just one delivers.
        if (answered.exchange(true)) return false;
        if (deliver) deliver(ok, std::move(value));
        return true;
    }

    // Runs on whichever thread drops the last copy, so the delivery function must cope with any
    // thread.
    ~State() {
        if (!answered.load())
            answer(false, errors::core_error_to_json(
                              errors::make_core_error(errors::ErrorKind::unknown, "opération interrompue")));
    }
};

ReplyChannel::ReplyChannel(Deliver deliver) : state_(std::make_shared<State>()) { state_->deliver = std::move(deliver); }

void ReplyChannel::resolve(json::JsonValue value) const { state_->answer(true, std::move(value)); }

void ReplyChannel::reject(json::JsonValue error) const { state_->answer(false, std::move(error)); }

void ReplyChannel::reject(const errors::CoreError& error) const { state_->answer(false, errors::core_error_to_json(error)); }

bool ReplyChannel::answered() const { return state_->answered.load(); }

void reject_unknown_command(const ReplyChannel& reply, std::string_view name) {
    std::string text = "Command ";
    text += name;
    text += " not found";
    reply.reject(json::make_json_string(text));
}

}  // namespace korvendil::main::platform
