// The override of the display-driver antialiasing values for the display
// devices mapped as "\Device\Video0" and "\Device\Video1": two units, started in
// that order and ended in the reverse one, over the registry accessor.
#pragma once

void winNvidiaAAOverrideVideo0Initialize();
void winNvidiaAAOverrideVideo0Finalize();
void winNvidiaAAOverrideVideo1Initialize();
void winNvidiaAAOverrideVideo1Finalize();
