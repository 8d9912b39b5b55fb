# This program's adapter is an Intel card (a device number Wine knows) with
# pixel shader 2.0 (level 1). Included by tests/CMakeLists.txt with ${exe} and
# ${area} set.
kx_wine_direct3d_settings(${area} ${exe} MaxShaderModelPS=2 VideoPciVendorID=0x8086 VideoPciDeviceID=0x0166)
