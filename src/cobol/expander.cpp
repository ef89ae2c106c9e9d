#include "cobol/expander.h"
