# TAVRIN_SANITIZE builds every C and C++ file of the tree under sanitizers:
#   address  AddressSanitizer + UndefinedBehaviorSanitizer (`make test`)
#   thread   ThreadSanitizer (`make tsan`)
# A finding ends the program (no recovery), so the test that met it fails.
# Use a build directory of its own: the objects differ from the plain build's.
set(TAVRIN_SANITIZE "" CACHE STRING "Sanitizers to build with: address, thread, or empty for none")
if(TAVRIN_SANITIZE STREQUAL "address")
  set(tavrin_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(TAVRIN_SANITIZE STREQUAL "thread")
  set(tavrin_sanitize_flags -fsanitize=thread)
elseif(NOT TAVRIN_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TAVRIN_SANITIZE must be address, thread or empty, not '${TAVRIN_SANITIZE}'")
endif()
# These builds exist to run the tests, not to be debugged or shipped: -O1
# keeps the reports' stacks whole, and line tables are all a report needs
# to name its lines. Both cut the build by about two fifths against -O2 -g.
if(tavrin_sanitize_flags)
  add_compile_options(${tavrin_sanitize_flags} -fno-omit-frame-pointer -O1 -g1)
  # The sanitizers' checks confuse GCC's flow analysis: at -O1 it warns of
  # uninitialised values inside the standard library (std::regex) that the
  # plain build, which keeps the warning, does not see.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
  add_link_options(${tavrin_sanitize_flags})
endif()
