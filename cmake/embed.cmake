# Turns resource files (scripts, pages) into a C++ unit so that no script lives in a string literal.
# embed_resources(TARGET name NAMESPACE ns FILES a.js b.js) defines, for each file, a
# std::string_view named after the file (dots and dashes become underscores). A file is named
# from the source folder, or by its full path (a script assembled in the build folder).
function(embed_resources target)
  cmake_parse_arguments(ARG "" "" "FILES" ${ARGN})
  set(out_cpp "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp")
  set(out_h "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.h")
  set(deps)
  foreach(f ${ARG_FILES})
    if(IS_ABSOLUTE "${f}")
      list(APPEND deps "${f}")
    else()
      list(APPEND deps "${CMAKE_CURRENT_SOURCE_DIR}/${f}")
    endif()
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

# assemble_script(OUTPUT out BASE base.js PART part.js TOKEN token) writes `out` at build time:
# `base` with `token` replaced by the text of `part` (a script shared by the web engines with
# the engine's own part put in).
function(assemble_script)
  cmake_parse_arguments(ARG "" "OUTPUT;BASE;PART;TOKEN" "" ${ARGN})
  add_custom_command(
    OUTPUT "${ARG_OUTPUT}"
    COMMAND ${CMAKE_COMMAND} "-DBASE=${ARG_BASE}" "-DPART=${ARG_PART}" "-DTOKEN=${ARG_TOKEN}"
            "-DOUT=${ARG_OUTPUT}" -P "${PROJECT_SOURCE_DIR}/cmake/assemble_run.cmake"
    DEPENDS "${ARG_BASE}" "${ARG_PART}" "${PROJECT_SOURCE_DIR}/cmake/assemble_run.cmake"
    VERBATIM)
endfunction()
