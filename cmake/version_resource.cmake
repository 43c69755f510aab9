# rk50_version_resource(TARGET DESCRIPTION): on Windows, compiles the version resource with the
# project version into the executable TARGET (windres); elsewhere nothing.
function(rk50_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  set(RK50_RC_NAME ${target})
  set(RK50_RC_DESCRIPTION ${description})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
