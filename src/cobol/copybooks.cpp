#include "cobol/copybooks.h"
