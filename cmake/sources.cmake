# Which source files of a folder are built, decided by their names alone,
# for every folder of the project (src/<module>/, the program folders,
# testing/, tests/...):
#   foo.cc                 code, on every platform
#   foo_posix.cc           code, everywhere but Windows
#   foo_win32.cc           code, on Windows only
#   foo_test.cc            a test, on every platform
#   foo_posix_test.cc      a test, everywhere but Windows
#   foo_win32_test.cc      a test, on Windows only
#   foo_system_test.cc     a test that runs a real outside program (headless
#                          Chromium, a built kivo, bash and minisign): the
#                          end-to-end tier; foo_system_posix_test.cc and
#                          foo_system_win32_test.cc for one platform

# kivo_sources(<dir> <code_var> <test_var> [SYSTEM_TESTS <var>]
#              [EXCLUDE <file name>...])
# Sets <code_var> and <test_var> in the caller to the code and the tests of
# <dir> (relative to the project root) for the platform being built. With
# SYSTEM_TESTS, the tests that run real outside programs go to <var>
# instead of <test_var>. Files named after EXCLUDE (e.g. main.cc, for a
# program's own target) are in no list.
function(kivo_sources dir code_var test_var)
  cmake_parse_arguments(S "" "SYSTEM_TESTS" "EXCLUDE" ${ARGN})
  if(WIN32)
    set(_foreign posix)
  else()
    set(_foreign win32)
  endif()
  file(GLOB _all CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cc)
  set(_code "")
  set(_tests "")
  set(_system_tests "")
  foreach(f IN LISTS _all)
    get_filename_component(_name ${f} NAME)
    if(_name IN_LIST S_EXCLUDE OR _name MATCHES "_${_foreign}(_test)?\\.cc$")
      continue()
    elseif(S_SYSTEM_TESTS AND _name MATCHES "_system(_posix|_win32)?_test\\.cc$")
      list(APPEND _system_tests ${f})
    elseif(_name MATCHES "_test\\.cc$")
      list(APPEND _tests ${f})
    else()
      list(APPEND _code ${f})
    endif()
  endforeach()
  set(${code_var} ${_code} PARENT_SCOPE)
  set(${test_var} ${_tests} PARENT_SCOPE)
  if(S_SYSTEM_TESTS)
    set(${S_SYSTEM_TESTS} ${_system_tests} PARENT_SCOPE)
  endif()
endfunction()

# The include rule: a folder of src/ may include its own headers and those
# of the modules it declares with DEPS, nothing else of src/. Every module
# records its declared dependencies here; at the end of the configure step
# kivo_write_layers() writes them to <build>/layers.txt, one line per
# module ("cli: base json platform ..."), which the layering test reads.
function(kivo_declare_layer name)
  set(_deps "")
  foreach(d IN LISTS ARGN)
    if(d MATCHES "^kivo_(.+)$")
      list(APPEND _deps ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(JOIN _deps " " _line)
  set_property(GLOBAL APPEND PROPERTY KIVO_LAYERS "${name}: ${_line}")
endfunction()

function(kivo_write_layers file)
  get_property(_layers GLOBAL PROPERTY KIVO_LAYERS)
  list(JOIN _layers "\n" _text)
  file(CONFIGURE OUTPUT ${file} CONTENT "${_text}\n" @ONLY)
endfunction()

# kivo_module(<name> [DEPS <targets>...] [EXCLUDE <file name>...])
# One static library per folder of src/: kivo_<name> from src/<name>/,
# linked to DEPS (which also declare its place in the include rule). Its
# unit tests go to the global property KIVO_TESTS_<name>, and the name to
# KIVO_TESTED_MODULES when it has any; its system tests (*_system_test.cc)
# likewise to KIVO_SYSTEM_TESTS_<name> and KIVO_SYSTEM_TESTED_MODULES.
function(kivo_module name)
  cmake_parse_arguments(M "" "" "DEPS;EXCLUDE" ${ARGN})
  kivo_sources(src/${name} _src _tests SYSTEM_TESTS _system_tests EXCLUDE ${M_EXCLUDE})
  if(_src)
    add_library(kivo_${name} STATIC ${_src})
    target_include_directories(kivo_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(kivo_${name} PUBLIC ${M_DEPS})
  else()
    # A folder whose code is still to come: headers only.
    add_library(kivo_${name} INTERFACE)
    target_include_directories(kivo_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(kivo_${name} INTERFACE ${M_DEPS})
  endif()
  kivo_declare_layer(${name} ${M_DEPS})
  if(_tests)
    set_property(GLOBAL PROPERTY KIVO_TESTS_${name} ${_tests})
    set_property(GLOBAL APPEND PROPERTY KIVO_TESTED_MODULES ${name})
  endif()
  if(_system_tests)
    set_property(GLOBAL PROPERTY KIVO_SYSTEM_TESTS_${name} ${_system_tests})
    set_property(GLOBAL APPEND PROPERTY KIVO_SYSTEM_TESTED_MODULES ${name})
  endif()
endfunction()
