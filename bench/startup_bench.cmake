# The start-up benchmark counts heap bytes with its own operator new, and
# fills the news and community caches from the test service's demo documents.
if(TARGET korvendil_test_service)
  set_property(TARGET startup_bench PROPERTY LINK_LIBRARIES korvendil_engine_start korvendil_testing_engine korvendil_test_service)
else()
  set_target_properties(startup_bench PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
