# Target helpers: one static library per source folder, tests mirroring it, benchmarks and fuzz targets.

# vh_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# A static library of one source folder; `src/` is the include root, so headers are included as
# "kernel/strings/MString.h".
function(vh_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# vh_test(<name> SOURCES ... [DEPS ...] [ENV ...] [KERNEL_LEVELS ...] [LABELS ...])
# LABELS tags the test for ctest -L (the label "threads" marks the tests the ThreadSanitizer build runs).
# KERNEL_TEST marks a test of kernel arithmetic: it is compiled with -ffp-contract=off like the kernels themselves.
# A GoogleTest executable. With KERNEL_LEVELS it is registered once per forced instruction-set level, so every
# kernel build is reached on this machine (the test main applies MTEST_KERNEL_LEVEL before any test runs).
function(vh_test name)
  cmake_parse_arguments(ARG "KERNEL_TEST" "" "SOURCES;DEPS;ENV;KERNEL_LEVELS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_KERNEL_TEST)
    target_compile_options(${name} PRIVATE -ffp-contract=off)
  endif()
  target_link_libraries(${name} PRIVATE vh_test_main ${ARG_DEPS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  set(env "VH_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "VH_ORACLE_PYTHON=${VH_ORACLE_PYTHON}" ${ARG_ENV})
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

# vh_fuzz(<name> SOURCE <file> [DEPS ...])
# Under VH_FUZZ a libFuzzer binary; otherwise the same entry linked with a replay driver and run as a test over
# fuzz/corpus/<name>, so the seeds and every crash input found so far stay regression tests.
function(vh_fuzz name)
  cmake_parse_arguments(ARG "" "SOURCE" "DEPS" ${ARGN})
  if(VH_FUZZ)
    add_executable(fuzz_${name} ${ARG_SOURCE})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS})
  elseif(VH_TESTS)
    add_executable(fuzz_replay_${name} ${ARG_SOURCE} ${PROJECT_SOURCE_DIR}/fuzz/ReplayMain.cpp)
    target_link_libraries(fuzz_replay_${name} PRIVATE ${ARG_DEPS})
    add_test(NAME fuzz_replay.${name}
             COMMAND fuzz_replay_${name} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
  endif()
endfunction()
