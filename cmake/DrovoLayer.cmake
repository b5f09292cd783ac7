# One static library per layer. Each layer exposes only its own source folders through a
# private include root of symbolic links, so a header of a higher layer is simply not found
# from a lower one: the arrows between layers are enforced by the compiler.
#
# Our own code is compiled with the warnings of drovo_warnings (errors too with DROVO_WERROR);
# third-party headers come in as system headers and generated code is compiled without them.

option(DROVO_WERROR "Treat compiler warnings in our own code as errors (-DDROVO_WERROR=OFF for a lenient local build)" ON)

add_library(drovo_warnings INTERFACE)
target_compile_options(drovo_warnings INTERFACE -Wall -Wextra $<$<BOOL:${DROVO_WERROR}>:-Werror>)
# g++ 12 at -O2/-O3 reports overlaps and overflows inside std::string's own operator+ and insert
# (GCC bugs 105329 and 105651), in code that is sound: an optimised build shows them as warnings but
# is not failed by them. The same bugs show as array bounds in an optimised build of the tests (a
# test's "text " + std::to_string(n) + "\t"). The sanitized builds, which the tests run, check those
# accesses for real.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(drovo_warnings INTERFACE
    $<$<BOOL:${DROVO_WERROR}>:-Wno-error=restrict -Wno-error=stringop-overflow>
    $<$<AND:$<BOOL:${DROVO_WERROR}>,$<NOT:$<CONFIG:Debug>>>:-Wno-error=array-bounds>)
endif()

# drovo_layer(<target>
#   [ROOT <dir>]                 where FOLDERS live (default: src/; relative to the project)
#   [FOLDERS <folder>...]        source folders under ROOT, each also an include prefix
#   [EXCLUDE <folder>...]        folders below FOLDERS whose sources belong to another layer
#   [SOURCES <file>...]          further sources, such as generated ones
#   [INCLUDE_DIRS <dir>...]      further public include directories (generated headers)
#   [DEPS <target>...]           public dependencies
#   [PRIVATE_DEPS <target>...]   dependencies that users of the layer do not see
#   [BATCHES <n>]                compile the sources in <n> unity batches (see drovo_unity_batches);
#                                a source given SKIP_UNITY_BUILD_INCLUSION or compile options of
#                                its own is compiled alone
#   [GENERATED])                 generated code: no warnings, and its headers are system headers
#                                for its users, so their warnings never reach our code
# In a batched layer the files of a batch share one translation unit, so the test files' naming
# rule (top of tests/CMakeLists.txt) holds for its sources too: what a file keeps to itself in an
# anonymous namespace carries a name of that file (`SHARED_LIBRARY_LOG_CLASS`, not `LOG_CLASS`;
# `APPROX_CREATORS`, not `CREATORS`), a macro a file defines is #undef'd at its end, and a
# `using namespace` at file scope reaches every later file of the batch (the DSI sources' common
# `using namespace Drovo::Support;` is harmless; another one is not).
function(drovo_layer target)
  cmake_parse_arguments(ARG "GENERATED" "ROOT;BATCHES" "FOLDERS;EXCLUDE;SOURCES;INCLUDE_DIRS;DEPS;PRIVATE_DEPS" ${ARGN})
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
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${root}/${excluded}/")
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
  if(ARG_BATCHES)
    drovo_unity_batches(${target} BATCHES ${ARG_BATCHES} SOURCES ${sources})
  endif()
endfunction()

# Test executables and the layers given BATCHES compile their files in batches (unity builds): a
# file at -O0 under the sanitizers spends most of its time emitting and instrumenting its own copy
# of every inline function it uses (GoogleTest, the standard library, our headers); a batch emits
# each once.
# A file's batch is chosen by a hash of its path, so adding a file never moves another file to a
# different batch: a clash between the helpers of two files shows up in the change that adds one
# of them, not in an unrelated change. -DDROVO_UNITY_BUILD=OFF compiles every file on its own.
option(DROVO_UNITY_BUILD "Compile the test executables' files and the batched layers' sources in batches" ON)

# drovo_unity_batches(<target> BATCHES <n> SOURCES <file>...)
# Spreads the sources over <n> batches of the target by the hash of each path relative to the
# project (about eight files a batch balances the gain against the cost of recompiling a batch
# for one edited file). A source whose helpers cannot share a translation unit is given
# SKIP_UNITY_BUILD_INCLUSION where its executable is defined (see tests/CMakeLists.txt) and is
# compiled alone.
function(drovo_unity_batches target)
  cmake_parse_arguments(ARG "" "BATCHES" "SOURCES" ${ARGN})
  if(NOT DROVO_UNITY_BUILD OR NOT ARG_BATCHES OR ARG_BATCHES LESS 2)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # GCC flags a fixture in an anonymous namespace as the base of a test class only when the file
  # is included, which every file of a batch is; it means a header's fault, not a test file's.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  foreach(source IN LISTS ARG_SOURCES)
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${source}")
    string(MD5 hash "${relative}")
    string(SUBSTRING "${hash}" 0 7 hash)
    math(EXPR batch "0x${hash} % ${ARG_BATCHES}")
    set_property(SOURCE "${source}" TARGET_DIRECTORY ${target} PROPERTY UNITY_GROUP "${target}_${batch}")
  endforeach()
endfunction()

# drovo_test(<name> DIRS <folder under tests/>... DEPS <target>... [EXCLUDE <folder under tests/>...]
#            [FILES <file under tests/>...] [EXCLUDE_FILES <file under tests/>...]
#            [SHARDS <n>] [SEPARATE <filter>...] [BATCHES <n>])
# One test executable per layer, built from every source under its folders (EXCLUDE: the folders
# of a layer that has its own executable; EXCLUDE_FILES: files an executable of their own holds,
# given it as FILES); BATCHES: compiled in that many unity batches.
function(drovo_test name)
  cmake_parse_arguments(ARG "" "SHARDS;BATCHES" "DIRS;FILES;DEPS;EXCLUDE;EXCLUDE_FILES;SEPARATE" ${ARGN})
  set(test_sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE dir_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${dir}/*.cpp")
    list(APPEND test_sources ${dir_sources})
  endforeach()
  foreach(file IN LISTS ARG_FILES)
    list(APPEND test_sources "${PROJECT_SOURCE_DIR}/tests/${file}")
  endforeach()
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(FILTER test_sources EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/tests/${excluded}/")
  endforeach()
  foreach(excluded IN LISTS ARG_EXCLUDE_FILES)
    list(REMOVE_ITEM test_sources "${PROJECT_SOURCE_DIR}/tests/${excluded}")
  endforeach()
  if(NOT test_sources)
    return()
  endif()
  file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/test-tmp")
  add_executable(${name} ${test_sources})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE drovo_warnings ${ARG_DEPS} GTest::gtest GTest::gmock drovo_test_main
    drovo_test_watch)
  # GoogleTest's header costs more to parse than most test files themselves.
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <cstdint> <memory> <string> <vector>)
  drovo_unity_batches(${name} BATCHES ${ARG_BATCHES} SOURCES ${test_sources})
  drovo_add_gtest(${name} SHARDS ${ARG_SHARDS} SEPARATE ${ARG_SEPARATE})
endfunction()

# The variable that makes the CTest test <test_name> write its XML report under test-results/.
function(drovo_gtest_report out_variable test_name)
  string(MAKE_C_IDENTIFIER "${test_name}" file_name)
  set(${out_variable} "GTEST_OUTPUT=xml:${CMAKE_BINARY_DIR}/test-results/${file_name}.xml" PARENT_SCOPE)
endfunction()

# drovo_add_gtest(<executable> [SHARDS <n>] [SEPARATE <gtest filter>...] [ENVIRONMENT <var=value>...])
# Registers a GoogleTest executable with CTest as whole processes, not one process per case:
# starting a sanitized executable costs far more than most of its cases. A large suite may be
# cut into shards (GoogleTest's own sharding) so that CTest can spread it over the cores, and a
# case that runs for long on its own is given a CTest test of its own (SEPARATE), started
# first, so that it overlaps the rest instead of ending the run alone.
# A failing run prints only the failing cases (--gtest_brief), so their names stay visible.
# Each test writes GoogleTest's XML report to test-results/<test>.xml, where scripts/skipped-cases.py
# finds the cases it skipped and why, and runs them again as root for CI.
function(drovo_add_gtest name)
  cmake_parse_arguments(ARG "" "SHARDS" "SEPARATE;ENVIRONMENT" ${ARGN})
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  set(environment "DROVO_TEST_TMPDIR=${CMAKE_BINARY_DIR}/test-tmp" ${ARG_ENVIRONMENT})
  set(filter "*")
  if(ARG_SEPARATE)
    list(JOIN ARG_SEPARATE ":" separate_filter)
    set(filter "*-${separate_filter}")
    foreach(separate IN LISTS ARG_SEPARATE)
      set(test_name "${name}:${separate}")
      add_test(NAME "${test_name}" COMMAND ${name} --gtest_brief=1 "--gtest_filter=${separate}")
      drovo_gtest_report(report "${test_name}")
      set_tests_properties("${test_name}" PROPERTIES ENVIRONMENT "${environment};${report}" COST 1000)
    endforeach()
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(shard RANGE ${last})
    if(ARG_SHARDS EQUAL 1)
      set(test_name "${name}")
      set(shard_environment ${environment})
    else()
      set(test_name "${name}/${shard}")
      set(shard_environment ${environment} "GTEST_TOTAL_SHARDS=${ARG_SHARDS}" "GTEST_SHARD_INDEX=${shard}")
    endif()
    add_test(NAME "${test_name}" COMMAND ${name} --gtest_brief=1 "--gtest_filter=${filter}")
    drovo_gtest_report(report "${test_name}")
    set_tests_properties("${test_name}" PROPERTIES ENVIRONMENT "${shard_environment};${report}" COST 100)
  endforeach()
endfunction()
