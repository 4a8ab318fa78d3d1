# The benchmark serves its file from the HTTPS test service of the integration
# tests, and needs of the core only the transport.
if(TARGET korvendil_test_service)
  set_property(TARGET net_bench PROPERTY LINK_LIBRARIES korvendil_net korvendil_test_service benchmark::benchmark)
else()
  set_target_properties(net_bench PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
