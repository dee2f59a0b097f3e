# Compile settings of the code that goes into the stubs (core and platform backends).

# The core's texts are UTF-8 in the sources and Windows-1252 bytes at run time.
set(SFX_CORE_OPTIONS -Wall -Wextra -finput-charset=UTF-8 -fexec-charset=CP1252)

# SFX_STUB_CODE: a Linux build (cmake/host-i686.cmake) whose core is compiled exactly as in
# the stubs, to measure the stubs' code with the runners; it builds only the runners.
option(SFX_STUB_CODE "Compile the core with the stubs' options on Linux" OFF)

if(SFX_WINDOWS OR SFX_STUB_CODE)
  # No C runtime, no C++ runtime: the stubs import only from the system DLLs. No
  # -fdata-sections: this compiler then puts zero-initialised objects into .data$name sections,
  # so the 1 MB window and the tables would become file bytes instead of .bss.
  list(APPEND SFX_CORE_OPTIONS -Os -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
       -fno-unwind-tables -fno-stack-protector -ffunction-sections -fno-ident
       -fno-threadsafe-statics -mno-stack-arg-probe -march=i386 -mtune=generic
       # Win32 guarantees 4-byte stack alignment and nothing here needs more; keeping 16 costs
       # about 8 % of the code in alignment adjustments (1.2 KB of lhasfx.exe).
       -mpreferred-stack-boundary=2
       # The Windows compiler keeps a frame pointer at -Os unless told not to; nothing here
       # unwinds (the escape restores its own registers), and without it the decoders get a
       # seventh register: lhasfx.exe .text 0x4480 -> 0x4280, rarsfx.exe 0x4560 -> 0x4460.
       -fomit-frame-pointer)
endif()

# SFX_WIN32_BUILD: the Windows build (cmake/mingw-i686.cmake) whose stubs a host build tests
# and installs; by default the build folder beside this one, as the Makefile lays them out.
if(NOT SFX_WINDOWS)
  get_filename_component(sfx_sibling ${CMAKE_BINARY_DIR}/../win32 ABSOLUTE)
  set(SFX_WIN32_BUILD ${sfx_sibling} CACHE PATH "The Windows build whose stubs this build tests and installs")
endif()

# The stubs' cold units (set-up, headers, paths, dialogs, files), optimised across each other when
# the stub links: their internal calls pass arguments in registers and single callers absorb
# their callees (lhasfx.exe .text 0x43ac -> 0x4020, rarsfx.exe 0x43d0 -> 0x4050). The decoders,
# the bit reader, the CRCs and the table builder are compiled as before, so the hot paths stay
# the code the stub build measures, and every function they call keeps the ordinary convention.
# Data-only units stay out: the linker script places their tables by object name.
set(SFX_COLD_UNITS
    abort archive_end archive_input driver member_output output_path progress run_flow run_state
    stored_copy stub_check util
    lha_format lha_header lha_locate lha_window
    rar_archive rar_blocks rar_format rar_member rar_window rar15_model match_history
    destination_dialog program_main progress_dialog win32_files win32_interface win32_processor
    win32_system)

# sfx_cold_units(target sources...): marks the cold units among a Windows target's sources.
function(sfx_cold_units target)
  if(NOT SFX_WINDOWS)
    return()
  endif()
  foreach(source ${ARGN})
    get_filename_component(unit ${source} NAME_WE)
    if(unit IN_LIST SFX_COLD_UNITS)
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS -flto)
    endif()
  endforeach()
endfunction()

# sfx_core_library(name SFX_RAR_VALUE sources...): a library of stub code built for one stub.
function(sfx_core_library name rar)
  add_library(${name} STATIC ${ARGN})
  target_compile_options(${name} PRIVATE ${SFX_CORE_OPTIONS})
  target_compile_definitions(${name} PUBLIC SFX_RAR=${rar})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  sfx_cold_units(${name} ${ARGN})
endfunction()
