# The catalogue benchmark compares the engine's reader with nlohmann::json's
# DOM parse of the same bytes.
find_package(nlohmann_json 3 REQUIRED)
target_link_libraries(${name} PRIVATE nlohmann_json::nlohmann_json)
