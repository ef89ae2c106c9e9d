#include "cobol/system_routines.h"
