#include "Definitions.h"
