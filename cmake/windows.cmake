# The Windows build: Win32 names in their UTF-16 form, Windows 10 as the oldest system,
# the static libraries from scripts/windows/deps, and a manifest in every executable.
if(NOT CMAKE_CROSSCOMPILING OR NOT KASANEMI_WINDOWS_PREFIXES)
  message(STATUS "Windows build without KASANEMI_WINDOWS_DEPS: libraries come from the default search")
endif()

enable_language(RC)
add_compile_definitions(UNICODE _UNICODE _WIN32_WINNT=0x0A00 WINVER=0x0A00 NTDDI_VERSION=0x0A000000 NOMINMAX
  # ICU and libcurl are linked in statically.
  U_STATIC_IMPLEMENTATION CURL_STATICLIB)

# Test discovery runs the test executables, which needs Wine: leave it to the test run.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# Every executable target defined below `dir`, its subfolders included.
function(kasanemi_executables_below dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  set(found "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    kasanemi_executables_below("${subdir}" below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The program's icon, drawn from its SVG at the sizes Windows picks from (16 to 256 pixels,
# the largest stored as PNG) and packed into one .ico.
find_program(KASANEMI_RSVG_CONVERT rsvg-convert)
find_program(KASANEMI_ICOTOOL icotool)
if(NOT KASANEMI_RSVG_CONVERT OR NOT KASANEMI_ICOTOOL)
  message(FATAL_ERROR "rsvg-convert and icotool draw the program's icon; run scripts/windows/setup")
endif()
set(icon_folder "${PROJECT_BINARY_DIR}/windows-icon")
set(icon_svg "${PROJECT_SOURCE_DIR}/assets/kasanemi-icon.svg")
set(icon_commands "")
set(icon_pictures "")
foreach(size 16 24 32 48 64 128 256)
  list(APPEND icon_commands COMMAND "${KASANEMI_RSVG_CONVERT}" -w ${size} -h ${size} -o "${icon_folder}/${size}.png" "${icon_svg}")
  if(NOT size EQUAL 256)
    list(APPEND icon_pictures "${icon_folder}/${size}.png")
  endif()
endforeach()
add_custom_command(OUTPUT "${icon_folder}/kasanemi.ico"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${icon_folder}"
  ${icon_commands}
  COMMAND "${KASANEMI_ICOTOOL}" -c -o "${icon_folder}/kasanemi.ico" ${icon_pictures} "--raw=${icon_folder}/256.png"
  DEPENDS "${icon_svg}" VERBATIM)
add_custom_target(kasanemi_icon DEPENDS "${icon_folder}/kasanemi.ico")

# UTF-8 code page, per-monitor DPI awareness v2, common controls v6 and the icon for every
# program, tests included, so that they all run as the shipped one does.
function(kasanemi_windows_manifests)
  kasanemi_executables_below("${PROJECT_SOURCE_DIR}" executables)
  foreach(target IN LISTS executables)
    target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/cmake/windows/manifest.rc"
      "${PROJECT_SOURCE_DIR}/cmake/windows/icon.rc")
    add_dependencies(${target} kasanemi_icon)
  endforeach()
endfunction()

# windres finds the manifest beside the resource script, the icon where it is drawn.
string(APPEND CMAKE_RC_FLAGS " -I \"${CMAKE_CURRENT_LIST_DIR}/windows\" -I \"${icon_folder}\"")
set_property(SOURCE "${CMAKE_CURRENT_LIST_DIR}/windows/manifest.rc" APPEND PROPERTY
  OBJECT_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/windows/kasanemi.manifest")
set_property(SOURCE "${CMAKE_CURRENT_LIST_DIR}/windows/icon.rc" APPEND PROPERTY
  OBJECT_DEPENDS "${icon_folder}/kasanemi.ico")

# Static archives list what they need after themselves: ICU's i18n part needs its common part
# (FindICU puts them in the other order), and ICU calls the Windows libraries below.
function(kasanemi_windows_static_links)
  if(TARGET ICU::i18n AND TARGET ICU::uc)
    set_property(TARGET ICU::i18n APPEND PROPERTY INTERFACE_LINK_LIBRARIES ICU::uc)
    set_property(TARGET ICU::uc APPEND PROPERTY INTERFACE_LINK_LIBRARIES advapi32)
  endif()
endfunction()
