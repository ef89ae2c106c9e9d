#include "cobol/scan.h"
