# One static library per layer. Each layer exposes only its own source folders through a
# private include root of symbolic links, so a header of a higher layer is simply not found
# from a lower one: the arrows between layers are enforced by the compiler.
#
# Our own code is compiled with the warnings of drovo_warnings (errors too with DROVO_WERROR);
# third-party headers come in as system headers and generated code is compiled without them.

option(DROVO_WERROR "Treat compiler warnings in our own code as errors (-DDROVO_WERROR=OFF for a lenient local build)" ON)

add_library(drovo_warnings INTERFACE)
target_compile_options(drovo_warnings INTERFACE -Wall -Wextra $<$<BOOL:${DROVO_WERROR}>:-Werror>)

# drovo_layer(<target>
#   [ROOT <dir>]                 where FOLDERS live (default: src/; relative to the project)
#   [FOLDERS <folder>...]        source folders under ROOT, each also an include prefix
#   [SOURCES <file>...]          further sources, such as generated ones
#   [INCLUDE_DIRS <dir>...]      further public include directories (generated headers)
#   [DEPS <target>...]           public dependencies
#   [PRIVATE_DEPS <target>...]   dependencies that users of the layer do not see
#   [GENERATED])                 generated code: no warnings, and its headers are system headers
#                                for its users, so their warnings never reach our code
function(drovo_layer target)
  cmake_parse_arguments(ARG "GENERATED" "ROOT" "FOLDERS;SOURCES;INCLUDE_DIRS;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_ROOT)
    set(ARG_ROOT src)
  endif()
  cmake_path(ABSOLUTE_PATH ARG_ROOT BASE_DIRECTORY "${PROJECT_SOURCE_DIR}" NORMALIZE OUTPUT_VARIABLE root)
  set(include_root "${CMAKE_BINARY_DIR}/include/${target}")
  file(MAKE_DIRECTORY "${include_root}")
  set(sources ${ARG_SOURCES})
  foreach(folder IN LISTS ARG_FOLDERS)
    get_filename_component(leaf "${folder}" NAME)
    get_filename_component(parent "${folder}" DIRECTORY)
    set(link_dir "${include_root}/${parent}")
    file(MAKE_DIRECTORY "${link_dir}")
    if(NOT EXISTS "${link_dir}/${leaf}")
      file(CREATE_LINK "${root}/${folder}" "${link_dir}/${leaf}" SYMBOLIC)
    endif()
    file(GLOB_RECURSE folder_sources CONFIGURE_DEPENDS "${root}/${folder}/*.cpp" "${root}/${folder}/*.c")
    list(APPEND sources ${folder_sources})
  endforeach()
  if(NOT sources)
    # A layer whose folders hold no sources yet still links as an empty archive.
    set(empty "${CMAKE_BINARY_DIR}/empty_${target}.cpp")
    file(WRITE "${empty}" "")
    set(sources "${empty}")
  endif()
  add_library(${target} STATIC ${sources})
  if(ARG_GENERATED)
    target_include_directories(${target} SYSTEM PUBLIC "${include_root}" ${ARG_INCLUDE_DIRS})
  else()
    target_include_directories(${target} PUBLIC "${include_root}" ${ARG_INCLUDE_DIRS})
    target_link_libraries(${target} PRIVATE drovo_warnings)
  endif()
  if(ARG_DEPS)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  endif()
  if(ARG_PRIVATE_DEPS)
    target_link_libraries(${target} PRIVATE ${ARG_PRIVATE_DEPS})
  endif()
endfunction()

# drovo_test(<name> DIRS <folder under tests/>... DEPS <target>...)
# One test executable per layer, built from every source under its folders.
function(drovo_test name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  set(test_sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE dir_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${dir}/*.cpp")
    list(APPEND test_sources ${dir_sources})
  endforeach()
  if(NOT test_sources)
    return()
  endif()
  file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/test-tmp")
  add_executable(${name} ${test_sources})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE drovo_warnings ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "DROVO_TEST_TMPDIR=${CMAKE_BINARY_DIR}/test-tmp")
endfunction()
