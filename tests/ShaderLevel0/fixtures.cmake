# This program's adapter has no pixel shaders (level 0). Included by
# tests/CMakeLists.txt with ${exe} and ${area} set.
kx_wine_direct3d_settings(${area} ${exe} MaxShaderModelPS=0)
