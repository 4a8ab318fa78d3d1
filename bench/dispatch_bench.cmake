# The dispatch benchmark runs the launcher's shell with the command layer and
# a page of its own (under Xvfb), and times bootstrap in process. It builds its
# catalogue with the test service's document maker, so it needs the tests.
if(NOT TARGET korvendil_test_service)
  set_target_properties(dispatch_bench PROPERTIES EXCLUDE_FROM_ALL TRUE)
  return()
endif()
add_executable(dispatch_bench_app ${CMAKE_CURRENT_SOURCE_DIR}/dispatch_bench_app.cpp)
kv_embed_page(dispatch_bench_app korvendil::dispatch_bench::bench_assets ${CMAKE_CURRENT_SOURCE_DIR}/dispatch_bench_page
              SCRIPTS ${KV_SHELL_SCRIPTS})
target_link_libraries(dispatch_bench_app PRIVATE korvendil_commands)

target_link_libraries(dispatch_bench PRIVATE korvendil_commands korvendil_test_service)
add_dependencies(dispatch_bench dispatch_bench_app)
target_compile_definitions(dispatch_bench PRIVATE KV_DISPATCH_BENCH_APP="$<TARGET_FILE:dispatch_bench_app>")

# Both programs build their engine with the engine tests' configuration.
foreach(program dispatch_bench dispatch_bench_app)
  target_link_libraries(${program} PRIVATE korvendil_testing_engine)
endforeach()
