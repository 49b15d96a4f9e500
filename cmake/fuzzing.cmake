# The libFuzzer targets (clang only; `make test` builds them in the sanitizer
# build, beside the sanitized tests): every source is instrumented for the
# fuzzer's coverage and built with AddressSanitizer and
# UndefinedBehaviorSanitizer, any report ending the run; only the targets in
# fuzz/ link the fuzzer's own main.
option(TAVRIN_FUZZ "Build the libFuzzer targets in fuzz/ (clang only)" OFF)
if(TAVRIN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TAVRIN_FUZZ needs clang (libFuzzer): configure with CC=clang-16 CXX=clang++-16")
  endif()
  # -O1 and line tables only, as in the sanitizer builds: a finding's stack
  # still names its lines, and the build takes about two fifths less time.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -O1 -gline-tables-only)
  add_link_options(-fsanitize=address,undefined)
endif()
