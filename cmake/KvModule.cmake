# One static library per core module, named after its folder below core/src:
# core/src/archive/zip gives korvendil_archive_zip. A module's tests are the
# *_test.cpp files of the matching folder below core/tests, built into one
# executable per module, so a module builds and tests without the others.
#
#   kv_module(DEPS json errors LIBS OpenSSL::Crypto)
#
# TEST_LIBS adds libraries to the module's tests only (GTest::gmock for a test
# that uses matchers or mocks).
function(kv_module)
  cmake_parse_arguments(KV "" "" "DEPS;LIBS;TEST_LIBS" ${ARGN})
  file(RELATIVE_PATH rel ${KV_CORE_SRC} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" name ${rel})
  set(target korvendil_${name})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_fuzz\\.cpp$")
  if(sources)
    add_library(${target} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE) # a module of headers only
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${KV_CORE_SRC})
  foreach(dep IN LISTS KV_DEPS)
    string(REPLACE "/" "_" dep ${dep})
    target_link_libraries(${target} ${scope} korvendil_${dep})
  endforeach()
  target_link_libraries(${target} ${scope} fmt::fmt ${KV_LIBS})
  set_property(GLOBAL APPEND PROPERTY KV_MODULES ${target})

  set(test_dir ${KV_CORE_TESTS}/${rel})
  if(KV_TESTS AND EXISTS ${test_dir})
    file(GLOB tests CONFIGURE_DEPENDS ${test_dir}/*.cpp)
    if(tests)
      add_executable(${target}_tests ${tests})
      target_include_directories(${target}_tests PRIVATE ${KV_CORE_TESTS})
      target_link_libraries(${target}_tests PRIVATE ${target} korvendil_testing
                            GTest::gtest_main ${KV_TEST_LIBS})
      target_compile_definitions(${target}_tests PRIVATE
        KV_TEST_DATA="${test_dir}" KV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
      gtest_discover_tests(${target}_tests DISCOVERY_TIMEOUT 60
                           PROPERTIES LABELS ${name})
    endif()
  endif()
endfunction()
