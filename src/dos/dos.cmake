# The DOS build (configured with src/dos/toolchain.cmake: `cmake --preset dos`): the freestanding
# runtime and start-up, and the DOS programs linked over them into MZ .EXE files by program.ld.

find_program(KEYVANE_NASM nasm REQUIRED)
find_program(KEYVANE_OBJCOPY NAMES objcopy REQUIRED)
find_program(KEYVANE_NM NAMES nm REQUIRED)
set(KEYVANE_DOS_DIR "${CMAKE_CURRENT_LIST_DIR}")
include("${KEYVANE_DOS_DIR}/link.cmake")
# The programs are optimised whole at the link (-flto): a function called from one place folds into
# it, what no caller reaches goes, constants cross the files; a sixth of KEYVANE.EXE's code. Nothing
# needs a stack aligned past its 4-byte words (no SSE, no x87), so no function aligns its own
# (-mpreferred-stack-boundary=2). Given here rather than in the toolchain's flags, which a build
# folder keeps from its first configure, so that every folder takes them.
set(whole_program_flags -flto -mpreferred-stack-boundary=2)
add_compile_options(${whole_program_flags})
list(JOIN whole_program_flags " " whole_program_flags)
# The compiler's driver runs the link, which generates the code there with the same flags; the
# linker itself gets the flags the host tests give it.
set(link_flags ${KEYVANE_DOS_LINK_FLAGS} --build-id=none)
list(TRANSFORM link_flags PREPEND "-Wl,")
list(JOIN link_flags " " link_flags)
set(CMAKE_CXX_LINK_EXECUTABLE
  "<CMAKE_CXX_COMPILER> <FLAGS> ${whole_program_flags} -nostdlib -static ${link_flags} <LINK_FLAGS> \
-Wl,-T,${KEYVANE_DOS_LINK_SCRIPT} <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")

set(start_object "${CMAKE_CURRENT_BINARY_DIR}/dos_start.o")
add_custom_command(OUTPUT "${start_object}"
  COMMAND "${KEYVANE_NASM}" -f elf32 -o "${start_object}" "${CMAKE_CURRENT_LIST_DIR}/start.asm"
  DEPENDS "${CMAKE_CURRENT_LIST_DIR}/start.asm"
  COMMENT "Assembling the DOS start-up"
  VERBATIM)

set(KEYVANE_DOS_SPEAKER_OBJECT "${CMAKE_CURRENT_BINARY_DIR}/dos_speaker.o")
add_custom_command(OUTPUT "${KEYVANE_DOS_SPEAKER_OBJECT}"
  COMMAND "${KEYVANE_NASM}" -f elf32 -o "${KEYVANE_DOS_SPEAKER_OBJECT}" "${CMAKE_CURRENT_LIST_DIR}/speaker.asm"
  DEPENDS "${CMAKE_CURRENT_LIST_DIR}/speaker.asm"
  COMMENT "Assembling the speaker's timer handler"
  VERBATIM)

add_library(keyvane_dos_runtime OBJECT
  "${CMAKE_CURRENT_LIST_DIR}/runtime.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/memory.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/divide64.cpp")
target_include_directories(keyvane_dos_runtime PUBLIC "${CMAKE_SOURCE_DIR}/src")
# Plain objects: the calls that the link's own code generation makes to mem*, str* and the 64-bit
# division must find them whole, not in code still to be generated.
target_compile_options(keyvane_dos_runtime PRIVATE -fno-lto)

# The real PC as the console's device: a program that shows a console links these.
add_library(keyvane_dos_device OBJECT "${CMAKE_CURRENT_LIST_DIR}/bios_device.cpp")
target_include_directories(keyvane_dos_device PUBLIC "${CMAKE_SOURCE_DIR}/src")
set(KEYVANE_DOS_DEVICE_SOURCES $<TARGET_OBJECTS:keyvane_dos_device> "${KEYVANE_DOS_SPEAKER_OBJECT}")

# keyvane_dos_program(<target> <FILE.EXE> <sources>...): an MZ program in the build folder, its sizes
# against the segments printed at each link.
function(keyvane_dos_program target exe_name)
  add_executable(${target} ${ARGN} "${start_object}" $<TARGET_OBJECTS:keyvane_dos_runtime>)
  target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}/src")
  set_target_properties(${target} PROPERTIES SUFFIX ".elf" LINK_DEPENDS "${KEYVANE_DOS_LINK_SCRIPT}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${KEYVANE_OBJCOPY}" -O binary $<TARGET_FILE:${target}> "${CMAKE_BINARY_DIR}/${exe_name}"
    COMMAND "${CMAKE_COMMAND}" -DNM=${KEYVANE_NM} -DELF=$<TARGET_FILE:${target}> -DNAME=${exe_name}
            -P "${KEYVANE_DOS_DIR}/sizes.cmake"
    BYPRODUCTS "${CMAKE_BINARY_DIR}/${exe_name}"
    VERBATIM)
endfunction()

# keyvane_dos_com(<target> <FILE.COM> <source.asm>): a nasm program in the .COM format.
function(keyvane_dos_com target com_name source)
  set(output "${CMAKE_BINARY_DIR}/${com_name}")
  # Pieces a program includes stand beside it.
  get_filename_component(source_dir "${source}" DIRECTORY)
  file(GLOB included CONFIGURE_DEPENDS "${source_dir}/*.inc")
  add_custom_command(OUTPUT "${output}"
    COMMAND "${KEYVANE_NASM}" -f bin -i "${source_dir}/" -o "${output}" "${source}"
    DEPENDS "${source}" ${included}
    COMMENT "Assembling ${com_name}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${output}")
endfunction()

# KVKEYS.COM: the resident key program, for a console without keyboard reassignment (DOSBox's).
keyvane_dos_com(kvkeys_com KVKEYS.COM "${KEYVANE_DOS_DIR}/kvkeys.asm")

# KEYVANE.EXE: the screens, the store and the kit as they are, what both PCs share (src/pc: the
# console model, the line rules, the DOS services that every PC does alike), and the real PC's own.
set(dos_calls_object "${CMAKE_CURRENT_BINARY_DIR}/dos_calls.o")
add_custom_command(OUTPUT "${dos_calls_object}"
  COMMAND "${KEYVANE_NASM}" -f elf32 -o "${dos_calls_object}" "${KEYVANE_DOS_DIR}/dos_calls.asm"
  DEPENDS "${KEYVANE_DOS_DIR}/dos_calls.asm"
  COMMENT "Assembling the DOS calls"
  VERBATIM)
file(GLOB dos_kit_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/kit/*.cpp")
file(GLOB dos_store_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/store/*.cpp")
file(GLOB dos_screens_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/screens/*.cpp")
file(GLOB KEYVANE_SHARED_PLATFORM_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/pc/*.cpp")
keyvane_dos_program(keyvane_exe KEYVANE.EXE
  ${dos_screens_sources} ${dos_store_sources} ${dos_kit_sources} ${KEYVANE_SHARED_PLATFORM_SOURCES}
  "${KEYVANE_DOS_DIR}/keyvane.cpp"
  "${KEYVANE_DOS_DIR}/real_pc.cpp"
  "${KEYVANE_DOS_DIR}/real_files.cpp"
  "${KEYVANE_DOS_DIR}/dos_call.cpp"
  "${KEYVANE_DOS_DIR}/jump_error_path.cpp"
  "${dos_calls_object}"
  ${KEYVANE_DOS_DEVICE_SOURCES})
# The screens nest deeper than the check programs, and the heap has room to spare: a stack of 16 KB
# (a symbol the linker script reads, so given before it).
set_target_properties(keyvane_exe PROPERTIES LINK_FLAGS "-Wl,--defsym=STACK_BYTES=16384")

# The programs and tools the DOS tests run in DOSBox, some of them over KEYVANE.EXE's own parts.
include("${CMAKE_SOURCE_DIR}/tests/dos/programs.cmake")
