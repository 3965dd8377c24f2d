// Placeholder.
#include "Form1.h"
