# Target helpers: one library per source folder, tests mirroring it, benchmarks and fuzz targets.

# vh_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# The library of one source folder; `src/` is the include root, so headers are included as
# "kernel/strings/MString.h". A static library, except under VH_SHARED_LIBS (the test configurations): there it is a
# shared object, so that the test programs share one copy of each library instead of each carrying all of them, and
# `<name>_static`, an archive of the same objects, links the plug-in libraries, which stay static inside (see
# vh_static_libraries).
function(vh_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  set(type STATIC)
  if(VH_SHARED_LIBS)
    set(type SHARED)
  endif()
  add_library(${name} ${type} ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if(NOT VH_SHARED_LIBS)
    return()
  endif()
  # Every symbol a library uses comes from itself or the libraries it names: a missing dependency fails its link,
  # not a program's start. Clang links no sanitizer runtime into a shared object, so there the check would fail.
  if(NOT (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (VH_SANITIZE OR VH_TSAN)))
    target_link_options(${name} PRIVATE LINKER:-z,defs)
  endif()
  # The archive twin: the shared object's own objects plus the prebuilt ones it takes in (kernel builds), no second
  # compile; its dependencies are the twins of the project's libraries it names.
  set(objects "$<TARGET_OBJECTS:${name}>")
  foreach(source IN LISTS ARG_SOURCES)
    if(source MATCHES "^\\$<TARGET_OBJECTS:")
      list(APPEND objects "${source}")
    endif()
  endforeach()
  add_library(${name}_static STATIC EXCLUDE_FROM_ALL ${objects})
  target_include_directories(${name}_static PUBLIC ${PROJECT_SOURCE_DIR}/src)
  # Its dependencies are linked once its folder is read: a folder may add some after vh_library, and its imported
  # targets are seen there. A deferred call reads its arguments when it runs, so the name goes in as text now.
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_CURRENT_SOURCE_DIR}]] CALL vh_link_static_twin ${name})")
endfunction()

# The twin of <name> links the static forms of everything <name> links, public or private.
function(vh_link_static_twin name)
  get_target_property(libraries ${name} LINK_LIBRARIES)
  if(libraries)
    vh_static_libraries(libraries ${libraries})
    target_link_libraries(${name}_static PUBLIC ${libraries})
  endif()
endfunction()

# vh_static_libraries(<out-var> <library> ...)
# The static forms of the project's libraries, for what must carry them inside (the plug-in libraries): the
# libraries themselves in a static build, their archive twins under VH_SHARED_LIBS (named before they exist, as
# link items may be). Other names pass through.
function(vh_static_libraries out)
  set(result "")
  foreach(library IN LISTS ARGN)
    if(VH_SHARED_LIBS AND library MATCHES "^vh_")
      list(APPEND result ${library}_static)
    else()
      list(APPEND result ${library})
    endif()
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# vh_test(<name> [STATIC] SOURCES ... [DEPS ...] [ENV ...] [KERNEL_LEVELS ...] [LABELS ...])
# LABELS tags the test for ctest -L (the label "threads" marks the tests the ThreadSanitizer build runs).
# STATIC links the archives of the libraries (their twins under VH_SHARED_LIBS): for a test of what one linked image
# holds, as the plug-in library is one, such as its load order, the file an address lies in, or which load-time
# registrations a program that references nothing of a library gets.
# KERNEL_TEST marks a test of kernel arithmetic: it is compiled with -ffp-contract=off like the kernels themselves.
# A GoogleTest executable. With KERNEL_LEVELS it is registered once per forced instruction-set level, so every
# kernel build is reached on this machine (the test main applies MTEST_KERNEL_LEVEL before any test runs).
function(vh_test name)
  cmake_parse_arguments(ARG "KERNEL_TEST;STATIC" "" "SOURCES;DEPS;ENV;KERNEL_LEVELS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VH_TEST_COMPILE_OPTIONS})
  if(ARG_KERNEL_TEST)
    target_compile_options(${name} PRIVATE -ffp-contract=off)
  endif()
  set(deps vh_test_main ${ARG_DEPS})
  if(ARG_STATIC)
    vh_static_libraries(deps ${deps})
  endif()
  target_link_libraries(${name} PRIVATE ${deps})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # Tests run the headless window system whatever display the shell has; a test of the choice sets its own.
  set(env "VH_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "VH_ORACLE_PYTHON=${VH_ORACLE_PYTHON}" "VORNHELM_WINDOW_SYSTEM=headless"
      ${ARG_ENV})
  if(ARG_KERNEL_LEVELS)
    foreach(level IN LISTS ARG_KERNEL_LEVELS)
      add_test(NAME ${name}.level${level} COMMAND ${name})
      set_tests_properties(${name}.level${level} PROPERTIES ENVIRONMENT "${env};MTEST_KERNEL_LEVEL=${level}"
                                                            SKIP_RETURN_CODE 77)
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
    if(ARG_LABELS)
      set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
  endif()
endfunction()

# vh_bench(<name> SOURCES ... [DEPS ...])
function(vh_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE benchmark::benchmark benchmark::benchmark_main ${ARG_DEPS})
  # The kernel benchmarks share the kernel tests' support header (build levels, bit patterns, random inputs).
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endfunction()

# vh_fuzz(<name> SOURCE <file> [DEPS ...] [ALONE])
# Under VH_FUZZ a libFuzzer binary; otherwise the same entry linked with a replay driver and run as a test over
# fuzz/corpus/<name>, so the seeds and every crash input found so far stay regression tests. ALONE, for a target
# that keeps its objects between inputs: a second test checks that each input runs after others as it does alone.
function(vh_fuzz name)
  cmake_parse_arguments(ARG "ALONE" "SOURCE" "DEPS" ${ARGN})
  if(VH_FUZZ)
    add_executable(fuzz_${name} ${ARG_SOURCE})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS})
  elseif(VH_TESTS)
    add_executable(fuzz_replay_${name} ${ARG_SOURCE} ${PROJECT_SOURCE_DIR}/fuzz/ReplayMain.cpp)
    target_link_libraries(fuzz_replay_${name} PRIVATE ${ARG_DEPS})
    target_compile_definitions(fuzz_replay_${name} PRIVATE VH_FUZZ_OBSERVE)
    add_test(NAME fuzz_replay.${name}
             COMMAND fuzz_replay_${name} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
    if(ARG_ALONE)
      add_test(NAME fuzz_alone.${name}
               COMMAND fuzz_replay_${name} --alone ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
    endif()
  endif()
endfunction()

# vh_whole_archives(<out-var> <library> ...)
# Libraries linked with every object, for programs that rely on load-time registrations no one references: the
# archives taken whole in a static build; a shared object is loaded whole anyway.
function(vh_whole_archives out)
  set(result "")
  foreach(library IN LISTS ARGN)
    if(VH_SHARED_LIBS)
      list(APPEND result ${library})
    else()
      list(APPEND result "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
    endif()
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()
