# The install benchmark installs a generated release of the test game from the
# HTTPS test service, and runs curl, openssl and bsdtar on the same archive.
if(TARGET korvendil_test_service AND TARGET korvendil_test_game)
  set_property(TARGET install_bench PROPERTY LINK_LIBRARIES korvendil_engine_install korvendil_testing_engine korvendil_test_service)
  add_dependencies(install_bench korvendil_test_game)
  target_compile_definitions(install_bench PRIVATE KV_TEST_GAME="$<TARGET_FILE:korvendil_test_game>")
else()
  set_target_properties(install_bench PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
