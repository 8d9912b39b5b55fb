// The three hooks through which composite sounds reach the audio engine,
// installed when the unit starts: the composite-name test (no file is opened for
// such a name), the media information of a composite text (its length and the
// device format) and its converter, the mixer.
#pragma once

#include "MusicTypes.h"

class TMusicPlayer;
class TWavConverter;

// For a composite name: the text loaded and its media information filled; false otherwise.
bool GetCompositeMediaInfo(const WideString& name, TMediaInfo& info);
// A new mixer that keeps the text and the player.
TWavConverter* CreateCompositeConverter(TMusicPlayer* player, const WideString& name, const TMediaInfo& info);

void CompositeSoundInitialize();
void CompositeSoundFinalize();
