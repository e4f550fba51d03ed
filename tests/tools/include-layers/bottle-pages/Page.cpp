#include "steam/views/PlayFlow.h"
#include "app/ContentView.h"
#include "bottles/BottleStore.h"
