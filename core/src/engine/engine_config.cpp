/*
 * Appends the image name as given, without escaping or checking it.
 */
#include "engine/engine_config.hpp"

namespace korvendil::engine {

std::string kvasset_url(std::string_view image_name) {
    std::string url = "kvasset://localhost/";
    url += image_name;
    return url;
}

}  // namespace korvendil::engine
