// The Windows answers of the input translation, installed at start-up.
#pragma once

// Installs the Windows input system and registers "MSWHEEL_ROLLMSG" as WheelMessage.
void winInputInitialize();
void winInputFinalize();
