/*
 * Keeps the files, fault rules, scripted replies and request log of the service behind one mutex,
 * and produces the bytes of served files. Each ServiceState method locks for its own step and
 * gives back a copy or a shared pointer, so route handlers use the result without the lock.
 * Generated files take no storage of their own: their bytes repeat one shared pattern and depend
 * on the offset alone, so a piece can be checked without the rest.
 */
#include "service/service_state.hpp"

#include <algorithm>
#include <cstring>

namespace korvendil::test_service {

namespace {

// A pattern whose length is no power of two, so that pieces of any usual size
// land on different bytes.
constexpr std::size_t kPatternSize = (1 << 20) + 7;

// Built on first use and kept for the process; the language makes sure that threads arriving
// together build it once. The fixed seed gives the same bytes in every run.
const std::string& pattern() {
    static const std::string bytes = [] {
        std::string p(kPatternSize, '\0');
        // Must not be zero, since the shifts and xors below would then give zero for ever.
        std::uint32_t x = 2463534242u;
        for (auto& c : p) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x & 0xff);
        }
        return p;
    }();
    return bytes;
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

char generated_byte(std::uint64_t offset) { return pattern()[offset % kPatternSize]; }

void ServedFile::read(std::uint64_t offset, char* out, std::size_t n) const {
    // Nothing is checked here: the caller must keep offset + n within the stored bytes.
    if (!generated) {
        std::memcpy(out, bytes.data() + offset, n);
        return;
    }
    const auto& p = pattern();
    while (n > 0) {
        // Copies up to the pattern's end, then wraps. With offset 1048580 and n 10, the first turn
        // takes 3 bytes at 1048580 and the second takes 7 bytes at 0.
        std::size_t at = offset % kPatternSize;
        std::size_t take = std::min(n, kPatternSize - at);
        std::memcpy(out, p.data() + at, take);
        out += take;
        offset += take;
        n -= take;
    }
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (same_name(key, name)) return value;
    }
    return std::nullopt;
}

void ServiceState::add_file(const std::string& name, std::shared_ptr<const ServedFile> file) {
    std::lock_guard lock(mutex_);
    files_[name] = std::move(file);
}

std::shared_ptr<const ServedFile> ServiceState::find_file(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = files_.find(name);
    // The shared pointer keeps the file alive for an answer under way, even if add_file replaces
    // that name meanwhile.
    return it == files_.end() ? nullptr : it->second;
}

void ServiceState::set_rule(const std::string& path, FaultRule rule) {
    std::lock_guard lock(mutex_);
    rules_[path] = std::move(rule);
}

void ServiceState::set_reply(const std::string& path, ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    replies_[path] = std::move(reply);
}

void ServiceState::clear_replies() {
    std::lock_guard lock(mutex_);
    replies_.clear();
}

std::optional<ScriptedReply> ServiceState::reply_for(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = replies_.find(path);
    if (it == replies_.end()) return std::nullopt;
    return it->second;
}

void ServiceState::clear_rules() {
    std::lock_guard lock(mutex_);
    rules_.clear();
}

FaultRule ServiceState::rule_for(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = rules_.find(path);
    return it == rules_.end() ? FaultRule{} : it->second;
}

void ServiceState::record(RecordedRequest request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
}

std::vector<RecordedRequest> ServiceState::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void ServiceState::clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

}  // namespace korvendil::test_service
