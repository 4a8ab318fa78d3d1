# The shell benchmark runs two programs of its own: the launcher's shell and a
# bare WebKitGTK program, both with the same embedded page.
add_executable(shell_bench_app ${CMAKE_CURRENT_SOURCE_DIR}/shell_bench_app.cpp)
kv_embed_page(shell_bench_app korvendil::shell_bench::bench_assets ${CMAKE_CURRENT_SOURCE_DIR}/shell_bench_page
              SCRIPTS ${KV_SHELL_SCRIPTS})
target_link_libraries(shell_bench_app PRIVATE korvendil_main)

add_executable(shell_bench_floor ${CMAKE_CURRENT_SOURCE_DIR}/shell_bench_floor.cpp)
kv_embed_page(shell_bench_floor korvendil::shell_bench::bench_assets ${CMAKE_CURRENT_SOURCE_DIR}/shell_bench_page)
target_link_libraries(shell_bench_floor PRIVATE korvendil_main_platform)

add_dependencies(shell_bench shell_bench_app shell_bench_floor)
target_compile_definitions(shell_bench PRIVATE KV_SHELL_BENCH_APP="$<TARGET_FILE:shell_bench_app>"
                           KV_SHELL_BENCH_FLOOR="$<TARGET_FILE:shell_bench_floor>")
