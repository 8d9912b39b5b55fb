# The play-through tests start the player itself.
if(WIN32 AND TARGET ZelViewer)
  add_dependencies(${exe} ZelViewer)
endif()
