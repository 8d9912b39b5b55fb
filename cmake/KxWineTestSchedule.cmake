# How the Windows test programs share a run under Wine (tests/CMakeLists.txt includes
# this once every test is added). They wait far more than they compute: on two cores a
# whole run kept about a quarter of the cores busy, the rest of its 670 s went to sound
# played in real time, the 2 s Wine waits for a window manager (there is none) each
# time a framed window is hidden, and the player programs that tests start. So
# tools/test.sh gives ctest two slots a core for them, and here
#   - a program that keeps a core busy half its time or more takes two slots, so two of
#     them never share a core with the timing tests beside them;
#   - the programs that play into the environment's one sound sink (beside those that
#     run on their own) take turns with it, since the capture tests record all of it;
#   - each program's cost is its time on two cores, so that a run without timings of
#     its own yet (every cold one) starts the long programs first;
#   - the dialog tests, which type into the foreground window, run alone.
if(NOT WIN32)
  return()
endif()

set_tests_properties(3DEngine VectorGraphics MediaDll PROPERTIES PROCESSORS 2)
set_tests_properties(ZelViewer DemoDamage Platform PROPERTIES RESOURCE_LOCK sink)
# The dialog tests type into the foreground window, so they run alone: any other
# program's window (the players the show tests start among them) could take the
# foreground, and a password dialog waiting for keys it never got stood until its
# watchdog ended the program.
set_tests_properties(Dialogs PROPERTIES RUN_SERIAL ON)

foreach(entry Music=184 DemoDamage=167 KxLib=95 Demo=86 ZelViewer=50 3DEngine=45 Forms=45 Application2=42
    DrawerCompare=37 VectorGraphics=30 ZelLib2=25 Graphics=25 ZelViewerPlay=23 Dialogs=23 3DBasics=23
    MediaDll=20 DrawController=15 GdiEngine=10 IntelShaderLevel1=7 ShaderLevel0=6 ZelClasses=4)
  string(REPLACE "=" ";" area_cost ${entry})
  list(GET area_cost 0 area)
  list(GET area_cost 1 cost)
  set_tests_properties(${area} PROPERTIES COST ${cost})
endforeach()
