# The libraries of the windows-amd64 build. Debian has MinGW builds of zlib and libgcrypt only;
# nlohmann/json, fmt and stb are header-only, and GoogleTest is compiled here from its sources with
# the cross compiler. The header-only libraries are reached through a staging folder that holds
# nothing but links to their two folders: the host's /usr/include, where they live, also holds
# glibc's and Linux's headers, which must never reach a Windows compile.
set(TALMORA_STAGING_INCLUDE ${CMAKE_BINARY_DIR}/staging/include)
file(MAKE_DIRECTORY ${TALMORA_STAGING_INCLUDE})
foreach(dir nlohmann fmt stb)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} is missing: run scripts/setup")
  endif()
  file(CREATE_LINK /usr/include/${dir} ${TALMORA_STAGING_INCLUDE}/${dir} SYMBOLIC)
endforeach()

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${TALMORA_STAGING_INCLUDE})
add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt SYSTEM INTERFACE ${TALMORA_STAGING_INCLUDE})
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)
add_library(Stb::Stb INTERFACE IMPORTED)
target_include_directories(Stb::Stb SYSTEM INTERFACE ${TALMORA_STAGING_INCLUDE})

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

# GoogleTest and GoogleMock (GTest::gtest, ...) from Debian's sources, built once per tree with
# our compiler. Their
# own warnings are theirs: our -Werror does not reach them (they are added before it is set).
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set_target_properties(gtest gtest_main gmock gmock_main PROPERTIES UNITY_BUILD OFF)

include(${CMAKE_CURRENT_LIST_DIR}/gcrypt.cmake)
