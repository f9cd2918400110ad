# Turns resource files (scripts, pages) into a C++ unit so that no script lives in a string literal.
# embed_resources(TARGET name NAMESPACE ns FILES a.js b.js) defines, for each file, a
# std::string_view named after the file (dots and dashes become underscores).
function(embed_resources target)
  cmake_parse_arguments(ARG "" "" "FILES" ${ARGN})
  set(out_cpp "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp")
  set(out_h "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.h")
  set(deps)
  foreach(f ${ARG_FILES})
    list(APPEND deps "${CMAKE_CURRENT_SOURCE_DIR}/${f}")
  endforeach()
  add_custom_command(
    OUTPUT "${out_cpp}" "${out_h}"
    COMMAND ${CMAKE_COMMAND} -DOUT_CPP=${out_cpp} -DOUT_H=${out_h}
            "-DFILES=${deps}" -P "${PROJECT_SOURCE_DIR}/cmake/embed_run.cmake"
    DEPENDS ${deps} "${PROJECT_SOURCE_DIR}/cmake/embed_run.cmake"
    VERBATIM)
  add_library(${target} STATIC "${out_cpp}")
  target_include_directories(${target} PUBLIC "${CMAKE_CURRENT_BINARY_DIR}")
endfunction()
