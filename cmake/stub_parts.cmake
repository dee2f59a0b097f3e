# Each stub's parts, declared once. The shell calls the format's steps and the platform's
# functions, and the format and the platform call back into the shell: no order of the static
# libraries resolves that in one pass, so each stub's parts link as one group the linker rescans.
#   lhastub, rarstub            the format and the shell, for programs that compile their
#                               platform in (the Windows stubs, the replays over the memory platform)
#   lhastub_host, rarstub_host  the same with the POSIX backend (the runners, mksfx, host tests)

# sfx_link_group(name libraries...): an interface library that links the libraries as one group.
function(sfx_link_group name)
  list(JOIN ARGN "," parts)
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE "$<LINK_GROUP:RESCAN,${parts}>")
endfunction()

set(SFX_LHA_PARTS lhaformat sfxshell_lha)
# Any order links; this one puts the RAR decoders behind the shell in the stub, as they were laid out.
set(SFX_RAR_PARTS rarformat sfxshell_rar rardec rarwindow rarrules)
sfx_link_group(lhastub ${SFX_LHA_PARTS})
sfx_link_group(rarstub ${SFX_RAR_PARTS})
if(NOT SFX_WINDOWS)
  sfx_link_group(lhastub_host ${SFX_LHA_PARTS} sfxhost)
  sfx_link_group(rarstub_host ${SFX_RAR_PARTS} sfxhost)
endif()
