# The window benchmark (window_bench.py): the launcher in its window against
# window_bench_floor, a bare WebKitGTK program showing the same built page
# from the same scheme, and the page's search and scrolling in the launcher's
# window, with catalogues of 200, 5,000 and 20,000 games. It needs the
# end-to-end build (the automation switch, the service on loopback:
# scripts/e2e_build.sh) and runs under Xvfb with openbox and xdotool:
#   cmake --build BUILD --target window_bench
add_executable(window_bench_floor ${CMAKE_CURRENT_SOURCE_DIR}/window_bench_floor.cpp)
pkg_check_modules(WINDOW_BENCH_WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
target_link_libraries(window_bench_floor PRIVATE PkgConfig::WINDOW_BENCH_WEBKIT)
if(KV_AUTOMATION AND TARGET korvendil-test-service AND KV_SERVICE_BASE MATCHES "^https://127\\.0\\.0\\.1:([0-9]+)$")
  get_filename_component(window_bench_service_dir "${KV_EXTRA_CA_FILE}" DIRECTORY)
  add_custom_target(window_bench
    COMMAND xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session --
            python3 ${CMAKE_CURRENT_SOURCE_DIR}/window_bench.py
            --launcher $<TARGET_FILE:korvendil> --floor $<TARGET_FILE:window_bench_floor>
            --service $<TARGET_FILE:korvendil-test-service> --port ${CMAKE_MATCH_1}
            --service-dir ${window_bench_service_dir} --page ${KV_PAGE_DIR} --work ${CMAKE_BINARY_DIR}/window-bench
    DEPENDS korvendil window_bench_floor korvendil-test-service
    USES_TERMINAL VERBATIM)
endif()
