# SPDX-License-Identifier: MIT
# The resources every Windows program of the project carries, made from the
# project's version (project() in the top CMakeLists.txt, the one place it
# is written): the version record of the file's properties and the
# manifest's assembly version. A program without a resource script of its
# own gets its icon here too.
#   tavix_windows_program_resources(TARGET DESCRIPTION text
#                                   MANIFEST manifest.in [ICON file.ico])
set(TAVIX_WINDOWS_RESOURCES_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/windows_program_resources.rc.in)

function(tavix_windows_program_resources target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESCRIPTION;MANIFEST;ICON" "")
  set(TAVIX_PROGRAM ${target})
  set(TAVIX_PROGRAM_DESCRIPTION "${arg_DESCRIPTION}")
  # Windows versions have four numbers; the project's fourth is 0.
  set(TAVIX_FILE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  string(REPLACE "." ", " TAVIX_FILE_VERSION_COMMAS "${TAVIX_FILE_VERSION}")
  set(TAVIX_PROGRAM_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  configure_file(${arg_MANIFEST} ${TAVIX_PROGRAM_MANIFEST} @ONLY)
  set(TAVIX_PROGRAM_ICON_LINE "")
  if(arg_ICON)
    set(TAVIX_PROGRAM_ICON_LINE "1 ICON \"${arg_ICON}\"")
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc)
  configure_file(${TAVIX_WINDOWS_RESOURCES_TEMPLATE} ${script} @ONLY)
  target_sources(${target} PRIVATE ${script})
  set_property(SOURCE ${script} APPEND PROPERTY OBJECT_DEPENDS ${TAVIX_PROGRAM_MANIFEST} ${arg_ICON})
endfunction()
