#include "kxDrawManager2.h"

const TImageDrawParams DefaultImageDrawParams{};
