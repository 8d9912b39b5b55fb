/*
 * Defines the device factory hook, nil until a unit installs one.
 */
#include "WaveOut.h"

TWaveOutDeviceFactory WaveOutDeviceFactory = nullptr;
