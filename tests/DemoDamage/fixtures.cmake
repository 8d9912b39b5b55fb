# The demo show packed onto a stripped copy of the player, as the container
# tool packs it and with its entries stored, for the damaged copies of
# winDemoDamageTest.cpp: each of them is written and started, and the player
# without its symbols is 3.7 MB against 5.6 MB. The copies live in damaged/ beside
# Common/, so the player finds the media DLL as "..\Common\FFmpeg.dll". The
# demo's material is tests/Demo's (DemoMaterial); the packing runs the container
# tool under Wine when the tests start. Included by tests/CMakeLists.txt with
# ${exe} and ${area} set.
if(WIN32)
  set(damaged_dir ${CMAKE_BINARY_DIR}/damaged)
  set(stripped_player ${damaged_dir}/ZelViewer.exe)
  add_custom_command(OUTPUT ${stripped_player}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${damaged_dir}
    COMMAND ${CMAKE_STRIP} -o ${stripped_player} $<TARGET_FILE:ZelViewer>
    DEPENDS ZelViewer
    COMMENT "Stripping the player for the damaged demo shows" VERBATIM)
  add_custom_target(StrippedPlayer DEPENDS ${stripped_player})
  add_dependencies(${exe} StrippedPlayer DemoMaterial ZelPack MediaDll)
  add_test(NAME DemoDamagePack
    COMMAND bash ${CMAKE_SOURCE_DIR}/tools/make-demo-show ${CMAKE_BINARY_DIR}/demo ${stripped_player} ${damaged_dir}/Demo.exe)
  set_tests_properties(DemoDamagePack PROPERTIES FIXTURES_SETUP DemoDamageShow
    ENVIRONMENT "ZELPACK=bash ${CMAKE_SOURCE_DIR}/tools/wine-run.sh $<TARGET_FILE:ZelPack>")
  # The same show with its entries stored: flipped bytes of its pictures, music
  # and clip reach their readers as they are.
  add_test(NAME DemoDamagePackStored
    COMMAND bash ${CMAKE_SOURCE_DIR}/tools/wine-run.sh $<TARGET_FILE:ZelPack> --mode 0
      Z:${CMAKE_BINARY_DIR}/demo/show Z:${stripped_player} Z:${damaged_dir}/DemoStored.exe)
  set_tests_properties(DemoDamagePackStored PROPERTIES FIXTURES_SETUP DemoDamageShow)
  # 200 Wine programs: on a machine shared with eight engineers' builds they
  # took 23 minutes; a copy that hangs fails at its own limit long before this.
  set_tests_properties(${area} PROPERTIES FIXTURES_REQUIRED DemoDamageShow TIMEOUT 2400)
  target_compile_definitions(${exe} PRIVATE KX_DAMAGED_DIR="Z:${damaged_dir}" KX_STRIPPED_PLAYER="Z:${stripped_player}")

  # The demo's measurements under Wine, beside a minimal Direct3D 9 program and
  # a minimal GDI one (tools/demo-bench.sh runs them).
  add_executable(winDemoBench ${CMAKE_SOURCE_DIR}/bench/wine/winDemoBench.cpp)
  target_link_libraries(winDemoBench PRIVATE kxtestsupport psapi)
  add_executable(winMinimalD3D9 WIN32 ${CMAKE_SOURCE_DIR}/bench/wine/winMinimalD3D9.cpp)
  target_link_libraries(winMinimalD3D9 PRIVATE d3d9)
  target_link_options(winMinimalD3D9 PRIVATE -municode)
  add_executable(winMinimalGdi WIN32 ${CMAKE_SOURCE_DIR}/bench/wine/winMinimalGdi.cpp)
  target_link_options(winMinimalGdi PRIVATE -municode)
endif()
