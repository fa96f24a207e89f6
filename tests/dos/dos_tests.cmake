# The DOS tests, in the host build: the DOS programs come from a DOS build of their own in
# <build>/dos (the dos preset's configuration, warnings as errors), made before the tests where nasm
# and g++'s 32-bit headers are there; without them the tests that need them skip, saying so.

find_program(KEYVANE_TEST_NASM nasm)
find_program(KEYVANE_TEST_DOS_CXX NAMES g++-12 g++)
set(dos_toolchain OFF)
if(KEYVANE_TEST_NASM AND KEYVANE_TEST_DOS_CXX)
  set(probe "${CMAKE_CURRENT_BINARY_DIR}/dos_toolchain_probe.cpp")
  file(WRITE "${probe}" "#include <string>\nunsigned f() { return std::string(\"a\").size(); }\n")
  execute_process(COMMAND "${KEYVANE_TEST_DOS_CXX}" -m16 -march=i386 -std=c++20 -ffreestanding -fno-exceptions
                          -fsyntax-only "${probe}"
                  RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
  if(probe_result EQUAL 0)
    set(dos_toolchain ON)
  endif()
endif()

set(dos_build "${CMAKE_CURRENT_BINARY_DIR}/dos")
file(GLOB DOS_TESTS CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/dos/*.cpp")
list(REMOVE_ITEM DOS_TESTS "${CMAKE_CURRENT_SOURCE_DIR}/tests/dos/runtime_check.cpp"
     "${CMAKE_CURRENT_SOURCE_DIR}/tests/dos/exec_check.cpp"
     "${CMAKE_CURRENT_SOURCE_DIR}/tests/dos/device_check.cpp")
add_executable(dos_tests ${DOS_TESTS})
target_include_directories(dos_tests PRIVATE tests)
# The session tests run the Linux program beside KEYVANE.EXE to compare what both make of the same keys.
target_link_libraries(dos_tests PRIVATE keyvane_screens GTest::gtest GTest::gtest_main)
include("${CMAKE_CURRENT_SOURCE_DIR}/src/dos/link.cmake")
find_program(KEYVANE_TEST_OBJCOPY objcopy)
list(JOIN KEYVANE_DOS_LINK_FLAGS " " link_flags)
target_compile_definitions(dos_tests PRIVATE
  KEYVANE_DOS_LINK="${CMAKE_LINKER} ${link_flags} -T ${KEYVANE_DOS_LINK_SCRIPT}"
  KEYVANE_OBJCOPY="${KEYVANE_TEST_OBJCOPY}"
  KEYVANE_DOS_PROGRAMS="${dos_build}"
  KEYVANE_NASM="${KEYVANE_TEST_NASM}"
  KEYVANE_DOS_TOOLCHAIN=$<BOOL:${dos_toolchain}>
  KEYVANE_DOS_CXX="${KEYVANE_TEST_DOS_CXX}"
  KEYVANE_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
# Parameterized cases named by their names alone, as in the other rooms.
gtest_discover_tests(dos_tests NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

if(dos_toolchain)
  include(ExternalProject)
  ExternalProject_Add(keyvane_dos_programs
    SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}"
    BINARY_DIR "${dos_build}"
    CMAKE_GENERATOR Ninja
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_SOURCE_DIR}/src/dos/toolchain.cmake
               -DCMAKE_BUILD_TYPE=MinSizeRel -DKEYVANE_TESTS=OFF -DKEYVANE_WERROR=ON
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")
  add_dependencies(dos_tests keyvane_dos_programs)
else()
  message(STATUS "Keyvane: the DOS tests will skip (nasm or g++'s 32-bit headers missing: "
                 "bash .ci/setup --dos installs them)")
endif()
