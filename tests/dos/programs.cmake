# The DOS programs of the DOS tests, built by the DOS build: a program over the runtime, and the nasm
# tools that stand in for what DOSBox lacks or cannot do by itself.
keyvane_dos_program(dos_runtime_check RTCHECK.EXE "${CMAKE_CURRENT_LIST_DIR}/runtime_check.cpp")
keyvane_dos_program(dos_device_check DEVCHECK.EXE "${CMAKE_CURRENT_LIST_DIR}/device_check.cpp"
                    ${KEYVANE_DOS_DEVICE_SOURCES})
foreach(tool ansiyes ansiprb keyfeed keyecho breakchk cursor)
  string(TOUPPER "${tool}" upper)
  keyvane_dos_com(dos_tool_${tool} ${upper}.COM "${CMAKE_CURRENT_LIST_DIR}/tools/${tool}.asm")
endforeach()
