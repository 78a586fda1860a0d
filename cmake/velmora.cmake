# Small helpers so each package, host folder and test folder needs only a
# few lines, and new source files are picked up without editing lists.

# velmora_package(NAME [DEPS ...] [EXCLUDE regex]): static library of every
# .cpp in the current folder (those matching EXCLUDE left out); headers are
# included as "NAME/file.h".
#
# A package sees only its own folder and those of the packages it links,
# directly or through them: its include path is a folder of links made for
# it under the build tree (layers/NAME), so including a header of a package
# above it, or beside it and not linked, fails to compile.
function(velmora_package name)
  cmake_parse_arguments(arg "" "EXCLUDE" "DEPS" ${ARGN})
  set(view ${name})
  foreach(dep ${arg_DEPS})
    get_property(dep_view GLOBAL PROPERTY velmora_view_${dep})
    list(APPEND view ${dep_view})
  endforeach()
  list(REMOVE_DUPLICATES view)
  set_property(GLOBAL PROPERTY velmora_view_${name} ${view})
  set(root ${PROJECT_BINARY_DIR}/layers/${name})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  foreach(package ${view})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${package} ${root}/${package} SYMBOLIC)
  endforeach()

  velmora_platform_sources(sources)
  if(arg_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${arg_EXCLUDE}")
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${root})
    target_link_libraries(${name} PUBLIC ${arg_DEPS})
  else()
    # a package of headers only
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${root})
    target_link_libraries(${name} INTERFACE ${arg_DEPS})
  endif()
endfunction()

# Sources of the current folder that belong to this build: files ending in
# _windows.cpp only for Windows, files ending in _posix.cpp only natively.
function(velmora_platform_sources out)
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(WIN32)
    list(FILTER all EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER all EXCLUDE REGEX "_windows\\.cpp$")
  endif()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# velmora_test(NAME LIBS ... [RUN_WITH wrapper]): one GoogleTest executable
# from the .cpp files of the current test folder. Native tests are discovered
# case by case; Windows tests run whole under Wine through the crosscompiling
# emulator, or through scripts/wine-run started by the wrapper.
function(velmora_test name)
  cmake_parse_arguments(arg "" "TIMEOUT;RUN_WITH" "LIBS" ${ARGN})
  velmora_platform_sources(sources)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} dep_gtest)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  # A test folder's files compile as a few units rather than one each: the
  # test framework's and Boost's headers are then read and instantiated once
  # per unit, a third of the time for a folder of small files. Names local
  # to a test file must therefore be unique within its folder.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  if(WIN32 AND arg_RUN_WITH)
    # The program is ended a minute before ctest would end the wrapper, so
    # the wrapper always gets to undo what it set up.
    math(EXPR program_limit "${arg_TIMEOUT} - 60")
    add_test(NAME ${name} COMMAND ${arg_RUN_WITH} ${PROJECT_SOURCE_DIR}/scripts/wine-run --timeout ${program_limit}
                                  $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${arg_TIMEOUT} RUN_SERIAL TRUE)
  elseif(WIN32)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${arg_TIMEOUT} RUN_SERIAL TRUE)
  else()
    include(GoogleTest)
    gtest_discover_tests(${name} PROPERTIES TIMEOUT ${arg_TIMEOUT} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# velmora_bench(NAME LIBS ...): one Google Benchmark program from the .cpp
# files of the current folder.
function(velmora_bench name)
  cmake_parse_arguments(arg "" "" "LIBS" ${ARGN})
  velmora_platform_sources(sources)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/bench ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE VELMORA_BENCH_DATA="${PROJECT_SOURCE_DIR}/bench/data")
endfunction()

# velmora_add_subfolders(): add_subdirectory for every folder below the
# current one (or below DIR) that has a CMakeLists.txt.
function(velmora_add_subfolders)
  set(root ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARGC GREATER 0)
    set(root ${ARGV0})
  endif()
  file(GLOB children LIST_DIRECTORIES true ${root}/*)
  foreach(dir ${children})
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
