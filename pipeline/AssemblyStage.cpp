// Placeholder until the stage lands.
#include "Pipeline.h"
