#pragma once

// The reader moved to platform/, where the property-list reader needs it too.
#include "platform/RegularFile.h"
