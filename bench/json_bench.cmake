# The JSON benchmark measures the core's reader and writer beside two well-known
# libraries on the same bytes: nlohmann::json and simdjson's DOM parser.
find_package(nlohmann_json 3 REQUIRED)
find_package(simdjson REQUIRED)
target_link_libraries(${name} PRIVATE nlohmann_json::nlohmann_json simdjson::simdjson)
