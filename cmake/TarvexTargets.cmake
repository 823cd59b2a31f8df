# Helpers shared by the library, test and benchmark folders.

# tarvex_library(NAME DIR)
# A static library made of every .cpp/.c below DIR. Every folder below DIR that
# holds headers is a public include folder, so engine code can include its
# headers by plain name.
function(tarvex_library name dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  file(GLOB_RECURSE _hdrs CONFIGURE_DEPENDS ${dir}/*.h)
  set(_incs ${dir})
  foreach(h ${_hdrs})
    get_filename_component(d ${h} DIRECTORY)
    list(APPEND _incs ${d})
  endforeach()
  list(REMOVE_DUPLICATES _incs)
  if(_srcs)
    add_library(${name} STATIC ${_srcs})
    target_include_directories(${name} PUBLIC ${_incs})
    target_compile_options(${name} PRIVATE ${TARVEX_WARNINGS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${_incs})
  endif()
endfunction()

# tarvex_link(NAME deps...): links PUBLIC or INTERFACE depending on the library kind.
function(tarvex_link name)
  get_target_property(_type ${name} TYPE)
  if(_type STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${name} INTERFACE ${ARGN})
  else()
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
endfunction()

# tarvex_test(NAME DIR libs...): one GoogleTest binary made of every .cpp below DIR.
function(tarvex_test name dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name} ${_srcs})
  target_compile_options(${name} PRIVATE ${TARVEX_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARGN} tarvex_test_support tarvex_crash_report GTest::gmock GTest::gtest_main)
  # The test list is read as ctest starts; a sanitizer build on a loaded
  # machine can take far longer than CMake's default 5 s to print it.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 600
    PROPERTIES LABELS ${name}
               ENVIRONMENT "ALSOFT_DRIVERS=null;SDL_VIDEODRIVER=offscreen;TARVEX_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# tarvex_bindings(TARGET SEQUENCE OUTDIR TABLES...)
# Generates script bindings from interface tables (tools/bindgen) into OUTDIR
# at build time and compiles them into TARGET. OUTDIR also receives
# expected.lua, the interface as the tables define it.
function(tarvex_bindings target sequence outdir)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(_tables ${ARGN})
  set(_outs ${outdir}/bind_registration.cpp)
  foreach(t ${_tables})
    get_filename_component(n ${t} NAME_WE)
    string(REGEX REPLACE "[^A-Za-z0-9_]" "_" n "${n}")
    list(APPEND _outs ${outdir}/bind_${n}.cpp)
  endforeach()
  set(_gen ${CMAKE_SOURCE_DIR}/tools/bindgen/bindgen.py)
  add_custom_command(
    OUTPUT ${_outs} ${outdir}/expected.lua
    COMMAND Python3::Interpreter ${_gen} --sequence ${sequence} --out ${outdir} ${_tables}
    DEPENDS ${_gen} ${sequence} ${_tables}
    COMMENT "Generating script bindings in ${outdir}"
    VERBATIM)
  target_sources(${target} PRIVATE ${_outs})
endfunction()
