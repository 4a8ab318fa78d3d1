/*
 * Answers image requests from ever costlier sources: the cache folder, an optional bundle folder
 * with the same layout, then the network. The handler passes each request to a detached thread,
 * which does the blocking work and responds. Misses for one name meet in a map guarded by a mutex,
 * where the first becomes the fetcher and the others sleep until its result is published. That
 * mutex is not held during file or network work, so different names do not wait for each other's
 * fetches.
 */
#include "main/image_scheme.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

#include "fsutil/atomic_write.hpp"
#include "fsutil/fd.hpp"

namespace korvendil::main {

namespace {

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

std::filesystem::path image_file(const std::filesystem::path& folder, std::string_view name) {
    return folder / "images" / (std::string(name) + ".img");
}

// The whole file when it is a regular file of at most the fetch limit.
std::optional<std::string> read_image_file(const std::filesystem::path& path) {
    // O_NOFOLLOW refuses a symbolic link as the last path component. The type and size are then
    // checked on the open descriptor, so they describe the very file that is read, even if the
    // path is replaced meanwhile.
    auto fd = fsutil::open_fd(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (!fd) return std::nullopt;
    struct stat info {};
    if (::fstat(fd->get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > kImageFetchLimit) return std::nullopt;
    std::string bytes(size, '\0');
    auto got = fsutil::read_full(fd->get(), bytes.data(), bytes.size());
    if (!got) return std::nullopt;
    // Fewer bytes than announced may arrive if the file shrank after fstat; this cuts the zero
    // padding left over.
    bytes.resize(*got);
    return bytes;
}

// The real address of the name: the catalogue's images, the news feed's, then
// every cached creator page's. Under the engine lock, for the lookup only.
std::optional<std::string> image_address(engine::Engine& engine, const std::string& name) {
    // The address is returned as a copy, so it stays valid once the lock is released on return.
    auto state = engine.lock();
    if (state->catalog) {
        if (const std::string* address = engine::find_catalog_image(*state->catalog, name)) return *address;
    }
    if (state->news) {
        if (auto hit = state->news->images.find(name); hit != state->news->images.end()) return hit->second;
    }
    for (const auto& [slug, creator] : state->creators) {
        if (auto hit = creator.images.find(name); hit != creator.images.end()) return hit->second;
    }
    return std::nullopt;
}

}  // namespace

// Must pass before a name becomes part of a path: it lets no '/' or '.' through, so `image_file`
// cannot be led out of its "images" folder.
bool is_image_name(std::string_view name) {
    if (name.size() != 64) return false;
    for (char c : name)
        if (!is_lower_hex(c)) return false;
    return true;
}

std::string_view image_content_type(std::string_view body) {
    if (body.starts_with("\x89PNG")) return "image/png";
    if (body.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
    // Bytes 0 to 3 are "RIFF", 4 to 7 hold a size that is ignored, and 8 to 11 are "WEBP", hence
    // at least 12 bytes.
    if (body.size() > 11 && body.starts_with("RIFF") && body.substr(8, 4) == "WEBP") return "image/webp";
    return "application/octet-stream";
}

platform::SchemeResponse image_response(std::string body) {
    platform::SchemeResponse response;
    response.status = 200;
    // The type is read from the bytes before `body` is moved into the response.
    response.content_type = std::string(image_content_type(body));
    response.headers = {{"Cache-Control", "max-age=31536000, immutable"}, {"X-Content-Type-Options", "nosniff"}};
    response.body = std::move(body);
    return response;
}

ImageScheme::ImageScheme(std::function<std::shared_ptr<AppState>()> app_state) : app_state_(std::move(app_state)) {}

platform::SchemeResponse ImageScheme::serve_cached_image(std::string_view name) {
    std::shared_ptr<AppState> app = app_state_ ? app_state_() : nullptr;
    if (!app || !app->engine || !is_image_name(name)) return platform::not_found_response();
    if (auto cached = read_image_file(image_file(app->cache_dir, name))) return image_response(std::move(*cached));
    if (const auto& bundle = app->engine->config.bundle_dir) {
        if (auto shipped = read_image_file(image_file(*bundle, name))) return image_response(std::move(*shipped));
    }
    auto body = fetch_once(*app, std::string(name));
    if (!body) return platform::not_found_response();
    return image_response(std::move(*body));
}

// One fetch per name at a time: the first request fetches, the others wait
// for its answer. A request that becomes the fetcher looks at the cache file
// again, since a fetch that ended just before may have stored it.
std::optional<std::string> ImageScheme::fetch_once(const AppState& app, const std::string& name) {
    // Each waiter holds its own reference, so the entry outlives its removal from the map.
    std::shared_ptr<Fetch> fetch;
    bool leader = false;
    {
        std::unique_lock lock(mutex_);
        // An existing entry is left untouched; `inserted` is true for one request only, which
        // makes it the fetcher.
        auto [slot, inserted] = fetches_.try_emplace(name, nullptr);
        if (inserted) slot->second = std::make_shared<Fetch>();
        fetch = slot->second;
        leader = inserted;
        if (!leader) {
            // Waiting releases the mutex, which the fetcher needs in order to publish. The
            // predicate covers spurious wake-ups.
            fetch->finished.wait(lock, [&] { return fetch->done; });
            return fetch->body;
        }
    }
    std::optional<std::string> body = read_image_file(image_file(app.cache_dir, name));
    if (!body) body = fetch_and_store(app, name);
    {
        std::lock_guard lock(mutex_);
        // Result, flag and removal change under one lock, so a request either shares this answer
        // or starts a new round. A failure is not remembered: the next request tries again.
        fetch->body = body;
        fetch->done = true;
        fetches_.erase(name);
    }
    fetch->finished.notify_all();
    return body;
}

std::optional<std::string> ImageScheme::fetch_and_store(const AppState& app, const std::string& name) {
    engine::Engine& engine = *app.engine;
    auto address = image_address(engine, name);
    if (!address || !engine.client) return std::nullopt;
    auto reply = engine.client->get(*address, std::nullopt, kImageFetchLimit);
    // An error status or an empty body ends here, before the store, so it never becomes a cached
    // image.
    if (!reply || reply->status != 200 || reply->body.empty()) return std::nullopt;
    (void)fsutil::write_file_atomic(image_file(app.cache_dir, name), reply->body);  // served from memory all the same
    return std::move(reply->body);
}

void ImageScheme::start_request(std::string path, std::function<void(platform::SchemeResponse)> respond) {
    // "/abc" gives "abc"; a path that is empty or only slashes gives an empty name, which later
    // fails `is_image_name` and is answered 404.
    std::size_t start = path.find_first_not_of('/');
    std::string name = start == std::string::npos ? std::string() : path.substr(start);
    try {
        // `self` keeps the scheme alive until the detached thread ends. `respond` is copied, not
        // moved, because the catch block still needs it when the thread cannot start.
        std::thread([self = shared_from_this(), name = std::move(name), respond] {
            respond(self->serve_cached_image(name));
        }).detach();
    } catch (const std::exception&) {
        respond(platform::not_found_response());
    }
}

platform::AsyncSchemeHandler ImageScheme::handler() {
    return [self = shared_from_this()](std::string path, platform::SchemeResponder responder) {
        self->start_request(std::move(path), [responder](platform::SchemeResponse response) {
            responder.respond(std::move(response));
        });
    };
}

}  // namespace korvendil::main
