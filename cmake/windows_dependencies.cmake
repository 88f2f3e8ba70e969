# What the Windows cross build takes from the build machine.

# nlohmann-json and CLI11 are header-only. Their own CMake packages point at
# /usr/include, which must never reach the cross compiler (glibc's headers
# would shadow MinGW's): link each one's folder alone into the build tree.
set(TAVIX_CROSS_HEADERS ${CMAKE_BINARY_DIR}/cross-headers)
foreach(folder nlohmann CLI)
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing: run scripts/setup")
  endif()
  file(MAKE_DIRECTORY ${TAVIX_CROSS_HEADERS})
  file(CREATE_LINK /usr/include/${folder} ${TAVIX_CROSS_HEADERS}/${folder} SYMBOLIC)
endforeach()
add_library(tavix_cross_headers INTERFACE)
target_include_directories(tavix_cross_headers SYSTEM INTERFACE ${TAVIX_CROSS_HEADERS})
add_library(nlohmann_json::nlohmann_json ALIAS tavix_cross_headers)
add_library(CLI11::CLI11 ALIAS tavix_cross_headers)

# GoogleTest from the sources the googletest package installs, built with
# the cross compiler.
if(TAVIX_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # googletest names its targets GTest::gtest, GTest::gtest_main, GTest::gmock.

  # Test programs run under Wine, in a prefix of this build's own so that
  # runs do not share state; bin/wine-run creates it on first use.
  set(TAVIX_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine_run.sh.in ${CMAKE_BINARY_DIR}/bin/wine-run
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                  WORLD_EXECUTE @ONLY)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/bin/wine-run)
endif()
