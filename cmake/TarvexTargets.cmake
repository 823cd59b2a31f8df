# Helpers shared by the library, test and benchmark folders.

# tarvex_unity_groups(TARGET ALONE sources...): compiles TARGET's files eight
# to a unit, in the order of their paths; the files whose names (without
# extension) are in the list ALONE are compiled on their own. Most of a
# file's compile time is the headers it shares with the others.
function(tarvex_unity_groups name alone)
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set(_i 0)
  foreach(_s ${ARGN})
    get_filename_component(_n ${_s} NAME_WE)
    if(NOT _n IN_LIST alone)
      math(EXPR _g "${_i} / 8")
      set_source_files_properties(${_s} TARGET_DIRECTORY ${name} PROPERTIES UNITY_GROUP "${name}_g${_g}")
      math(EXPR _i "${_i} + 1")
    endif()
  endforeach()
endfunction()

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
    if(TARVEX_UNITY_LIBS)
      tarvex_unity_groups(${name} "${TARVEX_UNITY_LIBS_ALONE}" ${_srcs})
      # As for the tests below: a type of a file's anonymous namespace used
      # by a class of the same file is no header's, though its file is
      # included into the unit.
      target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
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

# Test files compiled on their own even in a unity build: each defines a
# helper under the same name as a file compiled before it in its unit (or,
# for PeerEdgeTest, would move the files after it into units where two such
# helpers meet).
set(TARVEX_UNITY_ALONE GridTest ApplicationTest ImageTgaTest SDLBackendTest WindowResizeTest
    ScriptErrorSitesTest ClientEndTest ClientTest PathSearchTest HttpDownloadTest MemberLookupTest
    ScriptFuzzTest StoreBridgeTest UpdateJobTest PeerEdgeTest)

# Library files compiled on their own with TARVEX_UNITY_LIBS, for the same
# reason.
set(TARVEX_UNITY_LIBS_ALONE CCActionEase CCActionGrid3D
    CCParticleFire CCParticleFireworks CCParticleFlower CCParticleGalaxy CCParticleMeteor
    CCParticleRain CCParticleSmoke CCParticleSnow CCParticleSpiral CCParticleSun
    CConnectionManager CCParticleSystemQuad CCSpriteFrame)

# tarvex_test(NAME DIR libs...): one GoogleTest binary made of every .cpp below DIR.
# With TARVEX_UNITY_TESTS its files are compiled eight to a unit, in the order
# of their paths (those of TARVEX_UNITY_ALONE on their own): most of a test
# file's compile time is the headers it shares with the others.
function(tarvex_test name dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name} ${_srcs})
  target_compile_options(${name} PRIVATE ${TARVEX_WARNINGS} ${TARVEX_TEST_OPTIONS})
  if(TARVEX_UNITY_TESTS)
    tarvex_unity_groups(${name} "${TARVEX_UNITY_ALONE}" ${_srcs})
    # GCC warns of a test fixture in an anonymous namespace that a test's
    # class derives from when the fixture's file is included (it takes it
    # for a header's, seen by several files); in a unit every test file is
    # included, once, and the fixture is its own.
    target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  target_link_libraries(${name} PRIVATE ${ARGN} tarvex_test_support tarvex_crash_report tarvex_test_environment GTest::gmock
                        GTest::gtest_main)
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
  # hints.txt beside the sequence: what a script is told when a row's
  # precondition refuses a call.
  get_filename_component(_dir ${sequence} DIRECTORY)
  set(_hints)
  if(EXISTS ${_dir}/hints.txt)
    set(_hints ${_dir}/hints.txt)
    list(APPEND _outs ${outdir}/bind_hints.cpp)
  endif()
  add_custom_command(
    OUTPUT ${_outs} ${outdir}/expected.lua ${outdir}/messages.lua
    COMMAND Python3::Interpreter ${_gen} --sequence ${sequence} --out ${outdir} ${_tables}
    DEPENDS ${_gen} ${sequence} ${_tables} ${_hints}
    COMMENT "Generating script bindings in ${outdir}"
    VERBATIM)
  target_sources(${target} PRIVATE ${_outs})
  if(TARVEX_UNITY_BINDINGS)
    # The generated files are compiled four to a unit (each keeps its own
    # definitions in a namespace named after it); the target's other files
    # stay as they were (compiled on their own unless they have a group).
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    set(_i 0)
    foreach(_s ${_outs})
      math(EXPR _g "${_i} / 4")
      set_source_files_properties(${_s} PROPERTIES UNITY_GROUP "${target}_bind${_g}")
      math(EXPR _i "${_i} + 1")
    endforeach()
  endif()
endfunction()

# Lua 5.1 twins (TARVEX_LUA51_TESTS): the targets whose code calls the
# interpreter, built a second time against Debian's C build of Lua 5.1 in the
# same build folder as their LuaJIT originals. The engine, extensions and audio
# libraries never call the interpreter, so both share them. A twin is named
# NAME_lua51 and links the twins of the targets in this list, and Lua 5.1 where
# its original links LuaJIT.
set(TARVEX_LUA51_TWINS lua_support game tarvex_shell tarvex_test_support lua_tests tarvex)

# tarvex_lua51_links(OUT items...): a link list with each twinned target
# replaced by its twin and LuaJIT by Lua 5.1 (the targets PkgConfig::LUA51 and
# PkgConfig::LUA51BITOP, and the twin of the static tolua++ run time).
function(tarvex_lua51_links out)
  set(_r "")
  foreach(i IN LISTS ARGN)
    if(i IN_LIST TARVEX_LUA51_TWINS)
      list(APPEND _r ${i}_lua51)
    elseif(i STREQUAL "PkgConfig::LUA")
      list(APPEND _r PkgConfig::LUA51BITOP PkgConfig::LUA51)
    elseif(i STREQUAL "tolua++")
      list(APPEND _r tolua++_lua51)
    elseif(i MATCHES "^\\$<LINK_ONLY:(.*)>$" AND CMAKE_MATCH_1 IN_LIST TARVEX_LUA51_TWINS)
      list(APPEND _r "$<LINK_ONLY:${CMAKE_MATCH_1}_lua51>")
    elseif(i MATCHES "^\\$<LINK_ONLY:PkgConfig::LUA>$")
      list(APPEND _r "$<LINK_ONLY:PkgConfig::LUA51BITOP>" "$<LINK_ONLY:PkgConfig::LUA51>")
    else()
      list(APPEND _r "${i}")
    endif()
  endforeach()
  set(${out} "${_r}" PARENT_SCOPE)
endfunction()

# tarvex_lua51_twin(NAME): NAME_lua51, made of NAME's sources with NAME's
# include folders, definitions and options; call it where NAME is complete,
# in the folder that defines NAME (its generated sources are made there).
function(tarvex_lua51_twin name)
  set(_twin ${name}_lua51)
  get_target_property(_type ${name} TYPE)
  get_target_property(_srcs ${name} SOURCES)
  if(_type STREQUAL "STATIC_LIBRARY")
    add_library(${_twin} STATIC ${_srcs})
  elseif(_type STREQUAL "EXECUTABLE")
    add_executable(${_twin} ${_srcs})
  else()
    message(FATAL_ERROR "tarvex_lua51_twin: ${name} is a ${_type}")
  endif()
  foreach(p INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES
            COMPILE_DEFINITIONS INTERFACE_COMPILE_DEFINITIONS
            COMPILE_OPTIONS INTERFACE_COMPILE_OPTIONS
            LINK_OPTIONS INTERFACE_LINK_OPTIONS UNITY_BUILD UNITY_BUILD_MODE)
    get_target_property(_v ${name} ${p})
    if(_v)
      set_property(TARGET ${_twin} PROPERTY ${p} "${_v}")
    endif()
  endforeach()
  foreach(p LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(_v ${name} ${p})
    if(_v)
      tarvex_lua51_links(_m ${_v})
      set_property(TARGET ${_twin} PROPERTY ${p} "${_m}")
    endif()
  endforeach()
endfunction()
