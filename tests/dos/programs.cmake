# The DOS programs of the DOS tests, built by the DOS build: a program over the runtime, and the nasm
# tools that stand in for what DOSBox lacks or cannot do by itself.
keyvane_dos_program(dos_runtime_check RTCHECK.EXE "${CMAKE_CURRENT_LIST_DIR}/runtime_check.cpp")
keyvane_dos_program(dos_device_check DEVCHECK.EXE "${CMAKE_CURRENT_LIST_DIR}/device_check.cpp"
                    ${KEYVANE_DOS_DEVICE_SOURCES})
# The real PC's RunCommand as KEYVANE.EXE has it, without the screens.
keyvane_dos_program(dos_exec_check EXECCHK.EXE "${CMAKE_CURRENT_LIST_DIR}/exec_check.cpp"
                    ${KEYVANE_SHARED_PLATFORM_SOURCES}
                    "${KEYVANE_DOS_DIR}/real_pc.cpp"
                    "${KEYVANE_DOS_DIR}/real_files.cpp"
                    "${KEYVANE_DOS_DIR}/dos_call.cpp"
                    "${KEYVANE_DOS_DIR}/jump_error_path.cpp"
                    "${dos_calls_object}"
                    ${KEYVANE_DOS_DEVICE_SOURCES})
foreach(tool ansiyes ansiprb keyfeed keyecho keypoll breakchk tailrec cursor shortwr)
  string(TOUPPER "${tool}" upper)
  keyvane_dos_com(dos_tool_${tool} ${upper}.COM "${CMAKE_CURRENT_LIST_DIR}/tools/${tool}.asm")
endforeach()
# The error path used the ways the store and the screens use it, compiled with the DOS flags where
# there are no exceptions; nothing links it.
add_library(dos_error_path_use OBJECT "${CMAKE_CURRENT_LIST_DIR}/freestanding/error_path_use.cpp")
target_include_directories(dos_error_path_use PRIVATE "${CMAKE_SOURCE_DIR}/src")
